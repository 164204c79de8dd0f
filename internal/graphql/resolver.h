#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "generated/graphql/model.h"
#include "generated/graphql/resolver_root.h"
#include "support/error.h"

namespace orv::internal {

class Resolver;

// The resolver of the type Query: a view of the Resolver offering its
// operations as its own.
class queryResolver final : public generated::QueryResolver {
 public:
  explicit queryResolver(const Resolver& resolver) : resolver_(resolver) {}

  support::Result<std::unique_ptr<generated::Human>> Human(const generated::Context& ctx,
                                                           std::string_view id) const override;
  const generated::QueryResolver& Query() const;

 private:
  const Resolver& resolver_;
};

// The root resolver over the in-memory store. The store is filled once, when
// the resolver is made, and only read afterwards, so any number of threads may
// use one resolver at once.
class Resolver final : public generated::ResolverRoot {
 public:
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  const generated::QueryResolver& Query() const override { return query_; }

  // Looks `id` up as a key of the store and returns a copy of the record, or the
  // error "human was not found given id". Every call first writes the whole
  // store to standard output in the default value format followed by "+" (no
  // line feed), in one write.
  support::Result<std::unique_ptr<generated::Human>> Human(const generated::Context& ctx,
                                                           std::string_view id) const;

 private:
  friend std::unique_ptr<Resolver> NewResolver();
  Resolver(std::map<std::string, generated::Human, std::less<>> humans,
           std::vector<std::shared_ptr<const generated::Human>> friends);

  // The records the store's friend lists point to. Those lists hold pointers
  // that own nothing (the records live as long as the resolver, longer than
  // any copy handed out), so that copying a record for a lookup counts no
  // reference that every thread's lookups would share.
  const std::vector<std::shared_ptr<const generated::Human>> friends_;
  const std::map<std::string, generated::Human, std::less<>> humans;
  // The store never changes, and neither do the addresses in it, so the dump
  // text is made once.
  const std::string dump_;
  const queryResolver query_;
};

// A resolver whose store holds the seeded record.
std::unique_ptr<Resolver> NewResolver();

}  // namespace orv::internal
