/*
 * Turns a GraphQL schema into a Plan of the C++ types, members, marshalers and list aliases to
 * generate, or gives the reason it cannot. Planner checks type names, plans the input types, then
 * the enums and abstract types, then the fields of the object types. A field is either stored in
 * its type's record or resolved by a call, and planning it notes the marshalers it needs in sets
 * shared by the whole run. Once all types are planned, Run copies the scalar sets into the Plan
 * and sorts the values, which FindValue relies on.
 */
#include "cmd/orv-gen/plan.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "cmd/orv-gen/messages.h"
#include "cmd/orv-gen/names.h"
#include "cmd/orv-gen/plan_inputs.h"
#include "gql/language/text.h"

namespace orv::gen {
namespace {

// Names the generated code declares in its namespace.
constexpr std::string_view kTakenNames[] = {"AppendDefaultFormat",
                                            "ComplexityRoot",
                                            "Config",
                                            "Context",
                                            "DirectiveRoot",
                                            "EC",
                                            "InputDecoders",
                                            "LoadedSchema",
                                            "NewExecutableSchema",
                                            "ParsedSchema",
                                            "ResolverRoot",
                                            "Sources",
                                            "executableSchema",
                                            "executionContext"};

// The words for a type kind in error messages. The switch has no default, so a compiler can warn
// when a new kind is not handled; kObject leaves it for the return at the end.
std::string_view KindWord(gql::TypeKind kind) {
  switch (kind) {
    case gql::TypeKind::kScalar:
      return "custom scalar";
    case gql::TypeKind::kInterface:
      return "interface";
    case gql::TypeKind::kUnion:
      return "union";
    case gql::TypeKind::kEnum:
      return "enum";
    case gql::TypeKind::kInputObject:
      return "input object";
    case gql::TypeKind::kObject:
      break;
  }
  return "object type";
}

// Int and Float are left out on purpose of the caller's choice: they go through PlanValue as
// values, while these three use the OutputScalar marshalers.
bool IsStoredScalar(const gql::TypeRef& type) {
  return !type.IsList() && (type.name == "ID" || type.name == "String" || type.name == "Boolean");
}

bool IsTextScalar(const gql::TypeRef& type) {
  return !type.IsList() && (type.name == "ID" || type.name == "String");
}

// Macros of the C library that a schema's name must not become.
bool IsMacroName(std::string_view name) {
  constexpr std::string_view kMacros[] = {"EOF",    "NULL", "assert", "errno",  "stderr",   "stdin",
                                          "stdout", "EDOM", "ERANGE", "EILSEQ", "INFINITY", "NAN"};
  return std::ranges::find(kMacros, name) != std::end(kMacros);
}

// Builds one Plan in a single Run. It keeps references to the schema, the plan and the error, and
// string views into the schema's names, so all of them must outlive it.
class Planner {
 public:
  Planner(const gql::Schema& schema, Plan& plan, PlanError& error)
      : schema_(schema), plan_(plan), error_(error) {
    // The unions each object type belongs to, in the schema's order.
    for (const gql::TypeDefinition* type : schema_.Types()) {
      if (type->kind != gql::TypeKind::kUnion) continue;
      for (const std::string_view member : type->members) {
        std::vector<std::string_view>& unions = unions_of_[member];
        // The members of one union are handled in a row, so a member listed twice finds that union
        // at the back and comparing with the last entry is enough.
        if (unions.empty() || unions.back() != type->name) unions.push_back(type->name);
      }
    }
  }

  // Returns false as soon as a step fails, with the error set and the plan possibly half filled.
  // The order of the steps matters: later ones read what earlier ones put in the plan.
  bool Run(std::string_view first_source) {
    const gql::TypeDefinition* query = schema_.QueryType();
    std::vector<const gql::TypeDefinition*> objects;
    for (const gql::TypeDefinition* type : schema_.Types()) {
      if (type->built_in) continue;
      if (type->kind == gql::TypeKind::kEnum || type->IsAbstract()) {
        if (!CheckTypeName(*type)) return false;
        continue;
      }
      // Input objects and custom scalars: PlanInputTypes. A subscription root is accepted and not
      // generated: running one is still to come.
      if (type->kind != gql::TypeKind::kObject || type == schema_.SubscriptionType()) continue;
      if (!CheckTypeName(*type)) return false;
      // The roots are held back from this list because they are added first, the query before the
      // mutation.
      if (type != query && type != schema_.MutationType()) objects.push_back(type);
    }
    // Has to come before any AddType, because PlanTyped looks up custom scalars in the plan.
    if (!PlanInputTypes(schema_, plan_, error_)) return false;
    // There is no type to point at, so the error names the start of the first source. AddType
    // dereferences the query type, so a schema without one must stop here.
    if (query == nullptr) return Fail(first_source, {1, 1}, std::string(messages::kNoQueryRoot));
    if (!AddOutputTypes()) return false;
    // The query type must be the first one added: AssignListAliases writes the lookup flag to the
    // front of plan_.types.
    if (!AddType(*query, true)) return false;
    if (const gql::TypeDefinition* mutation = schema_.MutationType()) {
      plan_.mutation = std::string(mutation->name);
      if (!AddType(*mutation, true)) return false;
    }
    for (const gql::TypeDefinition* type : objects) {
      if (!AddType(*type, false)) return false;
    }
    AssignListAliases();
    plan_.input_scalars.assign(input_scalars_.begin(), input_scalars_.end());
    plan_.output_scalars.assign(output_scalars_.begin(), output_scalars_.end());
    // FindValue does a binary search by code, so the values must be in this order before the plan
    // is used.
    std::ranges::sort(plan_.values, {}, &ValuePlan::code);
    return true;
  }

 private:
  // Returns false so that a caller can record the error and leave in one statement.
  bool Fail(std::string_view source, gql::Position position, std::string message) {
    error_ = {std::string(source), position, std::move(message)};
    return false;
  }
  bool Fail(const gql::TypeDefinition& type, std::string message) {
    return Fail(type.source_name, type.position, std::move(message));
  }

  // Records the type's snake name as well as checking it, so it must be called once per type: a
  // second call for the same type would report a clash.
  bool CheckTypeName(const gql::TypeDefinition& type) {
    const std::string snake = SnakeName(type.name);
    // The generated code names things after a type with these endings.
    constexpr std::string_view kDerivedEndings[] = {"Resolver", "Lookup", "FieldComplexity"};
    // A type "HumanResolver" is refused when the schema also has "Human", since the name generated
    // for Human would be the same. Without "Human" it passes this test.
    const bool derived = std::ranges::any_of(kDerivedEndings, [&](std::string_view ending) {
      return type.name.ends_with(ending) &&
             schema_.FindType(type.name.substr(0, type.name.size() - ending.size())) != nullptr;
    });
    const bool taken = std::ranges::find(kTakenNames, type.name) != std::end(kTakenNames) ||
                       IsReservedIdentifier(type.name) || derived || !snakes_.insert(snake).second;
    if (taken) return Fail(type, fmt::format(messages::kReservedName, type.name));
    return true;
  }

  bool IsRoot(const gql::TypeDefinition& type) const {
    return &type == schema_.QueryType() || &type == schema_.MutationType() ||
           &type == schema_.SubscriptionType();
  }

  // The object type that has a generated record under this name, or nullptr. Roots have no record,
  // so a field that gives a root type cannot be planned as an object.
  const gql::TypeDefinition* RecordType(std::string_view name) const {
    const gql::TypeDefinition* type = schema_.FindType(name);
    if (type == nullptr || type->kind != gql::TypeKind::kObject || type->built_in ||
        type == schema_.QueryType() || type == schema_.MutationType() ||
        type == schema_.SubscriptionType()) {
      return nullptr;
    }
    return type;
  }

  // Plans one object type field by field. `root` marks the query and mutation types, whose fields
  // are resolved even without arguments because there is no record to read them from.
  bool AddType(const gql::TypeDefinition& type, bool root) {
    TypePlan plan;
    plan.name = std::string(type.name);
    plan.snake = SnakeName(type.name);
    plan.root = root;
    std::set<std::string> members;
    for (const gql::FieldDefinition& field : type.fields) {
      if (field.name.starts_with("__")) continue;
      FieldPlan f;
      f.name = std::string(field.name);
      f.member = MemberName(field.name);
      f.type_text = gql::TypeText(*field.type);
      f.non_null = field.type->non_null;
      // Two fields can differ in the schema and still get the same member name, so the check is on
      // the C++ name and not on the GraphQL one.
      if (!members.insert(f.member).second || IsReservedIdentifier(f.member)) {
        return Fail(type.source_name, field.position,
                    fmt::format(messages::kReservedName, fmt::format("{}.{}", type.name, f.name)));
      }
      const gql::TypeDefinition* query = schema_.QueryType();
      // A field without arguments that gives the query type itself, as in a mutation payload's
      // `query: Query`, needs no resolver method. It is marked root_value and also turns on the
      // lookup flag of the query type.
      if (!field.type->IsList() && field.arguments.empty() && field.type->name == query->name) {
        f.shape = FieldPlan::Shape::kResolved;
        f.typed_arguments = true;
        f.root_value = true;
        f.object = std::string(query->name);
        root_lookup_ = true;
        plan.fields.push_back(std::move(f));
        continue;
      }
      // The condition groups as (root || has arguments): root fields and fields with arguments are
      // resolved, the others are read from the record.
      const bool planned = root || !field.arguments.empty() ? PlanResolved(type, field, f)
                                                            : PlanStored(type, field, f);
      if (!planned) return false;
      if (f.shape == FieldPlan::Shape::kResolved) plan.resolved = true;
      plan.fields.push_back(std::move(f));
    }
    plan.satisfies.assign(type.interfaces.begin(), type.interfaces.end());
    // Interfaces come first and unions after them, both in schema order.
    if (auto unions = unions_of_.find(type.name); unions != unions_of_.end()) {
      plan.satisfies.insert(plan.satisfies.end(), unions->second.begin(), unions->second.end());
    }
    if (plan.fields.empty()) {
      return Fail(type, fmt::format(messages::kNoFields, type.name));
    }
    plan_.types.push_back(std::move(plan));
    return true;
  }

  // Plans the short form of a resolved field: exactly one argument, a non-null ID or String
  // without a default, and a result that is a nullable record or a type PlanValue accepts.
  // `human(id: ID!): Human` fits, while `heroes(first: Int)` goes to PlanTyped.
  bool PlanResolved(const gql::TypeDefinition& owner, const gql::FieldDefinition& field,
                    FieldPlan& f) {
    const gql::TypeRef& type = *field.type;
    const bool object = !type.IsList() && !type.non_null && RecordType(type.name) != nullptr;
    const bool text_argument =
        field.arguments.size() == 1 && IsTextScalar(*field.arguments[0].type) &&
        field.arguments[0].type->non_null && field.arguments[0].default_value == nullptr;
    // Only asked when the argument fits, because PlanValue also adds the value to the plan.
    if (text_argument && !object) f.value = PlanValue(type);
    if (!text_argument || (!object && f.value.empty())) return PlanTyped(owner, field, f);
    const gql::InputValueDefinition& argument = field.arguments[0];
    f.shape = FieldPlan::Shape::kResolved;
    f.object = std::string(type.NamedType());
    f.argument = std::string(argument.name);
    // An argument called "class" gets the parameter "class_value"; the schema's own name stays in
    // f.argument.
    f.parameter = IsReservedIdentifier(argument.name) ? f.argument + "_value" : f.argument;
    f.argument_scalar = std::string(argument.type->name);
    f.argument_type_text = gql::TypeText(*argument.type);
    input_scalars_.insert(f.argument_scalar);
    if (object) object_marshalers_.insert(f.object);
    return true;
  }

  // A resolved field whose arguments the resolving step decodes to their C++
  // types.
  bool PlanTyped(const gql::TypeDefinition& owner, const gql::FieldDefinition& field,
                 FieldPlan& f) {
    // The result is tried in order: nullable record, stored scalar, custom scalar, then any other
    // value. A non-null record such as `Human!` misses the first case and is planned as the value
    // "NHuman".
    const gql::TypeRef& type = *field.type;
    f.shape = FieldPlan::Shape::kResolved;
    f.typed_arguments = true;
    const bool custom =
        !type.IsList() && std::ranges::find(plan_.custom_scalars, type.name,
                                            &CustomScalarPlan::name) != plan_.custom_scalars.end();
    if (!type.IsList() && !type.non_null && RecordType(type.name) != nullptr) {
      f.object = std::string(type.name);
      object_marshalers_.insert(f.object);
    } else if (IsStoredScalar(type)) {
      f.scalar = std::string(type.name);
      output_scalars_.insert(f.Scalar());
    } else if (custom) {
      f.custom = std::string(type.name);
      // A custom scalar goes out through the String marshaler of the same nullability, so that
      // marshaler must be generated even if no String field asks for it.
      output_scalars_.insert(OutputScalar{"String", f.non_null});
    } else {
      f.value = PlanValue(type);
      if (f.value.empty()) {
        return Fail(
            owner.source_name, field.position,
            fmt::format(messages::kUnsupportedField, owner.name, field.name, gql::TypeText(type)));
      }
    }
    // The names the resolving step and the resolver method use themselves.
    std::set<std::string> parameters = {"c", "ctx", "field", "obj", "self", "value"};
    for (const gql::InputValueDefinition& argument : field.arguments) {
      ArgumentPlan a;
      a.name = std::string(argument.name);
      a.parameter = a.name;
      // Repeats until the name is free. Arguments "value" and "value_value" become "value_value"
      // and "value_value_value", since the first one has already taken the second one's name.
      while (IsReservedIdentifier(a.parameter) || parameters.contains(a.parameter)) {
        a.parameter += "_value";
      }
      parameters.insert(a.parameter);
      PlanInputRef(schema_, plan_, *argument.type, a.type);
      f.arguments.push_back(std::move(a));
    }
    return true;
  }
  // Picks the shape of a field kept in the record. The special shapes are tried first and
  // PlanValue takes what they leave, so widening an earlier case changes the C++ type of fields
  // that reach a later one.
  bool PlanStored(const gql::TypeDefinition& owner, const gql::FieldDefinition& field,
                  FieldPlan& f) {
    const gql::TypeRef& type = *field.type;
    if (IsStoredScalar(type)) {
      f.shape = FieldPlan::Shape::kScalar;
      f.scalar = std::string(type.name);
      output_scalars_.insert(f.Scalar());
      return true;
    }
    if (!type.non_null && !type.IsList() && RecordType(type.name) != nullptr) {
      f.shape = FieldPlan::Shape::kObject;
      f.object = std::string(type.name);
      object_marshalers_.insert(f.object);
      return true;
    }
    // Matches `[Human]!` exactly: a non-null list of nullable records. `[Human!]!` and `[Human]`
    // fall through to PlanValue as "NLNHuman" and "OLOHuman".
    if (type.non_null && type.IsList() && !type.item->IsList() && !type.item->non_null &&
        RecordType(type.item->name) != nullptr) {
      f.shape = FieldPlan::Shape::kList;
      f.object = std::string(type.item->name);
      object_marshalers_.insert(f.object);
      list_marshalers_.insert(f.object);
      return true;
    }
    f.value = PlanValue(type);
    if (!f.value.empty()) {
      f.shape = FieldPlan::Shape::kValue;
      f.object = std::string(type.NamedType());
      return true;
    }
    return Fail(owner.source_name, field.position,
                fmt::format(messages::kUnsupportedField, owner.name, field.name, f.type_text));
  }

  // The enums and the abstract types, whose possible types must all be records.
  bool AddOutputTypes() {
    for (const gql::TypeDefinition* type : schema_.Types()) {
      if (type->built_in) continue;
      if (type->kind == gql::TypeKind::kEnum) {
        const std::string name(type->name);
        // The generated code declares both names for each enum, so an enum "Episode" needs
        // "ParseEpisode" and "EpisodeName" to be unused as type names.
        if (!CheckFree(*type, "Parse" + name) || !CheckFree(*type, name + "Name")) return false;
        EnumPlan plan{std::string(type->name), {}, {}};
        std::set<std::string> taken;
        for (const gql::EnumValueDefinition& value : type->enum_values) {
          std::string enumerator(value.name);
          if (IsReservedIdentifier(enumerator) || IsMacroName(enumerator)) enumerator += '_';
          // Adding the underscore can itself cause a clash: "NULL" becomes "NULL_", which fails if
          // the enum has a value of that name too.
          if (!taken.insert(enumerator).second) {
            return Fail(
                type->source_name, value.position,
                fmt::format(messages::kReservedName, fmt::format("{}.{}", type->name, value.name)));
          }
          // The two vectors run in parallel: the schema's spelling here and the C++ enumerator at
          // the same index in the other.
          plan.values.emplace_back(value.name);
          plan.enumerators.push_back(std::move(enumerator));
        }
        plan_.enums.push_back(std::move(plan));
        continue;
      }
      if (!type->IsAbstract()) continue;
      if (!CheckFree(*type, std::string(type->name) + "Child")) return false;
      AbstractPlan plan{std::string(type->name), std::string(KindWord(type->kind)), {}};
      for (const gql::TypeDefinition* object : schema_.PossibleTypes(*type)) {
        // A root type has no record, so no resolver can give it as a value.
        if (!IsRoot(*object)) plan.objects.emplace_back(object->name);
      }
      if (plan.objects.empty()) {
        return Fail(*type, fmt::format(messages::kNoPossibleTypes, plan.kind, type->name));
      }
      plan_.abstracts.push_back(std::move(plan));
    }
    return true;
  }

  // The generated code declares `derived` for the type: no type may have
  // that name.
  bool CheckFree(const gql::TypeDefinition& type, const std::string& derived) {
    if (schema_.FindType(derived) == nullptr) return true;
    return Fail(type, fmt::format(messages::kReservedName, derived));
  }

  // The code of the value marshaler of `type`, planned with those of the
  // types inside it; empty when the runtime cannot marshal it yet.
  std::string PlanValue(const gql::TypeRef& type) {
    // The code spells the type from the outside in: N or O for non-null or nullable, then L for a
    // list or the type's name. `[Int]!` gives "NL" + "OInt" = "NLOInt", and the item's value is
    // added before the list's.
    ValuePlan value;
    value.non_null = type.non_null;
    if (type.IsList()) {
      value.kind = ValuePlan::Kind::kList;
      value.item = PlanValue(*type.item);
      if (value.item.empty()) return "";
      value.item_non_null = type.item->non_null;
      // The item was planned, so its named type is known to exist and can be dereferenced.
      const gql::TypeDefinition* named = schema_.FindNamedType(type);
      value.named = std::string(named->name);
      value.may_block = MayBlock(*named);
      value.code = (type.non_null ? "NL" : "OL") + value.item;
    } else {
      const gql::TypeDefinition* named = schema_.FindType(type.name);
      if (named == nullptr) return "";
      value.named = std::string(named->name);
      value.code = (type.non_null ? "N" : "O") + value.named;
      if (named->kind == gql::TypeKind::kScalar) {
        constexpr std::string_view kScalars[] = {"ID", "String", "Boolean", "Int", "Float"};
        if (!named->built_in) {
          // A custom scalar without a codec has been refused with the input types.
          value.kind = ValuePlan::Kind::kCustom;
        } else if (std::ranges::find(kScalars, named->name) == std::end(kScalars)) {
          return "";
        } else {
          value.kind = ValuePlan::Kind::kScalar;
        }
      } else if (named->kind == gql::TypeKind::kEnum) {
        value.kind = ValuePlan::Kind::kEnum;
      } else if (named->IsAbstract()) {
        value.kind = ValuePlan::Kind::kAbstract;
      } else if (RecordType(named->name) != nullptr) {
        value.kind = ValuePlan::Kind::kObject;
      } else {
        // Input objects and root types end here, as neither can be a value in a response.
        return "";
      }
    }
    // The copy is taken before value is moved into the plan. The set of codes keeps a type used by
    // many fields from being added more than once.
    std::string code = value.code;
    if (value_codes_.insert(code).second) plan_.values.push_back(std::move(value));
    return code;
  }

  // Whether a list of these runs resolvers per element.
  bool MayBlock(const gql::TypeDefinition& named) const {
    auto resolved = [](const gql::TypeDefinition& object) {
      return std::ranges::any_of(
          object.fields, [](const gql::FieldDefinition& f) { return !f.arguments.empty(); });
    };
    if (named.kind == gql::TypeKind::kObject) return resolved(named);
    return std::ranges::any_of(
        schema_.PossibleTypes(named),
        [&](const gql::TypeDefinition* object) { return resolved(*object); });
  }

  // The alias of a list type is named after the first field of that type.
  void AssignListAliases() {
    std::set<std::string, std::less<>> taken;
    // Starts from all the schema's type names so that an alias does not hide a type. A field
    // `friends: [Human]!` gives "FriendList", or "HumanFriendList" if that name is taken.
    for (const gql::TypeDefinition* type : schema_.Types()) taken.emplace(type->name);
    std::map<std::string_view, TypePlan*> by_name;
    // These pointers lead into plan_.types, so nothing may be added to that vector while they are
    // in use.
    for (TypePlan& type : plan_.types) by_name.emplace(type.name, &type);
    for (TypePlan& owner : plan_.types) {
      for (const FieldPlan& field : owner.fields) {
        if (field.shape != FieldPlan::Shape::kList) continue;
        TypePlan& element = *by_name.at(field.object);
        // The first list field in plan order names the alias; later fields of the same element
        // type reuse it.
        if (!element.list_alias.empty()) continue;
        std::string alias = Singular(field.member) + "List";
        if (taken.contains(alias)) alias = element.name + alias;
        taken.insert(alias);
        element.list_alias = alias;
      }
    }
    // The marshaler sets are complete only after every type has been planned, as a type may be
    // used by one that comes after it.
    for (TypePlan& type : plan_.types) {
      type.object_marshaler = object_marshalers_.contains(type.name);
      type.list_marshaler = list_marshalers_.contains(type.name);
    }
    plan_.types.front().lookup = root_lookup_;
  }

  const gql::Schema& schema_;
  Plan& plan_;
  // Filled by the constructor and read by AddType for the `satisfies` list.
  std::map<std::string_view, std::vector<std::string_view>, std::less<>> unions_of_;
  PlanError& error_;
  std::set<std::string> snakes_;
  std::set<std::string> input_scalars_;
  // Sets, so that scalars used by several fields appear once and in a fixed order in the plan.
  std::set<OutputScalar> output_scalars_;
  std::set<std::string> object_marshalers_;
  std::set<std::string> list_marshalers_;
  std::set<std::string> value_codes_;
  bool root_lookup_ = false;
};

}  // namespace

// A non-null ID gives "marshalNID2string" and a nullable Boolean "marshalOBoolean2bool".
std::string OutputScalar::Marshaler() const {
  return fmt::format("marshal{}{}2{}", non_null ? 'N' : 'O', name, IsText() ? "string" : "bool");
}

// The type a marshaler takes. Nullable values are passed as a pointer to the record's optional,
// whose own type is given by MemberType, so no string is copied.
std::string_view OutputScalar::ValueType() const {
  if (IsText()) return non_null ? "std::string_view" : "const std::optional<std::string>*";
  return non_null ? "bool" : "const std::optional<bool>*";
}

std::string_view OutputScalar::MemberType() const {
  if (IsText()) return non_null ? "std::string" : "std::optional<std::string>";
  return non_null ? "bool" : "std::optional<bool>";
}

// Requires a finished plan, whose values are sorted, and a code that PlanValue returned: the
// result of the search is dereferenced as it is. The two lookups below likewise need a name that
// is in the plan, but search in plan order.
const ValuePlan& FindValue(const Plan& plan, std::string_view code) {
  return *std::ranges::lower_bound(plan.values, code, std::ranges::less{}, &ValuePlan::code);
}

const CustomScalarPlan& FindCustom(const Plan& plan, std::string_view name) {
  return *std::ranges::find(plan.custom_scalars, name, &CustomScalarPlan::name);
}

const AbstractPlan& FindAbstract(const Plan& plan, std::string_view name) {
  return *std::ranges::find(plan.abstracts, name, &AbstractPlan::name);
}

// Builds the C++ type by following the item codes inwards. With the qualifier "::ns::", "NLNHuman"
// gives "std::vector<std::shared_ptr<const ::ns::Human>>" and "OLOInt" gives
// "std::optional<std::vector<std::optional<int32_t>>>".
std::string ValueType(const Plan& plan, std::string_view code, std::string_view qualifier) {
  const ValuePlan& value = FindValue(plan, code);
  std::string type;
  switch (value.kind) {
    case ValuePlan::Kind::kList:
      type = fmt::format("std::vector<{}>", ValueType(plan, value.item, qualifier));
      break;
    case ValuePlan::Kind::kObject:
      // Objects and abstract types return at once, so they are not wrapped in std::optional and
      // have the same C++ type whether nullable or not.
      return fmt::format("std::shared_ptr<const {}{}>", qualifier, value.named);
    case ValuePlan::Kind::kAbstract:
      return fmt::format("{}{}", qualifier, value.named);
    case ValuePlan::Kind::kEnum:
      type = fmt::format("{}{}", qualifier, value.named);
      break;
    case ValuePlan::Kind::kCustom:
      type = FindCustom(plan, value.named).cpp_type;
      break;
    case ValuePlan::Kind::kScalar:
      type = value.named == "Boolean" ? "bool"
             : value.named == "Int"   ? "int32_t"
             : value.named == "Float" ? "double"
                                      : "std::string";
      break;
  }
  return value.non_null ? type : fmt::format("std::optional<{}>", type);
}

// PlanTyped sets typed_arguments even for a field that takes none, so a root field `hero: Human`
// is enough to make this true.
bool Plan::HasInputs() const {
  if (!input_objects.empty() || !custom_scalars.empty()) return true;
  return std::ranges::any_of(types, [](const TypePlan& type) {
    return std::ranges::any_of(type.fields, &FieldPlan::typed_arguments);
  });
}

// On false, `error` holds the reason and `plan` may be half filled, so it should not be used.
bool MakePlan(const gql::Schema& schema, std::string_view first_source, Plan& plan,
              PlanError& error) {
  return Planner(schema, plan, error).Run(first_source);
}

}  // namespace orv::gen
