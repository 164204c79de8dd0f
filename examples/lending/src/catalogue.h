#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "graphql/model.h"

namespace lending {

namespace schema = orv::lending;

// What the library holds, by id (shelves by name). Records refer to each
// other through shared pointers, so a copy handed to a query shares them.
struct Catalogue {
  std::map<std::string, std::shared_ptr<const schema::Book>, std::less<>> books;
  std::map<std::string, std::shared_ptr<const schema::Person>, std::less<>> people;
  std::map<std::string, std::shared_ptr<const schema::Shelf>, std::less<>> shelves;
};

// The few books, people and shelves the example starts with.
Catalogue SeededCatalogue();

}  // namespace lending
