// The headers orv-gen writes, and the records' source.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "cmd/orv-gen/emit.h"
#include "cmd/orv-gen/names.h"

namespace orv::gen {
namespace {

using Shape = FieldPlan::Shape;

// The one spelling of a record list, shared by the record members and the list aliases of the
// execution context, so the two types stay identical. The optional tells an absent list from an
// empty one, and each shared_ptr may be null for a null element. For Human it gives
// std::optional<std::vector<std::shared_ptr<const Human>>>.
std::string ListType(std::string_view object) {
  return fmt::format("std::optional<std::vector<std::shared_ptr<const {}>>>", object);
}

// The C++ parameter type of an argument's decoded value.
std::string_view ParameterType() {
  // Both the resolver interfaces and the complexity functions take their argument type from here,
  // so the two change together.
  return "std::string_view";
}

// Root types have no record. Forward declarations, structs, format declarations and format
// definitions all ask this same question; a loop that skipped it would name a struct that is never
// written.
bool HasStoredFields(const TypePlan& type) {
  return !type.root;
}

// The text of a scalar member in the default value format.
std::string FormatText(const FieldPlan& field) {
  // The result is a C++ expression, not a value: it is pasted into a generated function whose
  // parameter is called record. A nullable text member Name becomes record.Name.value_or("<nil>").
  // A scalar that is not text is treated as a boolean.
  const std::string member = "record." + field.member;
  if (field.Scalar().IsText()) {
    return field.non_null ? member : member + ".value_or(\"<nil>\")";
  }
  if (field.non_null) return fmt::format("{} ? \"true\" : \"false\"", member);
  // For a nullable boolean the leading test asks whether the optional holds a value, and only then
  // is it dereferenced, so a stored false prints as false and not as <nil>.
  return fmt::format("!{0} ? \"<nil>\" : *{0} ? \"true\" : \"false\"", member);
}

}  // namespace

// Adds to the caller's list what the plan's own content needs, so a caller names only the headers
// that its fixed text uses. The list is taken by value because it is extended and sorted here.
std::string Emitter::StandardIncludes(std::vector<std::string> includes) const {
  if (HasValueFields()) includes.insert(includes.end(), {"cstdint", "optional", "vector"});
  if (!plan_.enums.empty()) includes.insert(includes.end(), {"optional", "string_view"});
  if (!plan_.abstracts.empty()) {
    includes.insert(includes.end(), {"cstdint", "memory", "type_traits"});
  }
  // Sorting comes first because unique drops only neighbouring duplicates. A caller's "optional"
  // plus the one added for value fields and the one added for enums thus end as a single include
  // line.
  std::ranges::sort(includes);
  includes.erase(std::unique(includes.begin(), includes.end()), includes.end());
  std::string out;
  for (const std::string& include : includes) out += fmt::format("#include <{}>\n", include);
  return out;
}

// Decides both the extra standard includes and whether the record sources carry the value
// formatting helpers.
bool Emitter::HasValueFields() const {
  return std::ranges::any_of(plan_.types, [](const TypePlan& type) {
    return std::ranges::any_of(type.fields,
                               [](const FieldPlan& field) { return field.shape == Shape::kValue; });
  });
}

std::string Emitter::Include(std::string_view name) const {
  return fmt::format("{}/{}", options_.include_prefix, name);
}

// Sorts but does not remove duplicates, unlike StandardIncludes: a name passed twice is written
// twice.
std::string Emitter::Includes(std::vector<std::string> includes) const {
  std::ranges::sort(includes);
  std::string out;
  for (const std::string& include : includes) out += fmt::format("#include \"{}\"\n", include);
  return out;
}

std::string Emitter::NamespaceOpen() const {
  // fmt reads a doubled brace as one literal brace, so this writes a single opening brace. The
  // same doubling appears in every template here that passes through fmt::format, while text
  // appended directly has single braces.
  return fmt::format("namespace {} {{\n", options_.name_space);
}

std::string Emitter::NamespaceClose() const {
  return fmt::format("}}  // namespace {}\n", options_.name_space);
}

// Builds the header from the top down: includes, forward declarations, output types, input
// records, then one struct per record and last the format declarations, which need the record
// names. Members are written in the order of the plan's fields, and resolved fields leave no
// member.
std::string Emitter::ModelHeader() const {
  std::string out(kMarker);
  std::vector<std::string> standard = {"memory", "optional", "string", "vector"};
  // The second overload of each default format takes a std::map of records.
  if (options_.default_format) standard.emplace_back("map");
  if (plan_.HasInputs()) standard.insert(standard.end(), {"cstdint", "string_view"});
  out += "\n#pragma once\n\n" + StandardIncludes(std::move(standard));
  std::vector<std::string> headers;
  if (plan_.HasInputs()) {
    // This assignment replaces the whole list, so it has to come before the other headers are
    // appended.
    headers = options_.scalar_headers;
    headers.emplace_back("runtime/omittable.h");
  }
  if (!plan_.abstracts.empty()) headers.emplace_back("runtime/any_record.h");
  if (!headers.empty()) out += "\n" + Includes(std::move(headers));
  out += "\n" + NamespaceOpen() + "\n";
  // Records refer to each other through shared_ptr, for which a declared but incomplete type is
  // enough. With these lines the structs can follow plan order even where two records refer to
  // each other. A plan of one root and one record needs none, since a struct can name itself in
  // its own body.
  if (plan_.types.size() > 2 || !plan_.abstracts.empty()) {
    for (const TypePlan& type : plan_.types) {
      if (HasStoredFields(type)) out += fmt::format("struct {};\n", type.name);
    }
    out += "\n";
  }
  out += ModelOutputTypes();
  out += InputRecords();
  const std::set<std::string, std::less<>>& names = names_;
  for (const TypePlan& type : plan_.types) {
    if (!HasStoredFields(type)) continue;
    // A record that an interface or a union may hold has the number of its type.
    const auto found = object_numbers_.find(type.name);
    const bool held = found != object_numbers_.end();
    const std::string number =
        held ? fmt::format("  static constexpr uint32_t kObjectType = {};\n", found->second) : "";
    // Such a type still gets a struct, because its resolvers take the record as their obj
    // parameter. A type without fields also ends here, as all_of holds for an empty range. The
    // result is either struct X {}; or a struct with only its kObjectType.
    if (std::ranges::all_of(
            type.fields, [](const FieldPlan& field) { return field.shape == Shape::kResolved; })) {
      out += fmt::format("// The object type {0}, whose fields are all resolved.\nstruct {0} {{",
                         type.name);
      out += held ? "\n" + number + "};\n\n" : "};\n\n";
      continue;
    }
    out += fmt::format(
        "// The object type {}.\n// A plain value: a copy shares the records that its lists "
        "refer to.\nstruct {} {{\n",
        type.name, type.name);
    if (held) out += number + "\n";
    // A member named like a type: the record's types are written in full.
    const bool clash = std::ranges::any_of(type.fields, [&](const FieldPlan& field) {
      // A member called Human in a struct that also uses the type Human would change what the name
      // means inside that struct. Resolved fields do not count, since they write no member.
      return field.shape != Shape::kResolved && names.contains(field.member);
    });
    // With a clash the types are written from the global namespace, as in ::ns::Human, which no
    // member can hide. Without one the qualifier is empty and the types stay short.
    const std::string qualifier = clash ? fmt::format("::{}::", options_.name_space) : "";
    // Consecutive members with a trailing comment have their comments aligned.
    std::vector<std::pair<std::string, std::string>> run;
    // Pads each member to the widest of the run plus two spaces: with members of 30 and 36
    // characters, the first gets 8 spaces and the second 2. Members wait in run until this is
    // called, so it must be called before anything is appended to out directly, or the members
    // would change order.
    auto flush = [&] {
      size_t width = 0;
      for (const auto& [code, comment] : run) width = std::max(width, code.size());
      for (const auto& [code, comment] : run) {
        out += code + std::string(width - code.size() + 2, ' ') + comment + "\n";
      }
      run.clear();
    };
    for (const FieldPlan& field : type.fields) {
      if (field.shape == Shape::kResolved) continue;
      if (field.shape == Shape::kObject) {
        run.emplace_back(
            fmt::format("  std::shared_ptr<const {}{}> {};", qualifier, field.object, field.member),
            fmt::format("// \"{}\"", field.name));
        continue;
      }
      if (field.shape == Shape::kValue) {
        const std::string member_type = ValueType(plan_, field.value, qualifier);
        // Plain numbers would be left uninitialised in a default-made record, so they start at 0.
        // The match is on the exact type text, so any other spelling, such as an optional number,
        // gets no initialiser from this test.
        const bool number = member_type == "int32_t" || member_type == "double";
        // The qualifier is part of the comparison because ValueType was given it too; without it a
        // required enum in a clashing record would go unrecognised and lose its {} initialiser.
        const bool enumerated = member_type == qualifier + field.object && field.non_null;
        const std::string_view initial = number ? " = 0" : enumerated ? "{}" : "";
        std::string code = fmt::format("  {} {}{};", member_type, field.member, initial);
        std::string comment = fmt::format("// \"{}\"", field.name);
        // A member too long for its comment has the comment above it.
        if (code.size() + 2 + comment.size() > 100) {
          // The waiting members come out first, to keep the field order. The limit is inclusive: a
          // member of 80 characters with a comment of 18 makes 100 and stays on one line, and one
          // character more moves the comment above.
          flush();
          out += "  " + comment + "\n" + code + "\n";
          continue;
        }
        run.emplace_back(std::move(code), std::move(comment));
        continue;
      }
      if (field.shape == Shape::kScalar) {
        // Only a plain bool needs a start value; a text or an optional member is already empty
        // when default-constructed.
        const std::string_view initial = field.Scalar().MemberType() == "bool" ? " = false" : "";
        run.emplace_back(
            fmt::format("  {} {}{};", field.Scalar().MemberType(), field.member, initial),
            fmt::format("// \"{}\"", field.name));
        continue;
      }
      // Only the list shape is left at this point. Its comment stands on a line of its own, so the
      // run ends here and the members after it are aligned afresh.
      flush();
      out += fmt::format(
          "  // \"{}\": absent, or a list whose references may each be null.\n  {} {};\n",
          field.name, ListType(qualifier + field.object), field.member);
    }
    flush();
    out += "};\n\n";
  }
  if (options_.default_format) out += DefaultFormatDeclarations() + "\n";
  out += NamespaceClose();
  return out;
}

// Declares two overloads for each record, one for a single record and one for a map of them.
// ModelSources defines the same pair under the same conditions, so a change to a signature or a
// condition has to be made in both.
std::string Emitter::DefaultFormatDeclarations() const {
  std::string out =
      "// The default value format of debug output: {field field ...} with texts\n"
      "// as they are, a referenced record by its address in lowercase\n"
      "// hexadecimal (0x...), a null reference as <nil> and a list in brackets,\n"
      "// an absent one as []. A map prints as map[key:value ...] in ascending byte\n"
      "// order of keys.\n";
  for (const TypePlan& type : plan_.types) {
    if (!HasStoredFields(type)) continue;
    out +=
        fmt::format("void AppendDefaultFormat(std::string& out, const {}& record);\n", type.name);
    out +=
        Wrapped("", "void AppendDefaultFormat(",
                {"std::string& out",
                 fmt::format("const std::map<std::string, {}, std::less<>>& records", type.name)},
                ");");
  }
  return out;
}

// Collects the function text of each record and enum as units, then packs the units into files.
// With the default format off, the records add no units and only the enum functions are left.
void Emitter::ModelSources(Files& files) const {
  std::string head(kMarker);
  head += "\n" + Includes({Include("model.h")});
  if (options_.default_format) {
    head += "\n" + StandardIncludes({"cstdint", "iterator"}) + "\n#include <fmt/format.h>\n";
  }
  head += "\n" + NamespaceOpen();
  // This goes into the head, which opens every file, so each file has its own copy of the value
  // formatting code.
  if (options_.default_format && HasValueFields()) head += "\n" + ModelValueFormat();
  // One unit per record, its two formats, and one per enum.
  std::vector<std::string> units;
  for (const TypePlan& type : plan_.types) {
    if (!options_.default_format || !HasStoredFields(type)) continue;
    std::string out;
    // The stored fields are gathered first so that the last printed one is known. Taking the last
    // of all fields would go wrong when that one is resolved: it prints nothing, and the closing
    // brace would be missing.
    std::vector<const FieldPlan*> stored;
    for (const FieldPlan& field : type.fields) {
      if (field.shape != Shape::kResolved) stored.push_back(&field);
    }
    // The parameter stays unnamed here because nothing in the function reads it. The quadruple
    // braces shrink to one pair, so the generated function appends {}.
    if (stored.empty()) {
      // Every field is resolved: the record holds nothing.
      out += fmt::format(
          "\nvoid AppendDefaultFormat(std::string& out, const {}&) {{\n"
          "  out.append(\"{{}}\");\n",
          type.name);
    } else {
      out += fmt::format(
          "\nvoid AppendDefaultFormat(std::string& out, const {}& record) {{\n"
          "  out.push_back('{{');\n",
          type.name);
    }
    for (size_t i = 0; i < stored.size(); ++i) {
      const FieldPlan& field = *stored[i];
      // Each field writes the character after itself: a space, or the closing brace for the last.
      // Two text fields holding a and b thus print as {a b}.
      const bool last = i + 1 == stored.size();
      // Prints the address and does not descend into the record, so records that refer to each
      // other cannot lead to endless output. The doubled braces in 0x{{:x}} become a format string
      // that is used only when the generated code runs.
      if (field.shape == Shape::kObject) {
        out += fmt::format(
            "  if (record.{0}) {{\n"
            "    fmt::format_to(std::back_inserter(out), \"0x{{:x}}\",\n"
            "                   reinterpret_cast<std::uintptr_t>(record.{0}.get()));\n"
            "  }} else {{\n"
            "    out.append(\"<nil>\");\n"
            "  }}\n"
            "  out.push_back('{1}');\n",
            field.member, last ? '}' : ' ');
        continue;
      }
      if (field.shape == Shape::kScalar) {
        // append returns the string, so the separator can be pushed in the same statement.
        out +=
            fmt::format("  out.append({}).push_back('{}');\n", FormatText(field), last ? '}' : ' ');
        continue;
      }
      if (field.shape == Shape::kValue) {
        out += fmt::format("  AppendValue(out, record.{});\n  out.push_back('{}');\n", field.member,
                           last ? '}' : ' ');
        continue;
      }
      // Brackets are written outside the test for presence, so an absent list and an empty one
      // both print as []. The closing bracket is joined with the field's own ending, a brace after
      // the last field and a space after others.
      out += fmt::format(
          "  out.push_back('[');\n"
          "  if (record.{0}) {{\n"
          "    bool first = true;\n"
          "    for (const auto& element : *record.{0}) {{\n"
          "      if (!first) out.push_back(' ');\n"
          "      first = false;\n"
          "      if (element) {{\n"
          "        fmt::format_to(std::back_inserter(out), \"0x{{:x}}\",\n"
          "                       reinterpret_cast<std::uintptr_t>(element.get()));\n"
          "      }} else {{\n"
          "        out.append(\"<nil>\");\n"
          "      }}\n"
          "    }}\n"
          "  }}\n"
          "  out.append(\"{1}\");\n",
          field.member, last ? "]}" : "] ");
    }
    // Closes the generated function in both cases, the empty record and the one with fields.
    out += "}\n\n";
    out +=
        Wrapped("", "void AppendDefaultFormat(",
                {"std::string& out",
                 fmt::format("const std::map<std::string, {}, std::less<>>& records", type.name)},
                ") {");
    // These lines are appended without passing through fmt, so their braces are single. The order
    // of the output is the iteration order of std::map, and each value goes through the
    // single-record overload that the unit defines just above.
    out +=
        "  out.append(\"map[\");\n"
        "  bool first = true;\n"
        "  for (const auto& [key, record] : records) {\n"
        "    if (!first) out.push_back(' ');\n"
        "    first = false;\n"
        "    out.append(key).push_back(':');\n"
        "    AppendDefaultFormat(out, record);\n"
        "  }\n"
        "  out.push_back(']');\n"
        "}\n";
    units.push_back(std::move(out));
  }
  for (std::string& functions : ModelEnumFunctions()) units.push_back(std::move(functions));
  // With no units there is no model source at all, not even an empty one.
  if (units.empty()) return;
  // Records share a file until it holds kLinesPerFile lines.
  std::string text = head;
  size_t lines = 0;
  int index = 1;
  // Stores the current text under its name and starts the next one from the head. The first file
  // is model.cpp and the following ones are model_2.cpp, model_3.cpp and so on.
  auto close = [&] {
    files[index == 1 ? "model.cpp" : fmt::format("model_{}.cpp", index)] =
        text + "\n" + NamespaceClose();
    ++index;
    text = head;
    lines = 0;
  };
  // A file is closed only between units, so no function is split and a file may run past the limit
  // by part of its last unit. The lines of the head are not counted. If the limit were 100, units
  // of 60, 60 and 30 lines would give one file with the first two and a second with the third.
  for (size_t i = 0; i < units.size(); ++i) {
    text += units[i];
    lines += static_cast<size_t>(std::ranges::count(units[i], '\n'));
    if (lines >= kLinesPerFile && i + 1 < units.size()) close();
  }
  // Writes what is left. The loop does not close after the last unit, so this file has at least
  // one unit in it.
  close();
}

// Collects the names that the generated types take at namespace scope. A list alias is added only
// when the type has one, so the empty string does not get in. The transparent comparison lets a
// lookup use a string_view without building a string.
std::set<std::string, std::less<>> Emitter::NamespaceNames(const Plan& plan) {
  std::set<std::string, std::less<>> names;
  for (const TypePlan& type : plan.types) {
    names.insert(type.name);
    if (!type.list_alias.empty()) names.insert(type.list_alias);
  }
  for (const EnumPlan& e : plan.enums) names.insert(e.name);
  for (const AbstractPlan& abstract : plan.abstracts) names.insert(abstract.name);
  for (const InputObjectPlan& input : plan.input_objects) names.insert(input.name);
  return names;
}

// Numbers only the object types that some interface or union lists, using their positions in the
// plan. With the types Query, Human and Starship and a union of the last two, the result is Human
// 1 and Starship 2. The numbers may have gaps, and they shift when a type is inserted earlier in
// the plan, so they hold only within one generated set.
std::map<std::string, size_t, std::less<>> Emitter::ObjectNumbers(const Plan& plan) {
  std::set<std::string_view> held;
  for (const AbstractPlan& abstract : plan.abstracts)
    held.insert(abstract.objects.begin(), abstract.objects.end());
  std::map<std::string, size_t, std::less<>> numbers;
  for (size_t i = 0; i < plan.types.size(); ++i) {
    if (held.contains(plan.types[i].name)) numbers.emplace(plan.types[i].name, i);
  }
  return numbers;
}

// Turns the resolved fields of a type into method descriptions, from which ResolverRootHeader
// writes the interface. The parameters come in a fixed order: the context, the parent record
// unless the type is a root, then the argument. Implementations must follow that order to
// override.
std::vector<ResolverMethod> Emitter::ResolverMethods(const TypePlan& type) const {
  std::vector<ResolverMethod> methods;
  // A method named Context would hide the type in the interface's scope.
  const bool context_taken = std::ranges::any_of(
      type.fields, [](const FieldPlan& field) { return field.member == "Context"; });
  for (const FieldPlan& field : type.fields) {
    // A field with root_value set gets no method, although its shape is resolved; stored fields
    // are read from the record.
    if (field.shape != Shape::kResolved || field.root_value) continue;
    if (field.typed_arguments) {
      methods.push_back(TypedResolverMethod(type, field));
      // Replaces the type of the first parameter by position, so TypedResolverMethod has to keep
      // the context in front.
      if (context_taken) methods.back().params.front().type = "const ::orv::runtime::Context&";
      continue;
    }
    ResolverMethod method;
    method.comment =
        fmt::format("{}.{}({}: {}): {} or an error.", type.name, field.name, field.argument,
                    field.argument_type_text,
                    field.value.empty() ? "the record (a copy the caller owns)" : "the value");
    method.name = field.member;
    method.params.push_back(
        {context_taken ? "const ::orv::runtime::Context&" : "const Context&", "ctx"});
    // The record type is written from the global namespace, since a method of the interface may
    // have the same name as the type.
    if (!type.root) {
      method.params.push_back(
          {fmt::format("const ::{}::{}&", options_.name_space, type.name), "obj"});
    }
    method.params.push_back({std::string(ParameterType()), field.parameter});
    // An empty value marks a field that answers with an object: the resolver hands over a record
    // through a unique_ptr. Otherwise the result is the value type, again with its full namespace.
    method.result =
        field.value.empty()
            ? fmt::format("std::unique_ptr<::{}::{}>", options_.name_space, field.object)
            : ValueType(plan_, field.value, fmt::format("::{}::", options_.name_space));
    methods.push_back(std::move(method));
  }
  return methods;
}

// Writes one abstract class for each type that has resolvers, then a root class with an accessor
// to each. Both loops test the same resolved flag, so the root names only classes declared above
// it.
std::string Emitter::ResolverRootHeader() const {
  std::string out(kMarker);
  out += "\n#pragma once\n\n#include <memory>\n#include <string_view>\n\n";
  out += Includes({Include("model.h"), "runtime/context.h", "support/error.h"});
  out += "\n" + NamespaceOpen();
  out +=
      "\n// What a resolver gets to know about the field it resolves: the request\n"
      "// context with the field's context (runtime/context.h).\n"
      "using Context = ::orv::runtime::Context;\n";
  for (const TypePlan& type : plan_.types) {
    if (!type.resolved) continue;
    out += fmt::format(
        "\n// The resolvers of the type {0}.\nclass {0}Resolver {{\n public:\n"
        "  virtual ~{0}Resolver() = default;\n",
        type.name);
    for (const ResolverMethod& method : ResolverMethods(type)) {
      out += fmt::format("\n  // {}\n", method.comment);
      std::vector<std::string> params;
      for (const auto& [param_type, name] : method.params) {
        params.push_back(param_type + " " + name);
      }
      const std::string declared = fmt::format("virtual support::Result<{}> ", method.result);
      // A result type too long for the name goes on a line of its own.
      out += 2 + declared.size() + method.name.size() + 1 > 100
                 ? "  " + declared.substr(0, declared.size() - 1) + "\n" +
                       Wrapped("  ", method.name + "(", params, ") const = 0;")
                 : Wrapped("  ", declared + method.name + "(", params, ") const = 0;");
    }
    out += "};\n";
  }
  out +=
      "\n// The root through which the execution layer reaches every resolver.\n"
      "class ResolverRoot {\n public:\n  virtual ~ResolverRoot() = default;\n\n";
  // The accessor carries the plain name of the type, as in virtual const HumanResolver& Human()
  // const = 0;.
  for (const TypePlan& type : plan_.types) {
    if (type.resolved)
      out += fmt::format("  virtual const {0}Resolver& {0}() const = 0;\n", type.name);
  }
  out += "};\n";
  out += "\n" + NamespaceClose();
  return out;
}

// Writes the public face of the execution layer: the configuration structs and the functions that
// make and load the schema. Most of the text is fixed; only ComplexityRoot, the include prefix and
// the namespace depend on the plan and the options.
std::string Emitter::ExecHeader() const {
  std::string out(kMarker);
  out +=
      "\n#pragma once\n\n#include <cstdint>\n#include <memory>\n"
      "#include <string_view>\n#include <vector>\n\n";
  out += Includes({Include("resolver_root.h"), "gql/typesystem/loader.h", "gql/typesystem/schema.h",
                   "runtime/complexity.h", "runtime/executable_schema.h", "runtime/executor.h"});
  out +=
      "\n// The execution layer of the schema: what the operation pipeline runs\n"
      "// operations through.\n";
  out += NamespaceOpen();
  out +=
      "\n// The schema declares no directive that needs an implementation.\n"
      "struct DirectiveRoot {};\n\n"
      "// Per-field complexity estimates, grouped by object type: each is given\n"
      "// the complexity of the field's selections (and the argument a comment\n"
      "// names) and returns the field's; unset functions give no estimate.\n"
      "struct ComplexityRoot {\n";
  // Pointers are sorted instead of the plan itself, which stays in its own order for the other
  // headers. The complexity structs come out by type name and their members by member name, so
  // reordering the schema does not change this part.
  std::vector<const TypePlan*> types;
  for (const TypePlan& type : plan_.types) types.push_back(&type);
  std::ranges::sort(types, {}, &TypePlan::name);
  for (const TypePlan* type : types) {
    out += fmt::format("  struct {}Complexity {{\n", type->name);
    std::vector<const FieldPlan*> fields;
    for (const FieldPlan& field : type->fields) fields.push_back(&field);
    std::ranges::sort(fields, {}, &FieldPlan::member);
    for (const FieldPlan* field : fields) {
      // int64_t(int64_t child_complexity[, std::string_view <argument>]).
      std::string arguments;
      if (field->shape == Shape::kResolved && !field->typed_arguments) {
        arguments = fmt::format("{} /*{}*/", ParameterType(), field->parameter);
      }
      out += fmt::format("    runtime::ComplexityFunction<{}> {};\n", arguments, field->member);
    }
    out += "  };\n";
  }
  // The members follow in a second loop, after all the nested structs. Each is named like its
  // type, as in HumanComplexity Human;.
  for (const TypePlan* type : types) {
    out += fmt::format("  {0}Complexity {0};\n", type->name);
  }
  out +=
      "};\n\n"
      "struct Config {\n"
      "  std::shared_ptr<const ResolverRoot> Resolvers;\n"
      "  DirectiveRoot Directives;\n"
      "  ComplexityRoot Complexity;\n"
      "};\n\n"
      "// The executable schema over cfg's resolvers; made once, read-only after.\n"
      "std::shared_ptr<runtime::ExecutableSchema> NewExecutableSchema(Config cfg);\n\n"
      "// The schema's texts as sources, none built in.\n"
      "const std::vector<gql::Source>& Sources();\n"
      "// The prelude and Sources() loaded into one schema, once, with the types\n"
      "// that the execution layer runs; the program decides what a failed load\n"
      "// does.\n"
      "const runtime::SchemaLoad& LoadedSchema();\n"
      "// The loaded schema; throws std::runtime_error with the load's error when it\n"
      "// failed.\n"
      "const gql::Schema& ParsedSchema();\n\n";
  out += NamespaceClose();
  return out;
}

// Declares the two classes behind the public header: executableSchema, which lives as long as the
// schema, and executionContext, made for one operation. Function names are built from type and
// field names, so the sources that define them have to build the names in the same way.
std::string Emitter::ExecutionContextHeader() const {
  std::string out(kMarker);
  out +=
      "\n#pragma once\n\n"
      "// The generated execution layer: one member of executionContext per\n"
      "// argument decoder, field resolver, field context builder, selection set\n"
      "// and marshaler of the schema's own types, each a few lines over the shared\n"
      "// pipeline of runtime/ (runtime/pipeline.h), which reads each object type's\n"
      "// descriptor table. Only the generated sources and their tests include this.\n\n"
      "#include <memory>\n#include <optional>\n#include <string>\n#include <string_view>\n"
      "#include <vector>\n\n";
  std::vector<std::string> includes = {Include("exec.h"),           Include("model.h"),
                                       "gql/execution/arguments.h", "gql/execution/collect.h",
                                       "runtime/context.h",         "runtime/introspection.h",
                                       "runtime/marshal.h",         "runtime/pipeline.h"};
  if (plan_.HasInputs()) {
    includes.push_back(Include("inputs.h"));
    includes.emplace_back("runtime/inputs.h");
  }
  out += Includes(includes);
  out += "\n" + NamespaceOpen() + "\n";
  bool aliases = false;
  // The heading comment is written with the first alias, so a plan without list aliases leaves
  // neither the heading nor a blank line. The marshalers declared further down use these aliases.
  for (const TypePlan& type : plan_.types) {
    if (type.list_alias.empty()) continue;
    if (!aliases) out += "// The list types of the records' list fields.\n";
    aliases = true;
    out += fmt::format("using {} = {};\n", type.list_alias, ListType(type.name));
  }
  if (aliases) out += "\n";
  out +=
      "// The record behind the executable schema; copied from the Config.\n"
      "class executableSchema final : public runtime::SchemaExecutor {\n"
      " public:\n"
      "  explicit executableSchema(Config cfg);\n\n"
      "  runtime::ComplexityEstimate Complexity(std::string_view type_name, std::string_view "
      "field_name,\n"
      "                                         int64_t child_complexity,\n"
      "                                         const gql::RawArgs& raw_args) const override;\n";
  // Without custom scalars no override is declared, and the answer of the base class stands. The
  // mutation root below is handled in the same way.
  if (!plan_.custom_scalars.empty()) {
    out += "  const gql::ScalarCheck* CustomScalars() const override;\n";
  }
  out +=
      "\n"
      "  std::shared_ptr<const ResolverRoot> resolvers;\n"
      "  DirectiveRoot directives;\n"
      "  ComplexityRoot complexity;\n\n"
      "  // The definitions of the object types, for field collection.\n";
  for (const TypePlan& type : plan_.types) {
    out += fmt::format("  const gql::TypeDefinition* {}_type = nullptr;\n", type.snake);
  }
  out +=
      "\n private:\n"
      "  const runtime::Marshaled* RunQueryRoot(const runtime::Context& ctx,\n"
      "                                         const gql::MergedSelections& root) const "
      "override;\n";
  if (!plan_.mutation.empty()) {
    out +=
        "  bool HasMutationRoot() const override { return true; }\n"
        "  const runtime::Marshaled* RunMutationRoot(const runtime::Context& ctx,\n"
        "                                            const gql::MergedSelections& root) const "
        "override;\n";
  }
  // The context keeps plain pointers to the operation and the schema and owns neither, so both
  // must outlive it. The introspection member takes the address of introspection_types inside the
  // schema and depends on the same lifetime.
  out +=
      "};\n\n"
      "// The state of one operation, made by Exec.\n"
      "class executionContext {\n"
      " public:\n"
      "  using Context = runtime::Context;\n"
      "  using Marshaled = runtime::Marshaled;\n"
      "  using CollectedField = gql::CollectedField;\n"
      "  using Selections = gql::MergedSelections;\n"
      "  using FieldContextResult = runtime::FieldContextResult;\n"
      "  using ArgumentMap = runtime::ArgumentMap;\n"
      "  template <class T>\n"
      "  using Fallible = runtime::Fallible<T>;\n\n"
      "  executionContext(const runtime::OperationContext* operation_context,\n"
      "                   const executableSchema* executable_schema)\n"
      "      : operation_context(operation_context),\n"
      "        executable_schema(executable_schema),\n"
      "        introspection(operation_context, &executable_schema->introspection_types) {}\n\n"
      "  const runtime::OperationContext* operation_context;\n"
      "  const executableSchema* executable_schema;\n"
      "  // Runs __schema and __type.\n"
      "  runtime::Introspection introspection;\n\n"
      "  // Argument decoders.\n";
  // A decoder is declared for every resolved field, including those with typed arguments and those
  // that get no resolver method. The field human of Query gives field_Query_human_args.
  for (const TypePlan& type : plan_.types) {
    for (const FieldPlan& field : type.fields) {
      if (field.shape != Shape::kResolved) continue;
      out += Wrapped("  ",
                     fmt::format("Fallible<ArgumentMap> field_{}_{}_args(", type.name, field.name),
                     {"const Context& ctx", "const gql::RawArgs& raw"}, ") const;");
    }
  }
  out += "\n  // Scalar input decoders.\n";
  for (const std::string& scalar : plan_.input_scalars) {
    out += Wrapped("  ", fmt::format("Fallible<std::string> unmarshalN{}2string(", scalar),
                   {"const Context& ctx", "const gql::RawValue& v"}, ") const;");
  }
  // Each type gets a function for its selection set and two for each field. For Human with a field
  // name these are _Human, _Human_name and fieldContext_Human_name. The first two also take the
  // record as obj, which a root type does not have.
  for (const TypePlan& type : plan_.types) {
    out += fmt::format("\n  // {}.\n", type.name);
    if (type.root) {
      out += Wrapped("  ", fmt::format("const Marshaled* _{}(", type.name),
                     {"const Context& ctx", "const Selections& sel"}, ") const;");
    } else {
      out += Wrapped(
          "  ", fmt::format("const Marshaled* _{}(", type.name),
          {"const Context& ctx", "const Selections& sel", fmt::format("const {}& obj", type.name)},
          ") const;");
    }
    for (const FieldPlan& field : type.fields) {
      std::vector<std::string> params = {"const Context& ctx", "const CollectedField& field"};
      if (!type.root) params.push_back(fmt::format("const {}& obj", type.name));
      out += Wrapped("  ", fmt::format("const Marshaled* _{}_{}(", type.name, field.name), params,
                     ") const;");
    }
    // A separate loop keeps the context builders together after the field functions. They take no
    // record, even for types that have one.
    for (const FieldPlan& field : type.fields) {
      out += Wrapped("  ",
                     fmt::format("FieldContextResult fieldContext_{}_{}(", type.name, field.name),
                     {"const Context& ctx", "const CollectedField& field"}, ") const;");
    }
  }
  out += "\n  // Output marshalers.\n";
  // The two flags are independent, so a type may have either marshaler, both or none. The object
  // form takes a pointer, which can be null; the list form names the type's list alias, so a type
  // with list_marshaler set needs a list_alias too.
  for (const TypePlan& type : plan_.types) {
    if (type.object_marshaler) {
      out += Wrapped(
          "  ", fmt::format("const Marshaled* marshalO{}(", type.name),
          {"const Context& ctx", "const Selections& sel", fmt::format("const {}* v", type.name)},
          ") const;");
    }
    if (type.list_marshaler) {
      out += Wrapped("  ", fmt::format("const Marshaled* marshalN{}List(", type.name),
                     {"const Context& ctx", "const Selections& sel",
                      fmt::format("const {}& v", type.list_alias)},
                     ") const;");
    }
  }
  for (const OutputScalar& scalar : plan_.output_scalars) {
    out += Wrapped(
        "  ", fmt::format("const Marshaled* {}(", scalar.Marshaler()),
        {"const Context& ctx", "const Selections& sel", fmt::format("{} v", scalar.ValueType())},
        ") const;");
  }
  out += ValueDeclarations();
  out += "};\n\n" + NamespaceClose();
  return out;
}

// Writes a small header that only forward-declares executionContext. That is enough because the
// functions take it by pointer or reference, and their users need not include the large class. The
// named booleans stand for flags that would otherwise be bare true and false in the generated
// calls.
std::string Emitter::LookupsHeader() const {
  std::string out(kMarker);
  out +=
      "\n#pragma once\n\n"
      "// The points that the generated functions fill in, named, the child-field\n"
      "// lookups and the complexity estimates of the schema's object types.\n\n"
      "#include <cstdint>\n#include <string_view>\n\n";
  out +=
      Includes({"gql/execution/arguments.h", "runtime/context.h", "runtime/executable_schema.h"});
  out += "\n" + NamespaceOpen();
  out +=
      "\nclass executionContext;\n\n"
      "// Whether a null answer of the field makes its object null.\n"
      "inline constexpr bool kNonNull = true;\n"
      "inline constexpr bool kNullable = false;\n"
      "// The is-method flag: a computed value or a stored attribute.\n"
      "inline constexpr bool kMethod = true;\n"
      "inline constexpr bool kAttribute = false;\n"
      "// The is-resolver flag: the value comes from the application's resolvers.\n"
      "inline constexpr bool kResolver = true;\n"
      "inline constexpr bool kNotResolver = false;\n\n"
      "// The child-field lookups of fields typed with these object types.\n";
  for (const TypePlan& type : plan_.types) {
    // Lookups serve fields typed with an object. A root type gets one only when the plan sets its
    // lookup flag, while every other type has one regardless.
    if (type.root && !type.lookup) continue;
    out += fmt::format("runtime::ChildLookup {}Lookup(const executionContext* ec);\n", type.name);
  }
  // A field can also be typed with an interface or a union, so these need a lookup of the same
  // form.
  for (const AbstractPlan& abstract : plan_.abstracts) {
    out +=
        fmt::format("runtime::ChildLookup {}Lookup(const executionContext* ec);\n", abstract.name);
  }
  out += "\n// The complexity estimate of a field of each object type.\n";
  // Root types are included here, since their fields have a complexity as well.
  for (const TypePlan& type : plan_.types) {
    out += Wrapped("", fmt::format("runtime::ComplexityEstimate {}FieldComplexity(", type.name),
                   {"const executionContext& ec", "std::string_view field_name",
                    "int64_t child_complexity", "const gql::RawArgs& raw_args"},
                   ");");
  }
  out += "\n" + NamespaceClose();
  return out;
}

}  // namespace orv::gen
