/*
 * Turns schema definition texts into a linked Schema, or reports the first error with its source
 * and position. LoadSchema creates the Schema and a SchemaBuilder that parses all sources into
 * parsed_, then runs a fixed chain of steps over them, each relying on what the earlier ones
 * registered or checked. Definitions move into the Schema, while extensions stay in parsed_ and
 * are copied into their base types. The Schema is filled in place, so after a failure it is
 * incomplete and LoadSchema does not hand it out.
 */
#include "gql/typesystem/loader.h"

#include <fmt/format.h>

#include <algorithm>

#include <unordered_map>
#include <unordered_set>

#include "gql/language/text.h"
#include "gql/typesystem/messages.h"
#include "gql/typesystem/prelude.h"
#include "gql/typesystem/sdl_parser.h"

namespace orv::gql {

std::string SchemaError::ToString() const {
  return fmt::format("{}:{}:{}: {}", source_name, position.line, position.column, message);
}

namespace {

// The fields the loader gives the query root, written as SDL so that they are
// made exactly like declared ones.
constexpr std::string_view kIntrospectionFieldsName = "introspection fields";
// The type name Query is only a carrier: AddIntrospectionFields takes the fields from it and
// appends them to whichever type is the query root.
constexpr std::string_view kIntrospectionFields =
    "type Query {\n  __schema: __Schema!\n  __type(name: String!): __Type\n}\n";

// "a scalar", "an object", ... for messages about kinds.
std::string_view KindPhrase(TypeKind kind) {
  switch (kind) {
    case TypeKind::kScalar:
      return "a scalar";
    case TypeKind::kObject:
      return "an object";
    case TypeKind::kInterface:
      return "an interface";
    case TypeKind::kUnion:
      return "a union";
    case TypeKind::kEnum:
      return "an enum";
    case TypeKind::kInputObject:
      return "an input object";
  }
  return "a type";
}

bool IsReserved(std::string_view name) {
  return name.size() >= 2 && name.substr(0, 2) == "__";
}

}  // namespace

// Fills a Schema from sources: parse all, register every type and directive,
// check each definition as written, merge extensions, pick the roots, give
// the query root its introspection fields, and derive the possible types.
class SchemaBuilder {
 public:
  explicit SchemaBuilder(Schema& schema) : schema_(schema) {}

  // Name and text are copied into the schema's arena because the parsed nodes keep views into them
  // and must outlive the caller's sources. Parsing all sources before registering lets definitions
  // refer to each other across sources in any order.
  bool Load(const std::vector<Source>& sources, SchemaError& error) {
    error_ = &error;
    for (const Source& source : sources) {
      std::string_view name = schema_.arena_.Copy(source.name);
      std::string_view text = schema_.arena_.Copy(source.text);
      if (!ParseSource(name, text, source.built_in)) {
        return false;
      }
    }
    // The order matters. Registration fills the indexes that lookups use; checking comes before
    // merging so that each block is judged as written and blamed on its own source. Introspection
    // fields need the chosen query root, and the last two steps need the merged interface and
    // member lists.
    return RegisterDefinitions() && CheckDefinitions() && MergeExtensions() && PickRoots() &&
           AddIntrospectionFields() && DerivePossibleTypes() && CheckImplementations();
  }

 private:
  // One source's parse result. After RegisterDefinitions the type pointers of its plain
  // definitions are empty, because the Schema owns those types; only the extension entries still
  // hold one.
  struct Parsed {
    std::string_view source_name;
    bool built_in;
    sdl::Definitions definitions;
  };

  // Overwrites any earlier error, so a caller must return false straight after it. error_ is set
  // by Load before anything can fail.
  bool Fail(std::string_view source_name, Position position, std::string message) {
    error_->message = std::move(message);
    error_->source_name = std::string(source_name);
    error_->position = position;
    return false;
  }

  bool ParseSource(std::string_view name, std::string_view text, bool built_in) {
    Parsed parsed{name, built_in, {}};
    SyntaxError syntax;
    if (!sdl::Parse(text, schema_.arena_, name, built_in, parsed.definitions, syntax)) {
      return Fail(name, syntax.position, std::move(syntax.message));
    }
    parsed_.push_back(std::move(parsed));
    return true;
  }

  // Names beginning with two underscores are kept for built-in sources: __Type is refused in any
  // other source, while _type is accepted.
  bool CheckName(const Parsed& parsed, std::string_view name, Position position) {
    if (parsed.built_in || !IsReserved(name)) {
      return true;
    }
    return Fail(parsed.source_name, position, fmt::format(messages::kReservedName, name));
  }

  // Registers definitions and directives and queues the checks without running them, since a type
  // may refer to one that a later source defines.
  bool RegisterDefinitions() {
    for (Parsed& parsed : parsed_) {
      for (sdl::TypeEntry& entry : parsed.definitions.types) {
        if (entry.extension) {
          continue;
        }
        TypeDefinition* type = entry.type.get();
        if (!CheckName(parsed, type->name, type->position)) {
          return false;
        }
        // types_ spans all sources, so a second definition of a name fails even when the first is
        // in another source, and the error points at the second.
        if (types_.contains(type->name)) {
          return Fail(parsed.source_name, type->position,
                      fmt::format(messages::kDuplicateType, type->name));
        }
        // types_ keeps the pointer that allows changes, which merging and the introspection fields
        // need; FindType hands out const types only. Moving the owning pointer does not move the
        // definition, so the raw pointers stored here stay valid.
        types_.emplace(type->name, type);
        schema_.type_index_.emplace(type->name, type);
        schema_.type_list_.push_back(type);
        schema_.types_.push_back(std::move(entry.type));
        entry.type.reset();
        checks_.push_back({&parsed, type});
      }
      for (auto& directive : parsed.definitions.directives) {
        if (!CheckName(parsed, directive->name, directive->position)) {
          return false;
        }
        if (schema_.directive_index_.contains(directive->name)) {
          return Fail(parsed.source_name, directive->position,
                      fmt::format(messages::kDuplicateDirective, directive->name));
        }
        schema_.directive_index_.emplace(directive->name, directive.get());
        schema_.directive_list_.push_back(directive.get());
        directive_checks_.push_back({&parsed, directive.get()});
        schema_.directives_.push_back(std::move(directive));
      }
      // Extensions are only queued. They stay owned by parsed_, and whether their base type exists
      // is left to MergeExtensions.
      for (sdl::TypeEntry& entry : parsed.definitions.types) {
        if (entry.extension) {
          checks_.push_back({&parsed, entry.type.get()});
        }
      }
    }
    return true;
  }

  // Checks of one definition or extension as written, against the types and
  // directives of all sources.
  bool CheckDefinitions() {
    // Definitions and extensions are checked alike here. A name repeated within one block is
    // caught now; one repeated between a block and its extension is caught when merging.
    for (const Check& check : checks_) {
      if (!CheckType(*check.parsed, *check.type)) {
        return false;
      }
    }
    for (const DirectiveCheck& check : directive_checks_) {
      std::string owner = fmt::format("@{}", check.directive->name);
      if (!CheckInputValues(*check.parsed, owner, check.directive->arguments, false)) {
        return false;
      }
    }
    // Schema blocks are not in checks_, so their directives are looked up here. Their root types
    // are checked by SetRoot.
    for (const Parsed& parsed : parsed_) {
      for (const sdl::SchemaEntry& entry : parsed.definitions.schemas) {
        if (!CheckDirectives(parsed, entry.directives)) {
          return false;
        }
      }
    }
    return true;
  }

  bool CheckDirectives(const Parsed& parsed, const std::vector<const Directive*>& directives) {
    for (const Directive* directive : directives) {
      // Only the name is looked up. As every source is registered by now, a directive may be used
      // before its declaration or in another source.
      if (schema_.FindDirective(directive->name) == nullptr) {
        return Fail(parsed.source_name, directive->position,
                    fmt::format(messages::kUnknownDirective, directive->name));
      }
    }
    return true;
  }

  // The named type of a reference, or a failure naming it unknown.
  const TypeDefinition* Resolve(const Parsed& parsed, const TypeRef& type) {
    const TypeDefinition* found = schema_.FindType(type.NamedType());
    // The error names the innermost type but points at the start of the whole reference: for an
    // unknown Human in [Human!] that is the opening bracket.
    if (found == nullptr) {
      Fail(parsed.source_name, type.position,
           fmt::format(messages::kUnknownType, type.NamedType()));
    }
    return found;
  }

  // Arguments of a field or directive (owner "Type.field" or "@name"), or
  // the fields of an input object (owner its name).
  bool CheckInputValues(const Parsed& parsed, std::string_view owner,
                        const std::vector<InputValueDefinition>& values, bool input_fields) {
    // The set lives for one call, so names must be unique within one argument or field list but
    // may recur in others.
    std::unordered_set<std::string_view> seen;
    for (const InputValueDefinition& value : values) {
      if (!CheckName(parsed, value.name, value.position)) {
        return false;
      }
      if (!seen.insert(value.name).second) {
        // The two messages take their values in opposite order: owner then name for input fields,
        // name then owner for arguments.
        return Fail(parsed.source_name, value.position,
                    input_fields ? fmt::format(messages::kDuplicateField, owner, value.name)
                                 : fmt::format(messages::kDuplicateArgument, value.name, owner));
      }
      const TypeDefinition* type = Resolve(parsed, *value.type);
      if (type == nullptr) {
        return false;
      }
      if (!type->IsInputType()) {
        return Fail(parsed.source_name, value.type->position,
                    fmt::format(messages::kNotInputType, fmt::format("{}.{}", owner, value.name),
                                TypeText(*value.type), KindPhrase(type->kind)));
      }
      if (!CheckDirectives(parsed, value.directives)) {
        return false;
      }
    }
    return true;
  }

  // Runs through all the lists without looking at the kind, as an empty list adds no work. The
  // order of the loops decides which error is reported when a type has several.
  bool CheckType(const Parsed& parsed, const TypeDefinition& type) {
    if (!CheckDirectives(parsed, type.directives)) {
      return false;
    }
    std::unordered_set<std::string_view> seen;
    for (const FieldDefinition& field : type.fields) {
      if (!CheckName(parsed, field.name, field.position)) {
        return false;
      }
      if (!seen.insert(field.name).second) {
        return Fail(parsed.source_name, field.position,
                    fmt::format(messages::kDuplicateField, type.name, field.name));
      }
      // This owner text, such as Query.user, names the field in its own type error and in the
      // errors of its arguments.
      std::string owner = fmt::format("{}.{}", type.name, field.name);
      const TypeDefinition* field_type = Resolve(parsed, *field.type);
      if (field_type == nullptr) {
        return false;
      }
      if (!field_type->IsOutputType()) {
        return Fail(parsed.source_name, field.type->position,
                    fmt::format(messages::kNotOutputType, owner, TypeText(*field.type)));
      }
      if (!CheckInputValues(parsed, owner, field.arguments, false) ||
          !CheckDirectives(parsed, field.directives)) {
        return false;
      }
    }
    // The set is reused but cleared, since each list has its own names: a type may have a field
    // called like one of its interfaces.
    seen.clear();
    // Interfaces are stored as bare names without positions, so errors about them point at the
    // type. Later steps dereference lookups of these names without a null check and depend on this
    // loop having found them.
    for (std::string_view name : type.interfaces) {
      if (!seen.insert(name).second) {
        return Fail(parsed.source_name, type.position,
                    fmt::format(messages::kDuplicateInterface, type.name, name));
      }
      const TypeDefinition* found = schema_.FindType(name);
      if (found == nullptr) {
        return Fail(parsed.source_name, type.position, fmt::format(messages::kUnknownType, name));
      }
      if (found->kind != TypeKind::kInterface) {
        return Fail(parsed.source_name, type.position,
                    fmt::format(messages::kNotInterface, type.name, name, KindPhrase(found->kind)));
      }
    }
    seen.clear();
    for (std::string_view name : type.members) {
      if (!seen.insert(name).second) {
        return Fail(parsed.source_name, type.position,
                    fmt::format(messages::kDuplicateMember, type.name, name));
      }
      const TypeDefinition* found = schema_.FindType(name);
      if (found == nullptr) {
        return Fail(parsed.source_name, type.position, fmt::format(messages::kUnknownType, name));
      }
      // Only object types may be union members, so a union or interface is refused.
      // DerivePossibleTypes can therefore copy the members as they are.
      if (found->kind != TypeKind::kObject) {
        return Fail(
            parsed.source_name, type.position,
            fmt::format(messages::kNotObjectMember, type.name, name, KindPhrase(found->kind)));
      }
    }
    seen.clear();
    for (const EnumValueDefinition& value : type.enum_values) {
      if (!CheckName(parsed, value.name, value.position)) {
        return false;
      }
      if (!seen.insert(value.name).second) {
        return Fail(parsed.source_name, value.position,
                    fmt::format(messages::kDuplicateEnumValue, type.name, value.name));
      }
      if (!CheckDirectives(parsed, value.directives)) {
        return false;
      }
    }
    // For an input object the owner is the type's name alone, and the true flag reports repeats as
    // duplicate fields.
    return CheckInputValues(parsed, type.name, type.input_fields, true);
  }

  // Appends in order, comparing each item with everything already in base, including items added
  // by earlier extensions. A duplicate leaves base partly extended, which is acceptable only
  // because loading then stops. base and added must be different vectors, since push_back may move
  // the elements.
  template <class T>
  bool AppendUnique(const Parsed& parsed, std::vector<T>& base, const std::vector<T>& added,
                    std::string_view type_name, std::string_view duplicate_message) {
    for (const T& item : added) {
      for (const T& existing : base) {
        if (existing.name == item.name) {
          // The pattern arrives as a parameter, so it cannot be checked at compile time and needs
          // fmt::runtime. It must take exactly the type name and the item name.
          return Fail(parsed.source_name, item.position,
                      fmt::format(fmt::runtime(duplicate_message), type_name, item.name));
        }
      }
      base.push_back(item);
    }
    return true;
  }

  // The counterpart of AppendUnique for lists of bare names; with no position of their own, a
  // duplicate is reported at the extension.
  bool AppendNames(const Parsed& parsed, const TypeDefinition& extension,
                   std::vector<std::string_view>& base, const std::vector<std::string_view>& added,
                   std::string_view duplicate_message) {
    for (std::string_view name : added) {
      for (std::string_view existing : base) {
        if (existing == name) {
          return Fail(parsed.source_name, extension.position,
                      fmt::format(fmt::runtime(duplicate_message), extension.name, name));
        }
      }
      base.push_back(name);
    }
    return true;
  }

  // Runs after all definitions are registered, so an extension may come before its base type or in
  // another source. If a type has field a and two extensions each add b, all three blocks pass
  // CheckDefinitions, and the second extension fails here.
  bool MergeExtensions() {
    for (const Parsed& parsed : parsed_) {
      for (const sdl::TypeEntry& entry : parsed.definitions.types) {
        if (!entry.extension) {
          continue;
        }
        const TypeDefinition& extension = *entry.type;
        auto it = types_.find(extension.name);
        if (it == types_.end()) {
          return Fail(parsed.source_name, extension.position,
                      fmt::format(messages::kExtendUnknown, extension.name));
        }
        TypeDefinition& base = *it->second;
        // Equal kinds ensure that the lists joined below mean the same on both sides; extending an
        // enum as an object is refused before anything is changed.
        if (base.kind != extension.kind) {
          return Fail(parsed.source_name, extension.position,
                      fmt::format(messages::kExtendWrongKind, extension.name,
                                  KindPhrase(extension.kind), KindPhrase(base.kind)));
        }
        if (!AppendUnique(parsed, base.fields, extension.fields, base.name,
                          messages::kDuplicateField) ||
            !AppendUnique(parsed, base.enum_values, extension.enum_values, base.name,
                          messages::kDuplicateEnumValue) ||
            !AppendUnique(parsed, base.input_fields, extension.input_fields, base.name,
                          messages::kDuplicateField) ||
            !AppendNames(parsed, extension, base.interfaces, extension.interfaces,
                         messages::kDuplicateInterface) ||
            !AppendNames(parsed, extension, base.members, extension.members,
                         messages::kDuplicateMember)) {
          return false;
        }
        // Directives are joined without a duplicate test, so the same one may appear on both the
        // type and its extension.
        base.directives.insert(base.directives.end(), extension.directives.begin(),
                               extension.directives.end());
      }
    }
    return true;
  }

  bool SetRoot(const Parsed& parsed, const sdl::RootEntry& root) {
    // slot points at the schema's own root pointer, so the test below sees roots set by earlier
    // blocks and the final assignment sets the root in place.
    const TypeDefinition** slot = root.operation == OperationType::kQuery ? &schema_.query_type_
                                  : root.operation == OperationType::kMutation
                                      ? &schema_.mutation_type_
                                      : &schema_.subscription_type_;
    std::string_view operation = OperationTypeName(root.operation);
    // Naming an operation twice fails across all schema blocks and extensions, even if both name
    // the same type.
    if (*slot != nullptr) {
      return Fail(parsed.source_name, root.position,
                  fmt::format(messages::kDuplicateRoot, operation));
    }
    const TypeDefinition* type = schema_.FindType(root.type_name);
    if (type == nullptr) {
      return Fail(parsed.source_name, root.position,
                  fmt::format(messages::kUnknownType, root.type_name));
    }
    if (type->kind != TypeKind::kObject) {
      return Fail(
          parsed.source_name, root.position,
          fmt::format(messages::kRootNotObject, operation, root.type_name, KindPhrase(type->kind)));
    }
    *slot = type;
    return true;
  }

  bool PickRoots() {
    // defined records a schema block that is not an extension; explicit_roots records a root given
    // by either form. One of them is enough to turn off the default names: with schema { query:
    // Root }, a type called Mutation is an ordinary type. An extension that only adds directives
    // sets neither, so the default names still apply.
    bool defined = false;
    bool explicit_roots = false;
    for (const Parsed& parsed : parsed_) {
      for (const sdl::SchemaEntry& entry : parsed.definitions.schemas) {
        if (!entry.extension) {
          if (defined) {
            return Fail(parsed.source_name, entry.position,
                        std::string(messages::kDuplicateSchema));
          }
          defined = true;
          schema_.description_ = entry.description;
        }
        for (const sdl::RootEntry& root : entry.roots) {
          if (!SetRoot(parsed, root)) {
            return false;
          }
          explicit_roots = true;
        }
      }
    }
    if (defined || explicit_roots) {
      return true;
    }
    // The two arrays and the slot choice in the loop share the index i, so their orders must
    // agree.
    const OperationType operations[] = {OperationType::kQuery, OperationType::kMutation,
                                        OperationType::kSubscription};
    const std::string_view names[] = {"Query", "Mutation", "Subscription"};
    for (size_t i = 0; i < 3; ++i) {
      const TypeDefinition* type = schema_.FindType(names[i]);
      // A missing default type is no error; that operation just has no root.
      if (type == nullptr) {
        continue;
      }
      if (type->kind != TypeKind::kObject) {
        return Fail(type->source_name, type->position,
                    fmt::format(messages::kRootNotObject, OperationTypeName(operations[i]),
                                names[i], KindPhrase(type->kind)));
      }
      *(i == 0   ? &schema_.query_type_
        : i == 1 ? &schema_.mutation_type_
                 : &schema_.subscription_type_) = type;
    }
    return true;
  }

  bool AddIntrospectionFields() {
    // Without a query root there is nothing to carry the fields, and loading goes on.
    if (schema_.query_type_ == nullptr) {
      return true;
    }
    // This result stays out of parsed_ and is not registered, so its type Query cannot clash with
    // a declared one. The text is a constant and needs no copy into the arena, and the built-in
    // flag lets the __ names pass CheckName.
    Parsed parsed{kIntrospectionFieldsName, true, {}};
    SyntaxError syntax;
    if (!sdl::Parse(kIntrospectionFields, schema_.arena_, kIntrospectionFieldsName, true,
                    parsed.definitions, syntax)) {
      return Fail(kIntrospectionFieldsName, syntax.position, std::move(syntax.message));
    }
    const TypeDefinition& fields = *parsed.definitions.types.front().type;
    // Resolves __Schema, __Type and String against the loaded types, so a schema with a query root
    // fails to load unless its sources define them.
    if (!CheckType(parsed, fields)) {
      return false;
    }
    // Fetches the changeable definition, as query_type_ is const. The name is sure to be found,
    // because types_ and the schema's index are filled together.
    TypeDefinition& query = *types_.at(schema_.query_type_->name);
    return AppendUnique(parsed, query.fields, fields.fields, query.name, messages::kDuplicateField);
  }

  bool DerivePossibleTypes() {
    for (const TypeDefinition* type : schema_.type_list_) {
      if (type->kind == TypeKind::kUnion) {
        auto& members = schema_.possible_types_[type->name];
        for (std::string_view name : type->members) {
          // The lookup cannot give null here: CheckType has verified the members of definitions
          // and extensions alike.
          members.push_back(schema_.FindType(name));
        }
      } else if (type->kind == TypeKind::kInterface) {
        // Indexing creates an empty entry, so an interface that no object implements is still
        // present, with no possible types.
        schema_.possible_types_[type->name];
      }
    }
    // Adds each object to the interfaces it lists, in the order the types were registered.
    // Interfaces that implement others are passed over, because only objects are possible types.
    for (const TypeDefinition* type : schema_.type_list_) {
      if (type->kind != TypeKind::kObject) {
        continue;
      }
      for (std::string_view name : type->interfaces) {
        schema_.possible_types_[name].push_back(type);
      }
    }
    return true;
  }

  // Whether a field of type `sub` may stand for one of type `super`: the
  // same type, non-null for nullable, or an object or interface of an
  // abstract type, in lists of the same depth.
  bool IsSubType(const TypeRef& sub, const TypeRef& super) const {
    // Non-null is compared at every list level. For sub [Human!]! and super [Node], the outer
    // levels pass because super is nullable, both are lists, and the recursion compares Human!
    // with Node, which holds if Human lists Node. With the two swapped, this first line already
    // refuses.
    if (super.non_null && !sub.non_null) return false;
    if (super.IsList() != sub.IsList()) return false;
    if (super.IsList()) return IsSubType(*sub.item, *super.item);
    if (sub.name == super.name) return true;
    const TypeDefinition* abstract = schema_.FindType(super.name);
    const TypeDefinition* concrete = schema_.FindType(sub.name);
    if (abstract == nullptr || concrete == nullptr || !abstract->IsAbstract()) return false;
    // A union names its members, so sub is sought there; an interface does not know its
    // implementers, so super is sought among the interfaces that sub lists.
    const std::vector<std::string_view>& names =
        abstract->kind == TypeKind::kUnion ? abstract->members : concrete->interfaces;
    const std::string_view wanted = abstract->kind == TypeKind::kUnion ? sub.name : super.name;
    return std::find(names.begin(), names.end(), wanted) != names.end();
  }

  // Every object and interface type has the fields of each of its
  // interfaces, of the same type or a subtype, with the same arguments
  // (others only optional), and implements what they implement.
  bool CheckImplementations() {
    for (const TypeDefinition* type : schema_.type_list_) {
      // Built-in types are exempt from these checks.
      if (type->built_in) continue;
      for (std::string_view name : type->interfaces) {
        // Safe to dereference without a test because CheckType has resolved each interface name,
        // including those that extensions added.
        const TypeDefinition& interface = *schema_.FindType(name);
        if (!CheckImplementation(*type, interface)) return false;
      }
    }
    return true;
  }

  bool CheckImplementation(const TypeDefinition& type, const TypeDefinition& interface) {
    // Inherited interfaces must be listed explicitly: if Employee implements Person, a type that
    // implements Employee must name Person too. DerivePossibleTypes and IsSubType look only at the
    // listed names and rely on this.
    for (std::string_view name : interface.interfaces) {
      if (std::find(type.interfaces.begin(), type.interfaces.end(), name) ==
          type.interfaces.end()) {
        return Fail(
            type.source_name, type.position,
            fmt::format(messages::kMissingTransitiveInterface, type.name, name, interface.name));
      }
    }
    for (const FieldDefinition& wanted : interface.fields) {
      if (wanted.name.starts_with("__")) continue;
      const FieldDefinition* field = type.FindField(wanted.name);
      if (field == nullptr) {
        return Fail(
            type.source_name, type.position,
            fmt::format(messages::kMissingInterfaceField, type.name, wanted.name, interface.name));
      }
      if (!IsSubType(*field->type, *wanted.type)) {
        return Fail(type.source_name, field->position,
                    fmt::format(messages::kInterfaceFieldType, type.name, field->name,
                                TypeText(*wanted.type), interface.name, TypeText(*field->type)));
      }
      for (const InputValueDefinition& argument : wanted.arguments) {
        const auto given = std::find_if(
            field->arguments.begin(), field->arguments.end(),
            [&](const InputValueDefinition& candidate) { return candidate.name == argument.name; });
        // Argument types must be identical, unlike field types, where a subtype will do. The
        // references are separate nodes, so their written forms are compared: ID! does not match
        // ID.
        if (given == field->arguments.end() || TypeText(*given->type) != TypeText(*argument.type)) {
          return Fail(type.source_name, field->position,
                      fmt::format(messages::kMissingInterfaceArgument, type.name, field->name,
                                  argument.name, TypeText(*argument.type), interface.name));
        }
      }
      for (const InputValueDefinition& argument : field->arguments) {
        const bool inherited = std::any_of(
            wanted.arguments.begin(), wanted.arguments.end(),
            [&](const InputValueDefinition& candidate) { return candidate.name == argument.name; });
        // A query written against the interface cannot know of an extra argument, so it must be
        // possible to leave it out: first: Int! is refused, while first: Int and first: Int! = 10
        // pass.
        if (!inherited && argument.type->non_null && argument.default_value == nullptr) {
          return Fail(type.source_name, argument.position,
                      fmt::format(messages::kRequiredExtraArgument, argument.name, type.name,
                                  field->name, interface.name));
        }
      }
    }
    return true;
  }

  // Pairs a block with the source to blame for its errors. The pointer leads into parsed_, which
  // must not grow once checks are queued; Load ensures this by parsing everything first.
  struct Check {
    const Parsed* parsed;
    const TypeDefinition* type;
  };
  struct DirectiveCheck {
    const Parsed* parsed;
    const DirectiveDefinition* directive;
  };

  Schema& schema_;
  SchemaError* error_ = nullptr;
  std::vector<Parsed> parsed_;
  std::vector<Check> checks_;
  std::vector<DirectiveCheck> directive_checks_;
  std::unordered_map<std::string_view, TypeDefinition*> types_;
};

LoadResult LoadSchema(const std::vector<Source>& sources) {
  // The builder holds a reference to the Schema, which stays valid when the shared pointer is
  // moved into the result, since the object itself does not move. On failure the result has no
  // schema, and the half-filled one is freed on return.
  auto schema = std::make_shared<Schema>();
  LoadResult result;
  SchemaBuilder builder(*schema);
  if (builder.Load(sources, result.error)) {
    result.schema = std::move(schema);
  }
  return result;
}

LoadResult LoadSchemaWithPrelude(const std::vector<Source>& sources) {
  std::vector<Source> all;
  all.reserve(sources.size() + 1);
  // The prelude goes first, so its names are registered first. A source that defines one of them
  // again gets the duplicate error at its own position, not in the prelude.
  all.push_back(PreludeSource());
  all.insert(all.end(), sources.begin(), sources.end());
  return LoadSchema(all);
}

}  // namespace orv::gql
