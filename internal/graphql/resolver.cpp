/*
 * Answers lookups by key from an in-memory map and writes the whole map's text to standard output
 * on each one. NewResolver seeds the map and the separately owned friend record, the constructor
 * renders the dump, and queryResolver::Human forwards to Resolver::Human. Nothing is modified
 * after construction, so lookups take no lock.
 */
#include "internal/graphql/resolver.h"

#include <unistd.h>

#include <utility>

#include "internal/graphql/messages.h"
#include "support/fd_write.h"

namespace orv::internal {
namespace {

std::string DumpText(const std::map<std::string, generated::Human, std::less<>>& humans) {
  std::string text;
  generated::AppendDefaultFormat(text, humans);
  text.push_back('+');
  return text;
}

}  // namespace

support::Result<std::unique_ptr<generated::Human>> queryResolver::Human(
    const generated::Context& ctx, std::string_view id) const {
  return resolver_.Human(ctx, id);
}

const generated::QueryResolver& queryResolver::Query() const {
  return resolver_.Query();
}

// Members are initialized in declaration order, so the map is in place before dump_ is rendered
// from it. `this->humans` names the member, as the parameter is already moved from.
Resolver::Resolver(std::map<std::string, generated::Human, std::less<>> humans,
                   std::vector<std::shared_ptr<const generated::Human>> friends)
    : friends_(std::move(friends)),
      humans(std::move(humans)),
      dump_(DumpText(this->humans)),
      query_(*this) {}

support::Result<std::unique_ptr<generated::Human>> Resolver::Human(const generated::Context&,
                                                                   std::string_view id) const {
  // Unbuffered, so that the dumps of concurrent lookups never cut into each other.
  support::WriteFully(STDOUT_FILENO, dump_);
  // The transparent std::less<> lets find compare the view directly, without building a
  // std::string.
  const auto found = humans.find(id);
  if (found == humans.end()) {
    return {nullptr, support::Error(std::string(messages::kHumanNotFound))};
  }
  return {std::make_unique<generated::Human>(found->second), std::nullopt};
}

std::unique_ptr<Resolver> NewResolver() {
  auto brix = std::make_shared<const generated::Human>(
      generated::Human{"some-other-id", "Brix", std::nullopt});
  // The alias of an empty owner: the record's address, no count.
  std::shared_ptr<const generated::Human> brix_pointer(std::shared_ptr<const generated::Human>(),
                                                       brix.get());
  std::map<std::string, generated::Human, std::less<>> humans;
  humans.emplace("pelvar", generated::Human{"some-id", "pelvar", {{std::move(brix_pointer)}}});
  // Moving `brix` hands over ownership but leaves the record where it is, so the pointer in the
  // map stays valid. Plain new is used because std::make_unique cannot reach the private
  // constructor.
  return std::unique_ptr<Resolver>(new Resolver(std::move(humans), {std::move(brix)}));
}

}  // namespace orv::internal
