#include "resolver.h"

#include <optional>
#include <string>

#include "messages.h"

namespace lending {
namespace {

// A copy of the record under `key`, or null.
template <class Record, class Map>
std::unique_ptr<Record> Copy(const Map& records, std::string_view key) {
  const auto found = records.find(key);
  if (found == records.end()) return nullptr;
  return std::make_unique<Record>(*found->second);
}

}  // namespace

orv::support::Result<std::unique_ptr<schema::Book>> QueryResolver::Book(const schema::Context&,
                                                                        std::string_view id) const {
  std::unique_ptr<schema::Book> book = Copy<schema::Book>(catalogue_.books, id);
  if (book == nullptr) return {nullptr, orv::support::Error(std::string(messages::kNoSuchBook))};
  return {std::move(book), std::nullopt};
}

orv::support::Result<std::unique_ptr<schema::Person>> QueryResolver::Person(
    const schema::Context&, std::string_view id) const {
  return {Copy<schema::Person>(catalogue_.people, id), std::nullopt};
}

orv::support::Result<std::unique_ptr<schema::Shelf>> QueryResolver::Shelf(
    const schema::Context&, std::string_view name) const {
  return {Copy<schema::Shelf>(catalogue_.shelves, name), std::nullopt};
}

std::unique_ptr<Resolver> NewResolver() {
  return std::make_unique<Resolver>(SeededCatalogue());
}

}  // namespace lending
