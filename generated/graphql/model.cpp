/*
 * Appends the debug text of one Human, or of a map of them, to a string the caller supplies. The
 * map form calls the single form for each entry; friends are written as addresses, so printing
 * does not recurse into them.
 */
#include "generated/graphql/model.h"

#include <cstdint>
#include <iterator>

#include <fmt/format.h>

namespace orv::generated {

void AppendDefaultFormat(std::string& out, const Human& human) {
  out.push_back('{');
  out.append(human.ID).push_back(' ');
  out.append(human.Name).push_back(' ');
  out.push_back('[');
  // Absent and empty lists print alike: ID 1 and Name Ann without friends give {1 Ann []}.
  if (human.Friends) {
    bool first = true;
    for (const std::shared_ptr<const Human>& friend_record : *human.Friends) {
      if (!first) out.push_back(' ');
      first = false;
      if (friend_record) {
        fmt::format_to(std::back_inserter(out), "0x{:x}",
                       reinterpret_cast<std::uintptr_t>(friend_record.get()));
      } else {
        out.append("<nil>");
      }
    }
  }
  out.append("]}");
}

void AppendDefaultFormat(std::string& out,
                         const std::map<std::string, Human, std::less<>>& humans) {
  out.append("map[");
  bool first = true;
  for (const auto& [key, human] : humans) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(key).push_back(':');
    AppendDefaultFormat(out, human);
  }
  out.push_back(']');
}

}  // namespace orv::generated
