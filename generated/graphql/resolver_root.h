#pragma once

#include <memory>
#include <string_view>

#include "generated/graphql/model.h"
#include "runtime/context.h"
#include "support/error.h"

namespace orv::generated {

// What a resolver gets to know about the field it resolves: the request
// context with the field's context (runtime/context.h). The resolvers of this
// schema read nothing from it.
using Context = ::orv::runtime::Context;

// The resolvers of the type Query.
class QueryResolver {
 public:
  virtual ~QueryResolver() = default;

  // Query.human(id: ID!): the record (a copy the caller owns) or an error.
  virtual support::Result<std::unique_ptr<::orv::generated::Human>> Human(
      const Context& ctx, std::string_view id) const = 0;
};

// The root through which the execution layer reaches every resolver.
class ResolverRoot {
 public:
  virtual ~ResolverRoot() = default;

  virtual const QueryResolver& Query() const = 0;
};

}  // namespace orv::generated
