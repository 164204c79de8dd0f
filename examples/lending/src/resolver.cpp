/*
 * Answers queries from a snapshot of the library's catalogue and hands mutations to the library,
 * which does its own locking. Lookups by id or name return a copy or a Lendable, while Search and
 * Due keep the snapshot in a local variable because they go on reading records inside it. Holds
 * needs no library, as the shelf it is given carries its books.
 */
#include "resolver.h"

#include <algorithm>
#include <cctype>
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

// Whether `text` holds `part`, in any ASCII letter case.
bool ContainsText(std::string_view text, std::string_view part) {
  // The casts matter: tolower is undefined for a negative char, which bytes of non-ASCII names can
  // be.
  const auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  // An empty result means no match, but an empty part gives one too, so it is tested apart: an
  // empty search text matches everything.
  return !std::ranges::search(text, part, same).empty() || part.empty();
}

}  // namespace

orv::support::Result<std::unique_ptr<schema::Book>> QueryResolver::Book(const schema::Context&,
                                                                        std::string_view id) const {
  // The temporary snapshot lives until the end of this statement, which keeps the map alive while
  // the record is copied out.
  std::unique_ptr<schema::Book> book = Copy<schema::Book>(library_.Snapshot()->books, id);
  if (book == nullptr) return {nullptr, orv::support::Error(std::string(messages::kNoSuchBook))};
  return {std::move(book), std::nullopt};
}

orv::support::Result<std::unique_ptr<schema::Person>> QueryResolver::Person(
    const schema::Context&, std::string_view id) const {
  return {Copy<schema::Person>(library_.Snapshot()->people, id), std::nullopt};
}

orv::support::Result<std::unique_ptr<schema::Shelf>> QueryResolver::Shelf(
    const schema::Context&, std::string_view name) const {
  return {Copy<schema::Shelf>(library_.Snapshot()->shelves, name), std::nullopt};
}

orv::support::Result<schema::Lendable> QueryResolver::Item(const schema::Context&,
                                                           std::string_view id) const {
  return {library_.Snapshot()->Item(id), std::nullopt};
}

orv::support::Result<std::unique_ptr<schema::Loan>> QueryResolver::Loan(const schema::Context&,
                                                                        std::string_view id) const {
  return {Copy<schema::Loan>(library_.Snapshot()->loans, id), std::nullopt};
}

orv::support::Result<std::vector<schema::SearchResult>> QueryResolver::Search(
    const schema::Context&, std::string_view text) const {
  // One snapshot serves all three loops, so the results belong to the same moment even if a loan
  // changes meanwhile.
  const std::shared_ptr<const Catalogue> catalogue = library_.Snapshot();
  std::vector<schema::SearchResult> found;
  // The maps are sorted by id, which gives the order within each kind. Searching "solaris" finds
  // the book "solaris", then the film "solaris-1972".
  for (const auto& [id, book] : catalogue->books) {
    if (ContainsText(book->Title, text)) found.emplace_back(book);
  }
  for (const auto& [id, film] : catalogue->films) {
    if (ContainsText(film->Title, text)) found.emplace_back(film);
  }
  for (const auto& [id, person] : catalogue->people) {
    if (ContainsText(person->Name, text)) found.emplace_back(person);
  }
  return {std::move(found), std::nullopt};
}

orv::support::Result<std::unique_ptr<schema::Loan>> MutationResolver::Borrow(
    const schema::Context&, const schema::LoanInput& input) const {
  return library_.Borrow(input);
}

orv::support::Result<std::unique_ptr<schema::Loan>> MutationResolver::GiveBack(
    const schema::Context&, std::string_view loan_id) const {
  return library_.GiveBack(loan_id);
}

orv::support::Result<bool> ShelfResolver::Holds(const schema::Context&, const schema::Shelf& obj,
                                                schema::BookFormat format) const {
  // Absent books and null entries count as not held, and a shelf without books, such as "cinema",
  // holds no format.
  const bool held = obj.Books && std::ranges::any_of(*obj.Books, [format](const auto& book) {
                      return book != nullptr && book->Format == format;
                    });
  return {held, std::nullopt};
}

// The due day is the first day plus the loan's length plus the grace. The seeded loan starts on
// 2026-12-01 for 21 days, so it is due on 2026-12-22, or on 2027-01-01 with a grace of 10. A
// negative grace moves the day earlier.
orv::support::Result<Date> LoanResolver::Due(const schema::Context&, const schema::Loan& obj,
                                             const std::optional<int32_t>& grace_days) const {
  const std::shared_ptr<const Catalogue> catalogue = library_.Snapshot();
  // A reference into the snapshot, which must outlive it. The snapshot may be newer than obj, but
  // entries are never removed, so the id is still there.
  const LoanEntry& loan = catalogue->loan_entries.at(obj.ID);
  // Counted in 64 bits and bounded, as a grace of any Int would take the
  // day past what the calendar's year holds.
  const std::chrono::sys_days due = std::chrono::sys_days(loan.start) +
                                    std::chrono::days(int64_t{loan.days} + grace_days.value_or(0));
  const std::chrono::sys_days first =
      Date(std::chrono::year(0), std::chrono::January, std::chrono::day(1));
  const std::chrono::sys_days last =
      Date(std::chrono::year(9999), std::chrono::December, std::chrono::day(31));
  // Compared as day counts, before the conversion back to Date. The bounds are the years WriteDate
  // accepts, so a day returned here can be written.
  if (due < first || due > last) {
    return {{}, orv::support::Error(std::string(messages::kDateOutOfRange))};
  }
  return {Date(due), std::nullopt};
}

std::unique_ptr<Resolver> NewResolver() {
  return std::make_unique<Resolver>();
}

}  // namespace lending
