// What orv-gen writes for the input side: the records of input objects, the
// decoders of input objects, enums and custom scalars (inputs.h, inputs.cpp),
// the resolver methods of fields with typed arguments and their field code,
// and the mutation root.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "cmd/orv-gen/emit.h"
#include "cmd/orv-gen/names.h"

namespace orv::gen {
namespace {

// The parameter of an argument, its type written in full after `qualifier`
// when `names` has some names to qualify.
ResolverMethod::Parameter ParameterOf(const ArgumentPlan& argument,
                                      const std::set<std::string, std::less<>>& names,
                                      std::string_view qualifier) {
  const std::string type = QualifyNames(argument.type.cpp_type, names, qualifier);
  // The written type is const T& when the plan passes the argument by reference and plain T
  // otherwise, with T already qualified by the line above.
  return {argument.type.by_reference ? fmt::format("const {}&", type) : type, argument.parameter};
}

}  // namespace

// Writes one struct per input object, in the plan's order. The nullability of a field decides its
// member: non-null gives the bare type, nullable gives runtime::Omittable around it, which can
// tell a field left out from one given as null.
std::string Emitter::InputRecords() const {
  std::string out;
  // With two or more records, one may name another that is defined further down, so all of them
  // are declared first. A lone record can only name itself, and its name is already in scope
  // inside its own body.
  if (plan_.input_objects.size() > 1) {
    for (const InputObjectPlan& input : plan_.input_objects) {
      out += fmt::format("struct {};\n", input.name);
    }
    out += "\n";
  }
  const std::set<std::string, std::less<>>& names = names_;
  // The leading :: makes lookup start at the global scope, so a member of the same name can't hide
  // the type.
  const std::string qualifier = fmt::format("::{}::", options_.name_space);
  for (const InputObjectPlan& input : plan_.input_objects) {
    out += fmt::format(
        "// The input object {}: a field that is not non-null may be left out or\n"
        "// given as null.\nstruct {} {{\n",
        input.name, input.name);
    // A member named like a type: the record's types are written in full.
    const bool clash = std::ranges::any_of(
        input.fields, [&](const InputFieldPlan& field) { return names.contains(field.member); });
    for (const InputFieldPlan& field : input.fields) {
      // One clashing member switches the whole record, because a member's name hides the type's
      // for the other members as well. With the name space api, a member Color of type Color is
      // written as "::api::Color Color{};".
      const std::string type = clash ? QualifyNames(field.type.inner_cpp_type, names, qualifier)
                                     : field.type.inner_cpp_type;
      if (field.type.non_null) {
        // Values start value-initialised; a list needs no initialiser, which
        // would make some compilers want its element's type complete here.
        const std::string_view initial = type.starts_with("std::vector<") ? "" : "{}";
        out += fmt::format("  {} {}{};\n", type, field.member, initial);
      } else {
        out += fmt::format("  runtime::Omittable<{}> {};\n", type, field.member);
      }
    }
    out += "};\n\n";
  }
  return out;
}

// The order of the parts matters to the generated header: the decoder structs come first, and the
// aliases that are built from them follow, since C++ needs a name declared before it is used.
std::string Emitter::InputsHeader() const {
  std::string out(kMarker);
  out +=
      "\n#pragma once\n\n"
      "// The decoders of the schema's enums, input objects and custom scalars, which\n"
      "// the decoders of runtime/inputs.h compose into those of arguments.\n\n";
  out += Includes(
      {Include("model.h"), "gql/execution/raw_value.h", "runtime/context.h", "runtime/inputs.h"});
  out += "\n" + NamespaceOpen();
  // Appends to out, so the structs appear in the order of the calls below. The struct is named
  // after the schema's type, while Type and the result of Decode use the C++ type. The two differ
  // only for custom scalars, which pass their cpp_type.
  auto decoder = [&](std::string_view name, std::string_view type) {
    out += fmt::format("\nstruct {}Decoder {{\n  using Type = {};\n", name, type);
    out += Wrapped("  ", fmt::format("static runtime::Fallible<{}> Decode(", type),
                   {"const runtime::Context& ctx", "const gql::RawValue& v"}, ");");
    out += "};\n";
  };
  for (const EnumPlan& plan : plan_.enums) decoder(plan.name, plan.name);
  for (const InputObjectPlan& plan : plan_.input_objects) decoder(plan.name, plan.name);
  for (const CustomScalarPlan& plan : plan_.custom_scalars) decoder(plan.name, plan.cpp_type);
  // InputsSources defines this function under the same condition. The two tests must stay alike,
  // or the header would declare a function that has no definition.
  if (!plan_.custom_scalars.empty()) {
    out +=
        "\n// Reads a variable's value for the custom scalar named `scalar` with its\n"
        "// codec: the codec's refusal, or none.\n";
    out += Wrapped("", "std::optional<std::string> CheckCustomScalar(",
                   {"std::string_view scalar", "const gql::RawValue& value"}, ");");
  }
  if (!plan_.decoders.empty()) {
    out +=
        "\n// The decoders of the argument and input field types: N non-null, O\n"
        "// nullable, L a list, then the named type.\n";
  }
  // The aliases keep the order of plan_.decoders, so a definition that names another alias needs
  // that one to come earlier there.
  for (const auto& [name, definition] : plan_.decoders) {
    out += Assignment("", "using " + name, definition);
  }
  out += "\n" + NamespaceClose();
  return out;
}

// Writes the definitions of what InputsHeader declares. Text gathers in out, and close() turns it
// into a file whenever the next decoder finds the current one full, so a decoder is not split and
// a file may run past the limit by the length of its last one.
void Emitter::InputsSources(Files& files) const {
  std::string file_head(kMarker);
  file_head += "\n" + Includes({Include("inputs.h")});
  file_head += "\n#include <string_view>\n\n" + NamespaceOpen();
  std::string out;
  int index = 1;
  // Wraps the gathered text as a complete source file and starts the next one empty. The first
  // file is inputs.cpp and the second inputs_2.cpp, so the index must go up only after the name is
  // made.
  auto close = [&] {
    files[index == 1 ? "inputs.cpp" : fmt::format("inputs_{}.cpp", index)] =
        file_head + out + "\n" + NamespaceClose();
    ++index;
    out.clear();
  };
  // Decoders share a file until it holds about kLinesPerFile lines.
  auto full = [&] { return static_cast<size_t>(std::ranges::count(out, '\n')) >= kLinesPerFile; };
  // Opens a decoder's definition; the caller adds the body and the closing brace. The result and
  // the two parameters must match the declaration that InputsHeader writes for the same type.
  auto head = [&](std::string_view name, std::string_view type) {
    out += "\n" + Wrapped("", fmt::format("runtime::Fallible<{}> {}Decoder::Decode(", type, name),
                          {"const runtime::Context& ctx", "const gql::RawValue& v"}, ") {");
  };
  for (const EnumPlan& plan : plan_.enums) {
    if (full()) close();
    head(plan.name, plan.name);
    // For an enum Color the body becomes: return runtime::DecodeEnum<Color>(ctx, v, "Color",
    // ParseColor);
    out += Wrapped("  ", fmt::format("return runtime::DecodeEnum<{}>(", plan.name),
                   {"ctx", "v", fmt::format("\"{}\"", plan.name), "Parse" + plan.name}, ");");
    out += "}\n";
  }
  for (const InputObjectPlan& plan : plan_.input_objects) {
    // Its defaults' functions and its decoder stay together.
    if (full()) close();
    for (const InputFieldPlan& field : plan.fields) {
      // A field without a default gets no function here and passes nullptr to the reader below, so
      // both places must test default_value in the same way.
      if (field.default_value.empty()) continue;
      out += fmt::format("\n// The default value of {}.{}.\n", plan.name, field.name);
      // The function is static, hence visible only in its own source file, which is why the
      // decoder that takes its address can't move to another one. For a field limit of Page the
      // name is PagelimitDefault.
      out += fmt::format("static gql::RawValue {}{}Default() {{\n", plan.name, field.member);
      out += fmt::format("  return {};\n", field.default_value);
      out += "}\n";
    }
    head(plan.name, plan.name);
    std::vector<std::string> names;
    // These are the field names as the schema spells them; the C++ member may be spelled
    // differently and is used only as the place to store the value.
    for (const InputFieldPlan& field : plan.fields) names.push_back('"' + field.name + '"');
    out += Wrapped("  ", "static constexpr std::string_view kFields[] = {", names, "};");
    out += fmt::format("  runtime::Fallible<{}> out;\n", plan.name);
    out += Wrapped("  ", "const gql::RawMap* members = runtime::InputObjectMembers(",
                   {"ctx", "v", fmt::format("\"{}\"", plan.name), "kFields", "out.error"}, ");");
    // The reader made next dereferences the pointer, so the generated decoder has to leave first
    // when there are no members. It returns out, whose error was handed to the call above.
    out += "  if (members == nullptr) return out;\n";
    out += "  runtime::InputFieldReader read(ctx, *members, out.error);\n";
    // Each field becomes one call that shares out.error through the reader and stores into its own
    // member of out.value. The generated code has no test between the calls. With a default, a
    // field limit of Page passes "limit", &PagelimitDefault and out.value.limit.
    for (const InputFieldPlan& field : plan.fields) {
      out += Wrapped(
          "  ", fmt::format("read.Field<{}>(", field.type.inner_decoder),
          {fmt::format("\"{}\"", field.name),
           field.default_value.empty() ? "nullptr"
                                       : fmt::format("&{}{}Default", plan.name, field.member),
           "out.value." + field.member},
          ");");
    }
    out += "  return out;\n}\n";
  }
  for (const CustomScalarPlan& plan : plan_.custom_scalars) {
    if (full()) close();
    head(plan.name, plan.cpp_type);
    out += Wrapped("  ", fmt::format("return runtime::DecodeCustom<{}>(", plan.cpp_type),
                   {"ctx", "v", Qualify(plan.parse)}, ");");
    out += "}\n";
  }
  // Written once, after the decoders and without a test for a full file, so it lands in the last
  // file. The generated function compares the names one by one, and a name that matches none gives
  // std::nullopt, the same answer as a value the codec accepts.
  if (!plan_.custom_scalars.empty()) {
    out += "\n" + Wrapped("", "std::optional<std::string> CheckCustomScalar(",
                          {"std::string_view scalar", "const gql::RawValue& value"}, ") {");
    for (const CustomScalarPlan& plan : plan_.custom_scalars) {
      out += fmt::format("  if (scalar == \"{}\") return runtime::Refusal({}(value));\n", plan.name,
                         Qualify(plan.parse));
    }
    out += "  return std::nullopt;\n}\n";
  }
  // Writes what is left since the last split. It runs unconditionally, so inputs.cpp exists even
  // when the plan has no decoders.
  close();
}

// The C++ type a resolver method returns. The cases are tried in order: value, object, custom
// scalar, then built-in scalar, where Boolean becomes bool and any other becomes std::string. A
// nullable Boolean thus gives std::optional<bool>.
std::string Emitter::TypedResultType(const FieldPlan& field) const {
  if (!field.value.empty()) {
    return ValueType(plan_, field.value, fmt::format("::{}::", options_.name_space));
  }
  if (!field.object.empty()) {
    // non_null plays no part here: a unique_ptr can already be null, so it needs no std::optional
    // around it.
    return fmt::format("std::unique_ptr<::{}::{}>", options_.name_space, field.object);
  }
  std::string value = !field.custom.empty()
                          ? FindCustom(plan_, field.custom).cpp_type
                          : std::string(field.scalar == "Boolean" ? "bool" : "std::string");
  return field.non_null ? value : fmt::format("std::optional<{}>", value);
}

// Describes the resolver method that the code from TypedResolvedField calls. The parameters must
// keep the order of that call: the context, the parent object unless the type is a root, then the
// arguments in the schema's order.
ResolverMethod Emitter::TypedResolverMethod(const TypePlan& type, const FieldPlan& field) const {
  // A field with a value counts as a value even if object is set too, the same precedence as in
  // TypedResultType. The flag changes only the wording of the comment.
  const bool record = field.value.empty() && !field.object.empty();
  ResolverMethod method;
  method.comment = fmt::format("{}.{}: the {} or an error.", type.name, field.name,
                               record ? "record (a copy the caller owns)" : "value");
  method.result = TypedResultType(field);
  method.name = field.member;
  std::vector<ResolverMethod::Parameter>& params = method.params;
  params.push_back({"const Context&", "ctx"});
  if (!type.root) {
    // The parent's type is written in full whether or not there is a clash; only the argument
    // types depend on the test below.
    params.push_back({fmt::format("const ::{}::{}&", options_.name_space, type.name), "obj"});
  }
  // A method named like a type: the parameters' types are written in full.
  const std::set<std::string, std::less<>>& names = names_;
  // All fields of the type are looked at, not just this one, because the methods belong to one
  // resolver and a name taken by one method hides the type for its siblings. Only resolved fields
  // count.
  const bool clash = std::ranges::any_of(type.fields, [&](const FieldPlan& other) {
    return other.shape == FieldPlan::Shape::kResolved && names.contains(other.member);
  });
  for (const ArgumentPlan& argument : field.arguments) {
    params.push_back(ParameterOf(argument, clash ? names : std::set<std::string, std::less<>>{},
                                 fmt::format("::{}::", options_.name_space)));
  }
  return method;
}

// Writes the two functions of a field whose value is the query root: its field context and its
// field function. No resolver is called. The first lambda just reports success, and the second
// runs the selections through the object's own function, such as _Query(c, sel).
std::string Emitter::RootValueField(const TypePlan& type, const FieldPlan& field) const {
  std::string out =
      "\n" + Wrapped("",
                     fmt::format("FieldContextResult executionContext::fieldContext_{}_{}(",
                                 type.name, field.name),
                     {"const Context&", "const CollectedField& field"}, ") const {");
  out += Wrapped("  ", "return runtime::MakeBuilt(",
                 {fmt::format("\"{}\"", type.name), "field", "kAttribute", "kNotResolver",
                  fmt::format("{}Lookup(this)", field.object)},
                 ");");
  out += "}\n\n";
  out += FieldFunctionHead(type, field, false);
  out += "  // The value is the query root itself.\n  return runtime::BuiltField(\n";
  out += Wrapped("      ", "*this, ctx, field, ",
                 {fmt::format("fieldContext_{}_{}(ctx, field)", type.name, field.name),
                  field.non_null ? "kNonNull" : "kNullable"},
                 ",");
  out += "      [](const FieldContext&) { return true; },\n";
  out += Lambda("      ", "[this](const Context& c, const Selections& sel, bool)",
                fmt::format("return _{}(c, sel);", field.object), ");");
  out += "}\n";
  return out;
}

// Writes the field function of a resolved field as a call of runtime::RunField with two lambdas.
// The first decodes the arguments and calls the resolver, the second marshals the value. Value is
// the type that passes between them, so value_type, the resolver's wrapping and the marshaler must
// agree.
std::string Emitter::TypedResolvedField(const TypePlan& type, const FieldPlan& field) const {
  if (field.root_value) return RootValueField(type, field);
  const bool valued = !field.value.empty();
  const std::string lookup = valued ? ValueChildLookup(field)
                             : !field.object.empty()
                                 ? fmt::format("{}Lookup(this)", field.object)
                                 : fmt::format("runtime::ChildLookup::Leaf(\"{}\")",
                                               field.custom.empty() ? field.scalar : field.custom);
  std::string out = ResolvedFieldHeads(type, field, lookup);
  // A custom scalar is turned into text by its codec before it becomes a Value. Its Value is
  // therefore a string, optional when the field is nullable, and not the cpp_type that
  // TypedResultType gives for the method.
  const bool written = !field.custom.empty();
  const std::string value_type =
      valued    ? TypeName(plan_, field.value)
      : written ? (field.non_null ? "std::string" : "std::optional<std::string>")
                : TypedResultType(field);
  out += Assignment("  ", "using Value", value_type);
  out += "  return runtime::RunField<Value>(\n";
  out += Wrapped("      ", "ctx, ",
                 {fmt::format("fieldContext_{}_{}(ctx, field)", type.name, field.name),
                  field.non_null ? "kNonNull" : "kNullable"},
                 ",");
  // Only the argument decoding reads self, so without arguments the parameter is left unnamed and
  // the generated code has no unused parameter.
  out += fmt::format("      [&](const Context& c, const FieldContext&{}) -> Resolved<Value> {{\n",
                     field.arguments.empty() ? "" : " self");
  std::vector<std::string> call_args = {"c"};
  if (!type.root) call_args.push_back("obj");
  for (size_t i = 0; i < field.arguments.size(); ++i) {
    const ArgumentPlan& argument = field.arguments[i];
    // Named by position: the argument names are the schema's, so they may be
    // anything the lambda already uses.
    out += fmt::format("        // {}: {}\n", argument.name, argument.type.type_text);
    out +=
        Wrapped("        ",
                fmt::format("auto arg{} = runtime::ArgumentValue<{}>(", i, argument.type.decoder),
                {"c", "self.args", fmt::format("\"{}\"", argument.name),
                 argument.type.non_null ? "true" : "false"},
                ");");
    // An argument that fails ends the lambda at once: later arguments are not decoded and the
    // resolver is not called. In the format string {0} is the index and doubled braces give single
    // ones, so index 0 tests arg0.error.
    out += fmt::format(
        "        if (arg{0}.error) return {{std::nullopt, std::move(arg{0}.error)}};\n", i);
    // Each argN is used once more only here, so its value can be moved into the call.
    call_args.push_back(fmt::format("std::move(arg{}.value)", i));
  }
  out += Assignment("        ", fmt::format("const {}Resolver& resolver", type.name),
                    fmt::format("executable_schema->resolvers->{}()", type.name));
  out +=
      Wrapped("        ", fmt::format("auto found = resolver.{}(", field.member), call_args, ");");
  // WrittenOf also takes the codec's write function, which makes the text that Value holds for a
  // custom scalar; other results go on as the resolver gave them.
  if (!field.custom.empty()) {
    out += Wrapped("        ", "return runtime::WrittenOf(",
                   {"std::move(found)", Qualify(FindCustom(plan_, field.custom).write)}, ");");
  } else {
    out += "        return runtime::ResolvedOf(std::move(found));\n";
  }
  out += "      },\n";
  std::string marshal;
  if (valued) {
    marshal = fmt::format("return {}(c, field.selections, value);", MarshalerName(field.value));
  } else if (!field.object.empty()) {
    // The marshaler gets a plain pointer while value keeps the ownership. The marshalO form serves
    // non-null fields too; their nullability is given to RunField as kNonNull.
    marshal = fmt::format("return marshalO{}(c, field.selections, value.get());", field.object);
  } else {
    // A custom scalar is text by now, so it is marshaled as String. A non-null field passes the
    // value itself, a nullable one the address of its std::optional.
    const OutputScalar scalar{written ? "String" : field.scalar, field.non_null};
    marshal = fmt::format("return {}(c, field.selections, {});", scalar.Marshaler(),
                          field.non_null ? "value" : "&value");
  }
  out += Lambda("      ", "[&](const Context& c, const Value& value)", marshal, ");");
  out += "}\n";
  return out;
}

}  // namespace orv::gen
