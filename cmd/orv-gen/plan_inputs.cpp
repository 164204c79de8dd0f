/*
 * Turns the input side of a schema into plan entries: input object records, custom scalar
 * bindings, decoder aliases and C++ text for default values. PlanInputTypes goes first, since it
 * rebuilds the custom scalars that PlanInputRef consults for a C++ type. While it adds each input
 * object it calls PlanInputRef and RawValueExpression per field. PlanInputRef can then serve other
 * references too, appending to the same shared alias list, where an alias follows those it names.
 * Refusals are reported through the PlanError, with the type's source name and a position.
 */
#include "cmd/orv-gen/plan_inputs.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/orv-gen/messages.h"
#include "cmd/orv-gen/names.h"
#include "gql/language/text.h"

namespace orv::gen {
namespace {

// Control bytes become octal escapes of exactly three digits. C++ reads at most three, so a digit
// after the escape stays text: a newline followed by 1 gives \0121. Bytes from 0x80 up pass
// through unchanged, so UTF-8 text keeps its form.
std::string QuotedCpp(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\{:03o}", byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

class InputPlanner {
 public:
  InputPlanner(const gql::Schema& schema, Plan& plan, PlanError& error)
      : schema_(schema), plan_(plan), error_(error) {}

  bool Run() {
    // The codecs given are moved aside and the list is rebuilt in the schema's type order, so a
    // codec whose scalar the schema doesn't declare drops out.
    std::vector<CustomScalarPlan> given = std::move(plan_.custom_scalars);
    plan_.custom_scalars.clear();
    std::vector<const gql::TypeDefinition*> inputs;
    for (const gql::TypeDefinition* type : schema_.Types()) {
      // PlanInputRef names the decoder of a type Foo FooDecoder, so a schema type with that ending
      // could collide with one. The test stands before the built-in skip and covers types of every
      // kind.
      if (type->name.ends_with("Decoder")) {
        return Fail(*type, fmt::format(messages::kReservedName, type->name));
      }
      if (type->built_in) continue;
      if (type->kind == gql::TypeKind::kScalar) {
        auto binding = std::ranges::find(given, type->name, &CustomScalarPlan::name);
        if (binding == given.end()) {
          return Fail(*type, fmt::format(messages::kScalarWithoutCodec, type->name));
        }
        plan_.custom_scalars.push_back(*binding);
      } else if (type->kind == gql::TypeKind::kInputObject) {
        inputs.push_back(type);
      }
    }
    // This has to pass before the ordering below. With A holding B! and B holding A!, no order
    // would put each record after the one it holds.
    for (const gql::TypeDefinition* type : inputs) {
      if (!CheckSatisfiable(*type)) return false;
    }
    // Each record after the records it holds by value.
    std::set<std::string_view> done;
    std::function<bool(const gql::TypeDefinition&)> add = [&](const gql::TypeDefinition& type) {
      // Marking the type before descending adds it once and ends the recursion; a repeated visit
      // counts as success. For A with a field b: B!, B is added first, then A, even when A is
      // declared first.
      if (!done.insert(type.name).second) return true;
      for (const gql::InputValueDefinition& field : type.input_fields) {
        const gql::TypeDefinition* held = schema_.FindType(field.type->name);
        if (field.type->non_null && !field.type->IsList() && held != nullptr &&
            held->kind == gql::TypeKind::kInputObject && !add(*held)) {
          return false;
        }
      }
      return AddInputObject(type);
    };
    for (const gql::TypeDefinition* type : inputs) {
      if (!add(*type)) return false;
    }
    return true;
  }

 private:
  bool Fail(const gql::TypeDefinition& type, std::string message) {
    error_ = {std::string(type.source_name), type.position, std::move(message)};
    return false;
  }

  bool AddInputObject(const gql::TypeDefinition& type) {
    InputObjectPlan plan;
    plan.name = std::string(type.name);
    std::set<std::string> members;
    for (const gql::InputValueDefinition& field : type.input_fields) {
      InputFieldPlan f;
      f.name = std::string(field.name);
      f.member = MemberName(field.name);
      // Two field names may map to the same member name, which a record can't declare twice. The
      // error points at the later field, not at the type.
      if (!members.insert(f.member).second || IsReservedIdentifier(f.member)) {
        error_ = {std::string(type.source_name), field.position,
                  fmt::format(messages::kReservedName, fmt::format("{}.{}", type.name, f.name))};
        return false;
      }
      // Besides filling f.type, this appends the decoder aliases that the field needs to the plan.
      PlanInputRef(schema_, plan_, *field.type, f.type);
      // A default of null gives the text gql::RawValue(), which stays distinct from the empty text
      // of a field without a default.
      if (field.default_value != nullptr)
        f.default_value = RawValueExpression(*field.default_value);
      plan.fields.push_back(std::move(f));
    }
    plan_.input_objects.push_back(std::move(plan));
    return true;
  }

  // No value satisfies an input object that holds itself through a chain of
  // non-null fields that are no lists: each value would need another.
  bool CheckSatisfiable(const gql::TypeDefinition& type) {
    // Holds field and type names by turns, starting with a field of the checked type and, on
    // success, ending with the field that closes the cycle.
    std::vector<std::string_view> chain;
    std::function<bool(const gql::TypeDefinition&)> reaches = [&](const gql::TypeDefinition& at) {
      for (const gql::InputValueDefinition& field : at.input_fields) {
        if (!field.type->non_null || field.type->IsList()) continue;
        const gql::TypeDefinition* held = schema_.FindType(field.type->name);
        if (held == nullptr || held->kind != gql::TypeKind::kInputObject) continue;
        // Stops endless recursion on a cycle that doesn't lead back to the checked type. If A
        // holds B! and B holds B!, the check of A passes over the loop, and the check of B reports
        // it.
        if (std::ranges::find(chain, held->name) != chain.end() && held->name != type.name) {
          continue;
        }
        chain.push_back(field.name);
        if (held->name == type.name) return true;
        chain.push_back(held->name);
        if (reaches(*held)) return true;
        // A dead end removes both its type and its field, so the alternation holds for the next
        // field.
        chain.pop_back();
        chain.pop_back();
      }
      return false;
    };
    if (!reaches(type)) return true;
    // The chain b, B, a found for type A becomes the path A.b -> B.a.
    std::string path(type.name);
    for (size_t i = 0; i < chain.size(); i += 2) {
      path += fmt::format(".{}", chain[i]);
      if (i + 1 < chain.size()) path += fmt::format(" -> {}", chain[i + 1]);
    }
    return Fail(type, fmt::format(messages::kUnsatisfiableInput, type.name, path));
  }

  const gql::Schema& schema_;
  Plan& plan_;
  PlanError& error_;
};

}  // namespace

// On failure the plan stays partly filled, with custom_scalars rebuilt only as far as the walk
// got.
bool PlanInputTypes(const gql::Schema& schema, Plan& plan, PlanError& error) {
  return InputPlanner(schema, plan, error).Run();
}

namespace {

// "N" and "O" for non-null and nullable, "L" for a list, then "_" and the
// named type: "NLN_Int" for [Int!]!. The letters never hold "_", so two
// references share a name only when they are the same.
std::string Mangled(const gql::TypeRef& type, bool outer_nullability) {
  std::string letters = outer_nullability ? (type.non_null ? "N" : "O") : "";
  const gql::TypeRef* at = &type;
  // Each turn adds the list letter and the nullability of its element: [[Int]!] gives OLNLO_Int
  // with the outer letter and LNLO_Int without it.
  while (at->IsList()) {
    letters += "L";
    at = at->item;
    letters += at->non_null ? "N" : "O";
  }
  return fmt::format("Decode{}_{}", letters, at->name);
}

// The first definition under a name stays and later ones are dropped. Entries keep their order of
// insertion, on which the order of the aliases rests.
void AddDecoder(Plan& plan, const std::string& name, std::string definition) {
  if (std::ranges::find(plan.decoders, name, &std::pair<std::string, std::string>::first) ==
      plan.decoders.end()) {
    plan.decoders.emplace_back(name, std::move(definition));
  }
}

}  // namespace

// Works from the innermost type outwards. For [Int!] it adds DecodeN_Int over runtime::IntInput,
// then DecodeLN_Int as a ListOf that, then DecodeOLN_Int as a NullableOf that, and the C++ type
// becomes std::optional<std::vector<int32_t>>.
void PlanInputRef(const gql::Schema& schema, Plan& plan, const gql::TypeRef& type, InputRef& out) {
  out.type_text = gql::TypeText(type);
  out.non_null = type.non_null;
  if (type.IsList()) {
    InputRef item;
    PlanInputRef(schema, plan, *type.item, item);
    out.inner_decoder = Mangled(type, false);
    AddDecoder(plan, out.inner_decoder, fmt::format("runtime::ListOf<{}>", item.decoder));
    out.inner_cpp_type = fmt::format("std::vector<{}>", item.cpp_type);
    out.by_reference = true;
  } else {
    static const std::map<std::string_view, std::pair<std::string_view, std::string_view>>
        kBuiltIn = {{"Int", {"runtime::IntInput", "int32_t"}},
                    {"Float", {"runtime::FloatInput", "double"}},
                    {"Boolean", {"runtime::BooleanInput", "bool"}},
                    {"ID", {"runtime::IDInput", "std::string"}},
                    {"String", {"runtime::StringInput", "std::string"}}};
    if (auto built_in = kBuiltIn.find(type.name); built_in != kBuiltIn.end()) {
      out.inner_decoder = std::string(built_in->second.first);
      out.inner_cpp_type = std::string(built_in->second.second);
      out.by_reference = type.name == "ID" || type.name == "String";
    } else {
      // The loader lets only input types be the types of arguments and input
      // fields, and PlanInputTypes planned each of them.
      const std::string name(type.name);
      const gql::TypeDefinition* definition = schema.FindType(type.name);
      auto custom = std::ranges::find(plan.custom_scalars, name, &CustomScalarPlan::name);
      out.inner_decoder = name + "Decoder";
      // A custom scalar takes the C++ type of its codec; an enum or input object goes by its
      // schema name.
      out.inner_cpp_type = custom != plan.custom_scalars.end() ? custom->cpp_type : name;
      // Among these named types only enums are passed by value.
      out.by_reference = definition == nullptr || definition->kind != gql::TypeKind::kEnum;
    }
  }
  out.decoder = Mangled(type, true);
  AddDecoder(plan, out.decoder,
             fmt::format("runtime::{}<{}>", type.non_null ? "NonNullOf" : "NullableOf",
                         out.inner_decoder));
  if (type.non_null) {
    out.cpp_type = out.inner_cpp_type;
  } else {
    out.cpp_type = fmt::format("std::optional<{}>", out.inner_cpp_type);
    // Overrides the choice made above: Int! is passed by value, but Int, as
    // std::optional<int32_t>, by const reference.
    out.by_reference = true;
  }
}

// Recurses through lists and objects, so a nested literal becomes one nested expression: [1, 2]
// gives gql::RawValue::List({gql::RawValue::Int(1), gql::RawValue::Int(2)}).
std::string RawValueExpression(const gql::Value& value) {
  switch (value.kind) {
    case gql::ValueKind::kInt:
      return fmt::format("gql::RawValue::Int({})", value.text);
    case gql::ValueKind::kFloat:
      return fmt::format("gql::RawValue::Float({})", value.text);
    case gql::ValueKind::kString:
    case gql::ValueKind::kBlockString:
    // An enum value is carried as a string of its schema name, not as a C++ enumerator.
    case gql::ValueKind::kEnum:
      return fmt::format("gql::RawValue::String({})", QuotedCpp(value.text));
    case gql::ValueKind::kBoolean:
      return fmt::format("gql::RawValue::Bool({})", value.BooleanValue() ? "true" : "false");
    case gql::ValueKind::kList: {
      std::vector<std::string> items;
      for (const gql::Value* item : value.items) items.push_back(RawValueExpression(*item));
      return fmt::format("gql::RawValue::List({{{}}})", fmt::join(items, ", "));
    }
    case gql::ValueKind::kObject: {
      std::vector<std::string> members;
      for (const gql::ObjectField* field : value.fields) {
        // Doubled braces print as single ones, so each member comes out as a braced pair of quoted
        // name and value expression.
        members.push_back(
            fmt::format("{{{}, {}}}", QuotedCpp(field->name), RawValueExpression(*field->value)));
      }
      return fmt::format("runtime::RawObject({{{}}})", fmt::join(members, ", "));
    }
    case gql::ValueKind::kNull:
    case gql::ValueKind::kVariable:
      break;
  }
  return "gql::RawValue()";
}

}  // namespace orv::gen
