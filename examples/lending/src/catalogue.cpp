/*
 * Builds a read-only catalogue from a fixed set of records and a list of loans, and swaps in a new
 * one whenever a loan changes. Borrow and GiveBack check and edit loans_ under the mutex, then
 * Publish rebuilds the whole catalogue from that list and replaces the shared pointer. Snapshot
 * hands out that pointer, so a reader goes on with the state it took while later changes build
 * another. Whether an item is available is worked out from the open loans at each rebuild, so
 * loans_ is the one thing a mutation edits.
 */
#include "catalogue.h"

#include <optional>
#include <set>
#include <utility>

#include "messages.h"

namespace lending {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// The loan of "The Dispossessed" that the library starts with.
std::vector<LoanEntry> SeededLoans() {
  return {{"loan-1", "dispossessed", "lem", Date{year(2026), month(12), day(1)}, 21, false}};
}

template <class Record>
std::unique_ptr<Record> Copy(const std::shared_ptr<const Record>& record) {
  return std::make_unique<Record>(*record);
}

}  // namespace

schema::Lendable Catalogue::Item(std::string_view id) const {
  // Books are tried first, so an id held by both maps would give the book.
  if (const auto book = books.find(id); book != books.end()) return book->second;
  if (const auto film = films.find(id); film != films.end()) return film->second;
  return {};
}

Catalogue MakeCatalogue(const std::vector<LoanEntry>& loans) {
  std::set<std::string, std::less<>> lent;
  for (const LoanEntry& loan : loans) {
    // Returned loans stay in the list but no longer hold their item. With the seeded list alone,
    // "dispossessed" is unavailable and every other item is available.
    if (!loan.returned) lent.insert(loan.item_id);
  }
  Catalogue catalogue;
  const auto person = [&](std::string id, std::string name) {
    // The id is copied into the record here, since the next statement moves it into the map's key.
    auto record = std::make_shared<const schema::Person>(schema::Person{id, std::move(name)});
    catalogue.people.emplace(std::move(id), record);
    return record;
  };
  const auto book = [&](std::string id, std::string title, std::optional<std::string> subtitle,
                        schema::BookFormat format, std::shared_ptr<const schema::Person> author) {
    // Worked out once, before id is moved away, because the record takes the flag in two places
    // and both must agree.
    const bool available = !lent.contains(id);
    auto record = std::make_shared<const schema::Book>(
        schema::Book{id, std::move(title), std::move(subtitle), available, std::move(author),
                     format, available});
    catalogue.books.emplace(std::move(id), record);
    return schema::Lendable(record);
  };
  const auto film = [&](std::string id, std::string title,
                        std::shared_ptr<const schema::Person> director, int32_t minutes,
                        std::optional<double> rating) {
    auto record = std::make_shared<const schema::Film>(schema::Film{
        id, std::move(title), !lent.contains(id), std::move(director), minutes, rating});
    catalogue.films.emplace(std::move(id), record);
    return schema::Lendable(record);
  };
  // A shelf's books are the books of its rows, in order.
  const auto shelf = [&](std::string name, std::vector<std::vector<schema::Lendable>> rows) {
    std::vector<std::shared_ptr<const schema::Book>> books;
    for (const auto& row : rows) {
      for (const schema::Lendable& item : row) {
        // A film gives null here and is skipped: "science-fiction" has four items in its rows but
        // three in its books.
        if (auto book = item.Share<schema::Book>()) books.push_back(std::move(book));
      }
    }
    // The name is copied into the record, not moved, because emplace builds the map's key from the
    // same string after the record is made.
    catalogue.shelves.emplace(name, std::make_shared<const schema::Shelf>(
                                        schema::Shelf{name, std::move(books), std::move(rows)}));
  };

  using enum schema::BookFormat;
  // People come first, as the books and films below are const once made and need their person's
  // pointer at that moment.
  const auto le_guin = person("le-guin", "Ursula K. Le Guin");
  const auto lem = person("lem", "Stanisław Lem");
  const auto tarkovsky = person("tarkovsky", "Andrei Tarkovsky");
  shelf("fantasy", {{book("earthsea", "A Wizard of Earthsea", std::nullopt, HARDCOVER, le_guin)}});
  shelf("science-fiction",
        {{book("dispossessed", "The Dispossessed", "An Ambiguous Utopia", PAPERBACK, le_guin),
          book("solaris", "Solaris", std::nullopt, PAPERBACK, lem),
          book("cyberiad", "The Cyberiad", "Fables for the Cybernetic Age", EBOOK, lem)},
         {film("solaris-1972", "Solaris", tarkovsky, 167, 4.5)}});
  // Nobody knows who wrote it: its author is null.
  shelf("poetry", {{book("beowulf", "Beowulf", std::nullopt, AUDIO, nullptr)}});
  shelf("cinema", {{film("stalker", "Stalker", tarkovsky, 161, std::nullopt)}});

  // Loans come last because they look up items and people made above. An unknown borrower would
  // make at() throw; Borrow checks both ids before it adds an entry.
  for (const LoanEntry& loan : loans) {
    catalogue.loans.emplace(
        loan.id, std::make_shared<const schema::Loan>(schema::Loan{
                     loan.id, catalogue.Item(loan.item_id), catalogue.people.at(loan.borrower_id),
                     loan.days, loan.returned}));
    catalogue.loan_entries.emplace(loan.id, loan);
  }
  return catalogue;
}

// Members are initialised in the order of their declaration, so loans_ must stay declared before
// catalogue_, which is built from it.
Library::Library()
    : loans_(SeededLoans()), catalogue_(std::make_shared<const Catalogue>(MakeCatalogue(loans_))) {}

std::shared_ptr<const Catalogue> Library::Snapshot() const {
  // The lock covers just the copy of the pointer; reading the catalogue afterwards needs none.
  const std::scoped_lock lock(mutex_);
  return catalogue_;
}

orv::support::Result<std::unique_ptr<schema::Loan>> Library::Borrow(
    const schema::LoanInput& input) {
  const auto refuse = [](std::string_view message) {
    return orv::support::Result<std::unique_ptr<schema::Loan>>{
        nullptr, orv::support::Error(std::string(message))};
  };
  if (input.Days < 1) return refuse(messages::kTooFewDays);
  // Held from the checks through Publish, so two callers cannot both find an item free and lend it
  // twice.
  const std::scoped_lock lock(mutex_);
  if (!catalogue_->Item(input.ItemID)) return refuse(messages::kNoSuchItem);
  if (!catalogue_->people.contains(input.BorrowerID)) return refuse(messages::kNoSuchPerson);
  for (const LoanEntry& loan : loans_) {
    if (!loan.returned && loan.item_id == input.ItemID) return refuse(messages::kLentOut);
  }
  // Entries are never erased, so the size gives an unused number: after the seeded "loan-1" the
  // next id is "loan-2".
  std::string id = "loan-" + std::to_string(loans_.size() + 1);
  loans_.push_back({id, input.ItemID, input.BorrowerID, input.Start, input.Days, false});
  return {Publish(id), std::nullopt};
}

orv::support::Result<std::unique_ptr<schema::Loan>> Library::GiveBack(std::string_view loan_id) {
  const std::scoped_lock lock(mutex_);
  for (LoanEntry& loan : loans_) {
    if (loan.id != loan_id) continue;
    if (loan.returned) return {nullptr, orv::support::Error(std::string(messages::kReturned))};
    // Marked and not erased, which keeps ids unique and lets the ended loan still be looked up.
    loan.returned = true;
    return {Publish(loan.id), std::nullopt};
  }
  return {nullptr, orv::support::Error(std::string(messages::kNoSuchLoan))};
}

std::unique_ptr<schema::Loan> Library::Publish(const std::string& id) {
  catalogue_ = std::make_shared<const Catalogue>(MakeCatalogue(loans_));
  // Both callers pass the id of an entry in loans_, so the new catalogue has it.
  return Copy(catalogue_->loans.at(id));
}

}  // namespace lending
