#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "date.h"
#include "graphql/model.h"
#include "support/error.h"

namespace lending {

namespace schema = orv::lending;

// A loan as the library keeps it. Its first day is not a member of the Loan
// record (Loan.due is resolved from it), so it is kept here.
struct LoanEntry {
  std::string id;
  std::string item_id;
  std::string borrower_id;
  Date start;
  int32_t days = 0;
  bool returned = false;
};

// What the library holds at one moment, by id (shelves by name). Records
// refer to each other through shared pointers, so a copy handed to a query
// shares them; none changes once made.
struct Catalogue {
  std::map<std::string, std::shared_ptr<const schema::Book>, std::less<>> books;
  std::map<std::string, std::shared_ptr<const schema::Film>, std::less<>> films;
  std::map<std::string, std::shared_ptr<const schema::Person>, std::less<>> people;
  std::map<std::string, std::shared_ptr<const schema::Shelf>, std::less<>> shelves;
  std::map<std::string, std::shared_ptr<const schema::Loan>, std::less<>> loans;
  std::map<std::string, LoanEntry, std::less<>> loan_entries;

  // The book or film of this id, or a null book.
  schema::Lendable Item(std::string_view id) const;
};

// The seeded books, films, people and shelves, each item available unless
// an open loan of `loans` holds it, with the records of the loans.
Catalogue MakeCatalogue(const std::vector<LoanEntry>& loans);

// The library: its catalogue, which queries read, and its loans, which
// mutations change. Any number of threads may call it at once: a change
// makes a new catalogue under the lock, and a reader keeps the one it took.
class Library {
 public:
  Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  std::shared_ptr<const Catalogue> Snapshot() const;
  // The new loan, or an error for an unknown id, an item lent out or a
  // length under a day.
  orv::support::Result<std::unique_ptr<schema::Loan>> Borrow(const schema::LoanInput& input);
  // The ended loan, or an error for an unknown or ended one.
  orv::support::Result<std::unique_ptr<schema::Loan>> GiveBack(std::string_view loan_id);

 private:
  // Requires mutex_; makes the catalogue of loans_ and hands out its loan `id`.
  std::unique_ptr<schema::Loan> Publish(const std::string& id);

  mutable std::mutex mutex_;
  std::vector<LoanEntry> loans_;
  std::shared_ptr<const Catalogue> catalogue_;
};

}  // namespace lending
