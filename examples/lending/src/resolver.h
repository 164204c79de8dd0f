#pragma once

// The resolvers of the lending library's schema over its library. Queries
// read the catalogue of the moment they start; mutations change the loans
// under the library's lock, so any number of threads may resolve at once. A
// schema that grows a root type or a resolved field grows a method here (the
// compiler's resolver_root.h declares what is to be written).

#include <memory>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "graphql/resolver_root.h"
#include "support/error.h"

namespace lending {

// Query's fields: records found in the catalogue, copied for the caller.
class QueryResolver final : public schema::QueryResolver {
 public:
  explicit QueryResolver(const Library& library) : library_(library) {}

  // An unknown id is an error.
  orv::support::Result<std::unique_ptr<schema::Book>> Book(const schema::Context& ctx,
                                                           std::string_view id) const override;
  // An unknown id or name is null, without an error.
  orv::support::Result<std::unique_ptr<schema::Person>> Person(const schema::Context& ctx,
                                                               std::string_view id) const override;
  orv::support::Result<std::unique_ptr<schema::Shelf>> Shelf(const schema::Context& ctx,
                                                             std::string_view name) const override;
  orv::support::Result<schema::Lendable> Item(const schema::Context& ctx,
                                              std::string_view id) const override;
  orv::support::Result<std::unique_ptr<schema::Loan>> Loan(const schema::Context& ctx,
                                                           std::string_view id) const override;
  // Books, then films, then people, each by id.
  orv::support::Result<std::vector<schema::SearchResult>> Search(
      const schema::Context& ctx, std::string_view text) const override;

 private:
  const Library& library_;
};

// Mutation's fields, which the library runs one at a time.
class MutationResolver final : public schema::MutationResolver {
 public:
  explicit MutationResolver(Library& library) : library_(library) {}

  orv::support::Result<std::unique_ptr<schema::Loan>> Borrow(
      const schema::Context& ctx, const schema::LoanInput& input) const override;
  orv::support::Result<std::unique_ptr<schema::Loan>> GiveBack(
      const schema::Context& ctx, std::string_view loan_id) const override;

 private:
  Library& library_;
};

class ShelfResolver final : public schema::ShelfResolver {
 public:
  orv::support::Result<bool> Holds(const schema::Context& ctx, const schema::Shelf& obj,
                                   schema::BookFormat format) const override;
};

class LoanResolver final : public schema::LoanResolver {
 public:
  explicit LoanResolver(const Library& library) : library_(library) {}

  // A null grace is none.
  orv::support::Result<Date> Due(const schema::Context& ctx, const schema::Loan& obj,
                                 const std::optional<int32_t>& grace_days) const override;

 private:
  const Library& library_;
};

class Resolver final : public schema::ResolverRoot {
 public:
  Resolver() : query_(library_), mutation_(library_), loan_(library_) {}
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  const schema::QueryResolver& Query() const override { return query_; }
  const schema::MutationResolver& Mutation() const override { return mutation_; }
  const schema::ShelfResolver& Shelf() const override { return shelf_; }
  const schema::LoanResolver& Loan() const override { return loan_; }

 private:
  Library library_;
  const QueryResolver query_;
  const MutationResolver mutation_;
  const ShelfResolver shelf_;
  const LoanResolver loan_;
};

// A resolver over the seeded library.
std::unique_ptr<Resolver> NewResolver();

}  // namespace lending
