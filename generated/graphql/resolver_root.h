#pragma once

#include <memory>
#include <string_view>

#include "generated/graphql/model.h"
#include "support/error.h"

namespace orv::generated {

// What a resolver gets to know about the field it resolves. The execution
// layer fills it in; the resolvers of this schema read nothing from it.
struct Context {};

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
