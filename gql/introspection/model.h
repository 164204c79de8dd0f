#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gql/language/ast.h"
#include "gql/typesystem/schema.h"

// The read-only introspection model over a loaded schema: the records that
// back __Schema, __Type, __Field, __InputValue, __EnumValue and __Directive.
// Every list is built anew on each call; nothing is cached, nothing changes
// the schema, so any number of threads may use the model at once. Records
// refer into the schema and live as long as the caller keeps them.
namespace orv::gql::introspection {

class TypeView;
struct FieldRecord;
struct InputValueRecord;
struct EnumValueRecord;
struct DirectiveRecord;

// An empty description answers null, never "".
std::optional<std::string_view> DescriptionOf(std::string_view text);

// A named view (a type definition) or a wrapper view (a list or non-null
// type reference).
class TypeView {
 public:
  // A named view over the definition.
  TypeView(const Schema& schema, const TypeDefinition& definition)
      : schema_(&schema), definition_(&definition) {}
  // The view of a type reference: none without one (or for a name the schema
  // lacks), a named view for a nullable named reference, a wrapper view for
  // anything else.
  static std::optional<TypeView> FromRef(const Schema& schema, const TypeRef* type);

  bool IsWrapper() const { return ref_ != nullptr; }
  const TypeDefinition* Definition() const { return definition_; }
  const TypeRef* Ref() const { return ref_; }

  // "NON_NULL" or "LIST" for a wrapper, else the definition's kind.
  std::string_view Kind() const;
  std::optional<std::string_view> Name() const;
  std::optional<std::string_view> Description() const;
  // Objects and interfaces only, else empty: fields whose names do not begin
  // with "__", deprecated ones only when asked for.
  std::vector<FieldRecord> Fields(bool include_deprecated) const;
  // Objects only, else empty.
  std::vector<TypeView> Interfaces() const;
  // Interfaces and unions only, else empty.
  std::vector<TypeView> PossibleTypes() const;
  // Enums only, else empty.
  std::vector<EnumValueRecord> EnumValues(bool include_deprecated) const;
  // Input objects only, else empty.
  std::vector<InputValueRecord> InputFields() const;
  // Null for a named view; the wrapped type for a wrapper.
  std::optional<TypeView> OfType() const;
  // The url of @specifiedBy on a scalar, else null.
  std::optional<std::string_view> SpecifiedByUrl() const;

 private:
  // non_null may be cleared on a non-null reference: the of-type of a
  // non-null list is the same list without its flag.
  TypeView(const Schema& schema, const TypeRef& ref, bool non_null)
      : schema_(&schema), ref_(&ref), non_null_(non_null) {}

  const Schema* schema_;
  const TypeDefinition* definition_ = nullptr;
  const TypeRef* ref_ = nullptr;
  bool non_null_ = false;
};

// The text of the "reason" argument of an applied @deprecated, as written;
// null without the directive or without the argument.
std::optional<std::string_view> DeprecationReasonOf(const Directive* deprecation);

struct InputValueRecord {
  std::string_view name;
  std::string_view description;
  // The default value written back in GraphQL syntax; null without one.
  std::optional<std::string> default_value;
  std::optional<TypeView> type;

  InputValueRecord(const Schema& schema, const InputValueDefinition& definition);
  std::optional<std::string_view> Description() const { return DescriptionOf(description); }
};

struct FieldRecord {
  std::string_view name;
  std::string_view description;
  std::optional<TypeView> type;
  std::vector<InputValueRecord> args;
  const Directive* deprecation = nullptr;

  FieldRecord(const Schema& schema, const FieldDefinition& definition);
  std::optional<std::string_view> Description() const { return DescriptionOf(description); }
  bool IsDeprecated() const { return deprecation != nullptr; }
  std::optional<std::string_view> DeprecationReason() const {
    return DeprecationReasonOf(deprecation);
  }
};

struct EnumValueRecord {
  std::string_view name;
  std::string_view description;
  const Directive* deprecation = nullptr;

  explicit EnumValueRecord(const EnumValueDefinition& definition);
  std::optional<std::string_view> Description() const { return DescriptionOf(description); }
  bool IsDeprecated() const { return deprecation != nullptr; }
  std::optional<std::string_view> DeprecationReason() const {
    return DeprecationReasonOf(deprecation);
  }
};

struct DirectiveRecord {
  std::string_view name;
  std::string_view description;
  std::vector<std::string_view> locations;
  std::vector<InputValueRecord> args;
  bool repeatable = false;

  DirectiveRecord(const Schema& schema, const DirectiveDefinition& definition);
  std::optional<std::string_view> Description() const { return DescriptionOf(description); }
};

class SchemaView {
 public:
  explicit SchemaView(const Schema& schema) : schema_(&schema) {}

  const Schema& GetSchema() const { return *schema_; }
  std::optional<std::string_view> Description() const;
  // Every type whose name does not begin with "__", by name in byte order.
  std::vector<TypeView> Types() const;
  std::optional<TypeView> QueryType() const;
  std::optional<TypeView> MutationType() const;
  std::optional<TypeView> SubscriptionType() const;
  // Every directive, built-in ones included, by name in byte order.
  std::vector<DirectiveRecord> Directives() const;

 private:
  const Schema* schema_;
};

// The named view of the type of that exact name, or none.
std::optional<TypeView> LookupType(const Schema& schema, std::string_view name);

}  // namespace orv::gql::introspection
