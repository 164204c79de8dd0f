#include "catalogue.h"

#include <optional>
#include <utility>
#include <vector>

namespace lending {

Catalogue SeededCatalogue() {
  Catalogue catalogue;
  const auto person = [&](std::string id, std::string name) {
    auto record = std::make_shared<const schema::Person>(schema::Person{id, std::move(name)});
    catalogue.people.emplace(std::move(id), record);
    return record;
  };
  const auto book = [&](std::string id, std::string title, std::optional<std::string> subtitle,
                        bool available, std::shared_ptr<const schema::Person> author) {
    auto record = std::make_shared<const schema::Book>(
        schema::Book{id, std::move(title), std::move(subtitle), available, std::move(author)});
    catalogue.books.emplace(std::move(id), record);
    return record;
  };
  const auto shelf = [&](std::string name, std::vector<std::shared_ptr<const schema::Book>> books) {
    catalogue.shelves.emplace(
        name, std::make_shared<const schema::Shelf>(schema::Shelf{name, std::move(books)}));
  };

  const auto le_guin = person("le-guin", "Ursula K. Le Guin");
  const auto lem = person("lem", "Stanisław Lem");
  shelf("fantasy", {book("earthsea", "A Wizard of Earthsea", std::nullopt, true, le_guin)});
  shelf("science-fiction",
        {book("dispossessed", "The Dispossessed", "An Ambiguous Utopia", false, le_guin),
         book("solaris", "Solaris", std::nullopt, true, lem),
         book("cyberiad", "The Cyberiad", "Fables for the Cybernetic Age", true, lem)});
  // Nobody knows who wrote it: its author is null.
  shelf("poetry", {book("beowulf", "Beowulf", std::nullopt, true, nullptr)});
  return catalogue;
}

}  // namespace lending
