#pragma once

// The resolvers of the lending library's schema over its catalogue. The
// catalogue is only read once made, so any number of threads may resolve at
// once. A schema that grows a root type or a resolved field grows a method
// here (the compiler's resolver_root.h declares what is to be written).

#include <memory>
#include <string_view>
#include <utility>

#include "catalogue.h"
#include "graphql/resolver_root.h"
#include "support/error.h"

namespace lending {

// Query's fields: records found in the catalogue, copied for the caller.
class QueryResolver final : public schema::QueryResolver {
 public:
  explicit QueryResolver(const Catalogue& catalogue) : catalogue_(catalogue) {}

  // An unknown id is an error.
  orv::support::Result<std::unique_ptr<schema::Book>> Book(const schema::Context& ctx,
                                                           std::string_view id) const override;
  // An unknown id or name is null, without an error.
  orv::support::Result<std::unique_ptr<schema::Person>> Person(const schema::Context& ctx,
                                                               std::string_view id) const override;
  orv::support::Result<std::unique_ptr<schema::Shelf>> Shelf(const schema::Context& ctx,
                                                             std::string_view name) const override;

 private:
  const Catalogue& catalogue_;
};

class Resolver final : public schema::ResolverRoot {
 public:
  explicit Resolver(Catalogue catalogue) : catalogue_(std::move(catalogue)), query_(catalogue_) {}
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  const schema::QueryResolver& Query() const override { return query_; }

 private:
  const Catalogue catalogue_;
  const QueryResolver query_;
};

// A resolver over the seeded catalogue.
std::unique_ptr<Resolver> NewResolver();

}  // namespace lending
