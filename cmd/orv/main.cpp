#include <cstdio>

#include "schema/schema_text.h"

int main() {
  std::fwrite(orv::schema::SchemaText().data(), 1, orv::schema::SchemaText().size(), stderr);
  return 0;
}
