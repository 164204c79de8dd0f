#include "cmd/orv-gen/plan.h"

#include <algorithm>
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

bool IsStoredScalar(const gql::TypeRef& type) {
  return !type.IsList() && (type.name == "ID" || type.name == "String" || type.name == "Boolean");
}

bool IsTextScalar(const gql::TypeRef& type) {
  return !type.IsList() && (type.name == "ID" || type.name == "String");
}

class Planner {
 public:
  Planner(const gql::Schema& schema, Plan& plan, PlanError& error)
      : schema_(schema), plan_(plan), error_(error) {}

  bool Run(std::string_view first_source) {
    const gql::TypeDefinition* query = schema_.QueryType();
    for (const gql::DirectiveDefinition* directive : schema_.Directives()) {
      if (directive->built_in) continue;
      return Fail(
          directive->source_name, directive->position,
          fmt::format(messages::kUnsupportedKind, "directive", "@" + std::string(directive->name)));
    }
    std::vector<const gql::TypeDefinition*> objects;
    for (const gql::TypeDefinition* type : schema_.Types()) {
      if (type->built_in) continue;
      if (type->kind == gql::TypeKind::kInterface || type->kind == gql::TypeKind::kUnion) {
        return Fail(*type,
                    fmt::format(messages::kUnsupportedKind, KindWord(type->kind), type->name));
      }
      // Enums, input objects and custom scalars: PlanInputTypes. A
      // subscription root is accepted and not generated: running one is
      // still to come.
      if (type->kind != gql::TypeKind::kObject || type == schema_.SubscriptionType()) continue;
      if (!CheckTypeName(*type)) return false;
      if (type != query && type != schema_.MutationType()) objects.push_back(type);
    }
    if (!PlanInputTypes(schema_, plan_, error_)) return false;
    if (query == nullptr) return Fail(first_source, {1, 1}, std::string(messages::kNoQueryRoot));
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
    return true;
  }

 private:
  bool Fail(std::string_view source, gql::Position position, std::string message) {
    error_ = {std::string(source), position, std::move(message)};
    return false;
  }
  bool Fail(const gql::TypeDefinition& type, std::string message) {
    return Fail(type.source_name, type.position, std::move(message));
  }

  bool CheckTypeName(const gql::TypeDefinition& type) {
    const std::string snake = SnakeName(type.name);
    const bool taken = std::ranges::find(kTakenNames, type.name) != std::end(kTakenNames) ||
                       IsReservedIdentifier(type.name) || type.name.ends_with("Resolver") ||
                       type.name.ends_with("Lookup") || type.name.ends_with("FieldComplexity") ||
                       type.name.ends_with("List") || !snakes_.insert(snake).second;
    if (taken) return Fail(type, fmt::format(messages::kReservedName, type.name));
    return true;
  }

  const gql::TypeDefinition* RecordType(std::string_view name) const {
    const gql::TypeDefinition* type = schema_.FindType(name);
    if (type == nullptr || type->kind != gql::TypeKind::kObject || type->built_in ||
        type == schema_.QueryType() || type == schema_.MutationType() ||
        type == schema_.SubscriptionType()) {
      return nullptr;
    }
    return type;
  }

  bool AddType(const gql::TypeDefinition& type, bool root) {
    TypePlan plan;
    plan.name = std::string(type.name);
    plan.snake = SnakeName(type.name);
    plan.root = root;
    std::set<std::string> members;
    bool stored = false;
    for (const gql::FieldDefinition& field : type.fields) {
      if (field.name.starts_with("__")) continue;
      FieldPlan f;
      f.name = std::string(field.name);
      f.member = MemberName(field.name);
      f.type_text = gql::TypeText(*field.type);
      f.non_null = field.type->non_null;
      // A record's member named like a record type would change what that
      // name means inside the record.
      const bool like_type = !root && field.arguments.empty() && RecordType(f.member) != nullptr;
      if (!members.insert(f.member).second || IsReservedIdentifier(f.member) || like_type) {
        return Fail(type.source_name, field.position,
                    fmt::format(messages::kReservedName, fmt::format("{}.{}", type.name, f.name)));
      }
      const bool planned = root || !field.arguments.empty() ? PlanResolved(type, field, f)
                                                            : PlanStored(type, field, f);
      if (!planned) return false;
      if (f.shape == FieldPlan::Shape::kResolved) plan.resolved = true;
      stored = stored || f.shape != FieldPlan::Shape::kResolved;
      plan.fields.push_back(std::move(f));
    }
    // A record needs a member; the root has no record.
    if (plan.fields.empty() || (!root && !stored)) {
      return Fail(type, fmt::format(messages::kNoFields, type.name));
    }
    plan_.types.push_back(std::move(plan));
    return true;
  }

  bool PlanResolved(const gql::TypeDefinition& owner, const gql::FieldDefinition& field,
                    FieldPlan& f) {
    const gql::TypeRef& type = *field.type;
    const bool fits = field.arguments.size() == 1 && !type.IsList() && !type.non_null &&
                      RecordType(type.name) != nullptr && IsTextScalar(*field.arguments[0].type) &&
                      field.arguments[0].type->non_null &&
                      field.arguments[0].default_value == nullptr;
    if (!fits) return PlanTyped(owner, field, f);
    const gql::InputValueDefinition& argument = field.arguments[0];
    f.shape = FieldPlan::Shape::kResolved;
    f.object = std::string(type.name);
    f.argument = std::string(argument.name);
    f.parameter = IsReservedIdentifier(argument.name) ? f.argument + "_value" : f.argument;
    f.argument_scalar = std::string(argument.type->name);
    f.argument_type_text = gql::TypeText(*argument.type);
    input_scalars_.insert(f.argument_scalar);
    object_marshalers_.insert(f.object);
    return true;
  }

  // A resolved field whose arguments the resolving step decodes to their C++
  // types.
  bool PlanTyped(const gql::TypeDefinition& owner, const gql::FieldDefinition& field,
                 FieldPlan& f) {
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
      output_scalars_.insert(OutputScalar{"String", f.non_null});
    } else {
      return Fail(owner.source_name, field.position,
                  fmt::format(messages::kUnsupportedResolvedField, owner.name, field.name));
    }
    // The names the resolving step and the resolver method use themselves.
    std::set<std::string> parameters = {"c", "ctx", "field", "obj", "self", "value"};
    for (const gql::InputValueDefinition& argument : field.arguments) {
      ArgumentPlan a;
      a.name = std::string(argument.name);
      a.parameter = a.name;
      while (IsReservedIdentifier(a.parameter) || parameters.contains(a.parameter)) {
        a.parameter += "_value";
      }
      parameters.insert(a.parameter);
      PlanInputRef(schema_, plan_, *argument.type, a.type);
      f.arguments.push_back(std::move(a));
    }
    return true;
  }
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
    if (type.non_null && type.IsList() && !type.item->IsList() && !type.item->non_null &&
        RecordType(type.item->name) != nullptr) {
      f.shape = FieldPlan::Shape::kList;
      f.object = std::string(type.item->name);
      object_marshalers_.insert(f.object);
      list_marshalers_.insert(f.object);
      return true;
    }
    return Fail(owner.source_name, field.position,
                fmt::format(messages::kUnsupportedField, owner.name, field.name, f.type_text));
  }

  // The alias of a list type is named after the first field of that type.
  void AssignListAliases() {
    std::set<std::string> taken;
    for (const TypePlan& type : plan_.types) taken.insert(type.name);
    for (TypePlan& owner : plan_.types) {
      for (const FieldPlan& field : owner.fields) {
        if (field.shape != FieldPlan::Shape::kList) continue;
        TypePlan& element = Find(field.object);
        if (!element.list_alias.empty()) continue;
        std::string alias = Singular(field.member) + "List";
        if (taken.contains(alias)) alias = element.name + alias;
        taken.insert(alias);
        element.list_alias = alias;
      }
    }
    for (TypePlan& type : plan_.types) {
      type.object_marshaler = object_marshalers_.contains(type.name);
      type.list_marshaler = list_marshalers_.contains(type.name);
    }
  }

  TypePlan& Find(std::string_view name) {
    return *std::ranges::find_if(plan_.types, [&](const TypePlan& t) { return t.name == name; });
  }

  const gql::Schema& schema_;
  Plan& plan_;
  PlanError& error_;
  std::set<std::string> snakes_;
  std::set<std::string> input_scalars_;
  std::set<OutputScalar> output_scalars_;
  std::set<std::string> object_marshalers_;
  std::set<std::string> list_marshalers_;
};

}  // namespace

std::string OutputScalar::Marshaler() const {
  return fmt::format("marshal{}{}2{}", non_null ? 'N' : 'O', name, IsText() ? "string" : "bool");
}

std::string_view OutputScalar::ValueType() const {
  if (IsText()) return non_null ? "std::string_view" : "const std::optional<std::string>*";
  return non_null ? "bool" : "const std::optional<bool>*";
}

std::string_view OutputScalar::MemberType() const {
  if (IsText()) return non_null ? "std::string" : "std::optional<std::string>";
  return non_null ? "bool" : "std::optional<bool>";
}

bool Plan::HasInputs() const {
  if (!enums.empty() || !input_objects.empty() || !custom_scalars.empty()) return true;
  return std::ranges::any_of(types, [](const TypePlan& type) {
    return std::ranges::any_of(type.fields, &FieldPlan::typed_arguments);
  });
}

bool MakePlan(const gql::Schema& schema, std::string_view first_source, Plan& plan,
              PlanError& error) {
  return Planner(schema, plan, error).Run(first_source);
}

}  // namespace orv::gen
