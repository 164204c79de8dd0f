// What orv-gen writes for the output types beyond records and texts: enums,
// interfaces and unions in the model, and the value marshalers (values.cpp)
// of Int, Float, enum, abstract, non-null object and list values.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "cmd/orv-gen/emit.h"
#include "cmd/orv-gen/names.h"

namespace orv::gen {
namespace {

using Kind = ValuePlan::Kind;

// The innermost value of a list value.
const ValuePlan& Named(const Plan& plan, std::string_view code) {
  // Follows the item codes down until the value is no longer a list, so a list of lists of Int
  // ends at the plan of Int. The chain of items has to end in a value that is not a list, or the
  // loop would not stop.
  const ValuePlan* value = &FindValue(plan, code);
  while (value->kind == Kind::kList) value = &FindValue(plan, value->item);
  return *value;
}

// How many lists a list value nests.
size_t Depth(const Plan& plan, const ValuePlan& value) {
  // A leaf counts 0 and a list one more than its element, so a list of lists of Int is 2.
  // ValueDeclarations sorts the list aliases by this number.
  return value.kind == Kind::kList ? 1 + Depth(plan, FindValue(plan, value.item)) : 0;
}

// The body of a leaf's value marshaler, for the value `v`.
std::string LeafBody(const Plan& plan, const ValuePlan& value) {
  // The result is only the statements: ValuesSources writes the signature before them and the
  // closing brace after them.
  std::string out;
  std::string_view v = "v";
  // A nullable scalar, custom scalar or enum is tested once here and named *v from then on, so the
  // cases below serve nullable and non-null values alike. Object values are left out because their
  // own case tests the pointer.
  if (!value.non_null && value.kind != Kind::kObject && value.kind != Kind::kAbstract) {
    out = "  if (!v.has_value()) return runtime::Null();\n";
    v = "*v";
  }
  switch (value.kind) {
    case Kind::kScalar:
      // MarshalBool takes no context. That is why ValuesSources leaves the context parameter
      // unnamed for Boolean; if this call ever needs ctx, uses_ctx there has to change with it.
      if (value.named == "Boolean")
        return out + fmt::format("  return runtime::MarshalBool({});\n", v);
      if (value.named == "Int")
        return out + fmt::format("  return runtime::MarshalInt(ctx, {});\n", v);
      if (value.named == "Float") {
        return out + fmt::format("  return runtime::MarshalFloat(ctx, {});\n", v);
      }
      // Every built-in scalar other than the three above ends here and is written as a string,
      // with the context's arena.
      return out + fmt::format("  return runtime::MarshalString(*ctx.arena, {});\n", v);
    case Kind::kCustom:
      // The codec's write function runs first and MarshalWritten gets its result. Qualify puts ::
      // before the function's name so that it is looked up from the global namespace, and not
      // first in the namespace of the generated code.
      return out + Wrapped("  ", "return runtime::MarshalWritten(",
                           {"ctx",
                            fmt::format("{}({})", Qualify(FindCustom(plan, value.named).write), v)},
                           ");");
    case Kind::kEnum:
      // The enumerator's number is passed along with the table k<Enum>Names, which ValuesSources
      // writes in the order of the enum's values. The third enumerator is 2 and its text is the
      // table's third entry, so enumerators and values must keep one order.
      return out + Wrapped("  ", "return runtime::MarshalEnum(",
                           {"ctx", fmt::format("\"{}\"", value.named),
                            fmt::format("static_cast<size_t>({})", v),
                            fmt::format("k{}Names", value.named)},
                           ");");
    case Kind::kObject:
      // An absent object is a null pointer: a nullable type writes plain null for it, a non-null
      // one goes through NullInNonNull(ctx). A record is passed on with sel to the object type's
      // own method, so this body needs both ctx and sel named.
      return fmt::format(
          "  if (v == nullptr) return runtime::{};\n"
          "  return _{}(ctx, sel, *v);\n",
          value.non_null ? "NullInNonNull(ctx)" : "Null()", value.named);
    // ValuesSources writes the bodies of these two kinds itself and moves on before it would call
    // LeafBody.
    case Kind::kAbstract:
    case Kind::kList:
      break;
  }
  return out;
}

}  // namespace

// How the execution context names the C++ type of a value: a list by an
// alias of its own (Value<code>, over its element's), so that no type grows
// past a line.
std::string TypeName(const Plan& plan, std::string_view code) {
  // For a list this is the alias that ValueDeclarations declares in the context, so the name is
  // usable only where those aliases are in scope.
  const ValuePlan& value = FindValue(plan, code);
  if (value.kind == Kind::kList) return fmt::format("Value{}", code);
  return ValueType(plan, code);
}

// The name depends on the value's code alone, so fields with the same type reference share one
// marshaler. Declarations, definitions and calls all take the name from here, which keeps them in
// agreement.
std::string MarshalerName(std::string_view code) {
  return fmt::format("marshalValue{}", code);
}

// Returns declarations for the model: first the enums, then one class for each interface or union.
// The two functions declared for an enum are defined by the text that ModelEnumFunctions returns.
std::string Emitter::ModelOutputTypes() const {
  std::string out;
  for (const EnumPlan& e : plan_.enums) {
    out += fmt::format("// The enum {}, its enumerators in the schema's order.\n", e.name);
    out += fmt::format("enum class {} {{\n", e.name);
    // The enumerators get no explicit numbers, so C++ counts them from 0 in this order. The
    // marshalers cast an enumerator to size_t and rely on that count.
    for (const std::string& enumerator : e.enumerators) out += fmt::format("  {},\n", enumerator);
    out += "};\n";
    out += fmt::format(
        "// The value's name in the schema; empty for a value that is none of\n"
        "// the enumerators.\n"
        "std::string_view {0}Name({0} value);\n"
        "// The enumerator of a name in the schema, if it is one.\n"
        "std::optional<{0}> Parse{0}(std::string_view name);\n\n",
        e.name);
  }
  for (const AbstractPlan& abstract : plan_.abstracts) {
    std::vector<std::string> numbers;
    for (const std::string& object : abstract.objects) {
      // object_numbers_ must already hold every object type that an interface or union names,
      // since at() does not add a missing one. The numbers have to equal the kObjectType constants
      // of the records, because the generated constructor looks T::kObjectType up among them.
      numbers.push_back(std::to_string(object_numbers_.at(object)));
    }
    out += fmt::format(
        "// The {0} {1}: a record of one of its object types, or none, the null\n"
        "// value.\n"
        "class {1} final : public runtime::AnyRecord {{\n"
        " public:\n"
        "  // The kObjectType of each of them.\n",
        abstract.kind, abstract.name);
    out += Wrapped("  ", "static constexpr uint32_t kObjectTypes[] = {", numbers, "};");
    // The enable_if takes the constructor away for a record type that is not in kObjectTypes, so
    // giving a wrong record fails at compile time. The constructor is not explicit, which lets a
    // shared_ptr to a record convert by itself. Record and kObjectType are stored together, and
    // the marshaler's switch depends on that pair. Doubled braces are fmt's way to write one
    // brace.
    out += fmt::format(
        "\n"
        "  {0}() = default;\n"
        "  // A record of one of the object types; a null one is the null value.\n"
        "  template <class T, std::enable_if_t<Among(kObjectTypes, T::kObjectType), int> = 0>\n"
        "  {0}(std::shared_ptr<T> record)  // NOLINT(google-explicit-constructor)\n"
        "      : AnyRecord(std::move(record), T::kObjectType) {{}}\n"
        "}};\n\n",
        abstract.name);
  }
  return out;
}

// Returns overloads of AppendValue in an unnamed namespace, the plain types first and the wrappers
// after them. The wrappers call AppendValue again for what they hold, so a nested list is printed
// by overload resolution, level by level.
std::string Emitter::ModelValueFormat() const {
  std::string out =
      "namespace {\n\n"
      "[[maybe_unused]] void AppendValue(std::string& out, const std::string& value) {\n"
      "  out.append(value);\n"
      "}\n"
      "[[maybe_unused]] void AppendValue(std::string& out, bool value) {\n"
      "  out.append(value ? \"true\" : \"false\");\n"
      "}\n"
      "[[maybe_unused]] void AppendValue(std::string& out, int32_t value) {\n"
      "  fmt::format_to(std::back_inserter(out), \"{}\", value);\n"
      "}\n"
      "[[maybe_unused]] void AppendValue(std::string& out, double value) {\n"
      "  fmt::format_to(std::back_inserter(out), \"{}\", value);\n"
      "}\n";
  // A custom scalar of a C++ type of its own prints as its codec writes it.
  std::set<std::string_view> printed = {"std::string", "bool", "int32_t", "double"};
  for (const CustomScalarPlan& scalar : plan_.custom_scalars) {
    // The set begins with the four types that already have an overload, so a custom scalar of type
    // std::string adds none. Two custom scalars with the same C++ type share the overload of the
    // first, since a second function with the same signature would not compile.
    if (!printed.insert(scalar.cpp_type).second) continue;
    // A value that its codec cannot write prints as <invalid>, so one bad member does not stop the
    // text of the whole record.
    out += fmt::format(
        "[[maybe_unused]] void AppendValue(std::string& out, const {}& value) {{\n"
        "  support::Result<std::string> text = {}(value);\n"
        "  out.append(text.error ? \"<invalid>\" : text.value);\n"
        "}}\n",
        scalar.cpp_type, Qualify(scalar.write));
  }
  for (const EnumPlan& e : plan_.enums) {
    // An enum prints by its name in the schema. A number outside the enumerators has an empty name
    // and adds nothing.
    out += fmt::format(
        "[[maybe_unused]] void AppendValue(std::string& out, {0} value) {{\n"
        "  out.append({0}Name(value));\n"
        "}}\n",
        e.name);
  }
  // A reference prints as the record's address, without following it, so records that refer to
  // each other cannot send the printing round in circles. The parameter matches only a pointer to
  // const.
  out +=
      "template <class T>\n"
      "void AppendValue(std::string& out, const std::shared_ptr<const T>& value) {\n"
      "  if (value) {\n"
      "    fmt::format_to(std::back_inserter(out), \"0x{:x}\",\n"
      "                   reinterpret_cast<std::uintptr_t>(value.get()));\n"
      "  } else {\n"
      "    out.append(\"<nil>\");\n"
      "  }\n"
      "}\n";
  // Values of interfaces and unions: the record's address, as a reference's.
  if (!plan_.abstracts.empty()) {
    // One overload serves all interfaces and unions, because each of their classes derives from
    // AnyRecord and converts to a reference to it.
    out +=
        "[[maybe_unused]] void AppendValue(std::string& out, const runtime::AnyRecord& value) {\n"
        "  if (value) {\n"
        "    fmt::format_to(std::back_inserter(out), \"0x{:x}\",\n"
        "                   reinterpret_cast<std::uintptr_t>(value.Record()));\n"
        "  } else {\n"
        "    out.append(\"<nil>\");\n"
        "  }\n"
        "}\n";
  }
  // The vector overload is declared before the optional ones that call it. For a type such as
  // std::vector<std::string> argument-dependent lookup searches only std, so the call finds just
  // the overloads declared ahead of the template. For an optional list the more specialized
  // overload wins over the general one, giving [] and not <nil>.
  out +=
      "template <class T>\n"
      "void AppendValue(std::string& out, const std::vector<T>& values);\n"
      "template <class T>\n"
      "void AppendValue(std::string& out, const std::optional<T>& value) {\n"
      "  if (value) {\n"
      "    AppendValue(out, *value);\n"
      "  } else {\n"
      "    out.append(\"<nil>\");\n"
      "  }\n"
      "}\n"
      "// An absent list prints as [].\n"
      "template <class T>\n"
      "void AppendValue(std::string& out, const std::optional<std::vector<T>>& values) {\n"
      "  if (values) {\n"
      "    AppendValue(out, *values);\n"
      "  } else {\n"
      "    out.append(\"[]\");\n"
      "  }\n"
      "}\n"
      "template <class T>\n"
      "void AppendValue(std::string& out, const std::vector<T>& values) {\n"
      "  out.push_back('[');\n"
      "  bool first = true;\n"
      "  for (const auto& value : values) {\n"
      "    if (!first) out.push_back(' ');\n"
      "    first = false;\n"
      "    AppendValue(out, value);\n"
      "  }\n"
      "  out.push_back(']');\n"
      "}\n\n"
      "}  // namespace\n";
  return out;
}

// Returns one text for each enum, with its Name and Parse functions together. Enumerators and
// values are read side by side by index: the enumerator is the C++ identifier, the value the name
// in the schema, and both lists need the same length and order.
std::vector<std::string> Emitter::ModelEnumFunctions() const {
  std::vector<std::string> functions;
  for (const EnumPlan& e : plan_.enums) {
    std::string out;
    out += fmt::format(
        "\nstd::string_view {0}Name({0} value) {{\n"
        "  switch (value) {{\n",
        e.name);
    for (size_t i = 0; i < e.values.size(); ++i) {
      out += fmt::format("    case {}::{}:\n      return \"{}\";\n", e.name, e.enumerators[i],
                         e.values[i]);
    }
    // The generated switch has no default. A number cast to the enum that matches no case falls
    // out of it and gets the empty name that the declaration promises.
    out += fmt::format(
        "  }}\n"
        "  return {{}};\n"
        "}}\n\n"
        "std::optional<{0}> Parse{0}(std::string_view name) {{\n",
        e.name);
    // The names are compared exactly, with case, one after another; a name that matches none gives
    // nullopt.
    for (size_t i = 0; i < e.values.size(); ++i) {
      out += fmt::format("  if (name == \"{}\") return {}::{};\n", e.values[i], e.name,
                         e.enumerators[i]);
    }
    out += "  return std::nullopt;\n}\n";
    functions.push_back(std::move(out));
  }
  return functions;
}

std::string Emitter::ValueDeclarations() const {
  if (plan_.values.empty()) return "";
  std::string out;
  std::vector<const ValuePlan*> lists;
  for (const ValuePlan& value : plan_.values) {
    // The pointers refer into plan_.values, so the lists can be sorted without copying plans or
    // changing the order of the plan itself.
    if (value.kind == Kind::kList) lists.push_back(&value);
  }
  // An element's alias comes before its list's.
  std::ranges::stable_sort(lists, {}, [&](const ValuePlan* value) { return Depth(plan_, *value); });
  if (!lists.empty()) out += "\n  // The C++ types of the list values.\n";
  for (const ValuePlan* value : lists) {
    const std::string item = TypeName(plan_, value->item);
    // A nullable list is an optional around the vector, a non-null one the bare vector; the
    // has_value() test in ValuesSources depends on this. When the element is itself a list, `item`
    // is its alias, which the sort has put on an earlier line.
    out += Assignment("  ", fmt::format("using {}", TypeName(plan_, value->code)),
                      value->non_null ? fmt::format("std::vector<{}>", item)
                                      : fmt::format("std::optional<std::vector<{}>>", item));
  }
  out += "\n  // Value marshalers (values.cpp).\n";
  for (const ValuePlan& value : plan_.values) {
    // Context and Selections have to name the same types as runtime::Context and
    // gql::MergedSelections in the definitions of ValuesSources, or the definitions would match no
    // declaration.
    out += Wrapped("  ", fmt::format("const Marshaled* {}(", MarshalerName(value.code)),
                   {"const Context& ctx", "const Selections& sel",
                    fmt::format("const {}& v", TypeName(plan_, value.code))},
                   ") const;");
  }
  return out;
}

void Emitter::ValuesSources(Files& files) const {
  // The marker has to stay at the very start of the text: WriteFiles in main.cpp knows a generated
  // file by it when it removes those that are no longer written.
  std::string head(kMarker);
  head +=
      "\n// The value marshalers of the schema's output types: one per type\n"
      "// reference, a list's calling its element's.\n\n"
      "#include <cstddef>\n#include <cstdint>\n\n";
  head += Includes({Include("execution_context.h"), Include("lookups.h"), "runtime/values.h"});
  head += "\n" + NamespaceOpen();
  // The JSON names of the enums that a file's marshalers write.
  auto tables = [&](const std::set<std::string_view>& used) {
    std::string out;
    for (const EnumPlan& e : plan_.enums) {
      // A file gets only the tables that its own marshalers use. They stand in an unnamed
      // namespace, so two files may each hold a table of the same name without a clash when
      // linking.
      if (!used.contains(e.name)) continue;
      if (out.empty())
        out = "namespace {\n\n// The JSON names of the enums' values, by enumerator.\n";
      out += fmt::format("constexpr runtime::JsonText k{}Names[] = {{\n", e.name);
      for (const std::string& name : e.values) {
        // The entry carries its JSON quotes with it: the value RED is written as
        // runtime::JsonText("\"RED\""), a text of five characters. GraphQL names consist of
        // letters, digits and underscores, so nothing in them needs escaping.
        out += fmt::format("    runtime::JsonText(\"\\\"{}\\\"\"),\n", name);
      }
      out += "};\n";
    }
    return out.empty() ? out : out + "\n}  // namespace\n";
  };
  // Marshalers share a file until it holds kLinesPerFile lines.
  std::string body;
  // `used` collects the enums of the current file, and `counted` is the length of the part of
  // `body` whose newlines `lines` already includes. Each marshaler is thus searched for newlines
  // once, not again for every later one.
  std::set<std::string_view> used;
  size_t lines = 0;
  size_t counted = 0;
  int index = 1;
  auto close = [&] {
    // The tables are made only now, when all marshalers of the file are known, yet stand before
    // them in the text. The abstract lookups go into the first file alone, since their Lookup
    // functions have external linkage and a second definition would fail to link.
    files[index == 1 ? "values.cpp" : fmt::format("values_{}.cpp", index)] =
        head + (index == 1 ? AbstractLookups() : "") + tables(used) + body + "\n" +
        NamespaceClose();
    ++index;
    // All of this belongs to one file and starts afresh with the next. `counted` is an offset into
    // `body`, so it has to return to 0 when the body is emptied.
    body.clear();
    used.clear();
    lines = 0;
    counted = 0;
  };
  for (const ValuePlan& value : plan_.values) {
    lines += static_cast<size_t>(
        std::count(body.begin() + static_cast<std::ptrdiff_t>(counted), body.end(), '\n'));
    counted = body.size();
    // The test comes before a marshaler is added, so none is split between files, and a file may
    // run past kLinesPerFile by the length of its last one. The lines of the head and the tables
    // are not counted.
    if (lines >= kLinesPerFile) close();
    // This has to follow the possible close(), which clears `used`: the enum's table must go into
    // the file that its marshaler goes into.
    if (value.kind == Kind::kEnum) used.insert(value.named);
    std::string& out = body;
    // A parameter that the body does not use is written without a name, which avoids warnings
    // about unused parameters. A list counts as using sel even when its elements are scalars,
    // since it passes sel to the element's marshaler.
    const bool uses_sel =
        value.kind == Kind::kObject || value.kind == Kind::kAbstract || value.kind == Kind::kList;
    const bool uses_ctx = !(value.kind == Kind::kScalar && value.named == "Boolean");
    out += "\n" +
           Wrapped("",
                   fmt::format("const runtime::Marshaled* executionContext::{}(",
                               MarshalerName(value.code)),
                   {uses_ctx ? "const runtime::Context& ctx" : "const runtime::Context&",
                    uses_sel ? "const gql::MergedSelections& sel" : "const gql::MergedSelections&",
                    fmt::format("const {}& v", TypeName(plan_, value.code))},
                   ") const {");
    if (value.kind == Kind::kList) {
      std::string_view items = "v";
      if (!value.non_null) {
        out += "  if (!v.has_value()) return runtime::Null();\n";
        items = "*v";
      }
      const std::string opening = "  return runtime::MarshalValues(";
      // As wide as the opening, so that the lambda stands under the other arguments.
      const std::string lead(opening.size(), ' ');
      // The tail is a comma and not a closing parenthesis, because the lambda below is the last
      // argument of the same call.
      out += Wrapped("", opening,
                     {"ctx", std::string(items), value.item_non_null ? "true" : "false",
                      value.may_block ? "runtime::Work::kMayBlock" : "runtime::Work::kSmall"},
                     ",");
      out += lead + "[&](const runtime::Context& c, const auto& element) {\n";
      // The element is marshaled with c, the context that MarshalValues hands in, and not with the
      // outer ctx. sel passes through unchanged, so for a list of lists of objects it arrives at
      // the objects as it came in.
      out += lead + fmt::format("  return {}(c, sel, element);\n", MarshalerName(value.item));
      out += lead + "});\n}\n";
      continue;
    }
    if (value.kind == Kind::kAbstract) {
      // The null test comes first because the switch below needs a record to have a type.
      out += fmt::format("  if (!v) return runtime::{};\n",
                         value.non_null ? "NullInNonNull(ctx)" : "Null()");
      out += "  switch (v.Type()) {\n";
      // One case for each object type that the interface or union admits. The cast is right
      // because the constructor written by ModelOutputTypes stores a record together with its own
      // type's kObjectType.
      for (const std::string& object : FindAbstract(plan_, value.named).objects) {
        out += fmt::format("    case {}::kObjectType:\n", object);
        out += Wrapped("      ", fmt::format("return _{}(", object),
                       {"ctx", "sel", fmt::format("*static_cast<const {}*>(v.Record())", object)},
                       ");");
      }
      out += "  }\n  // Not reached: the value admits no other record.\n";
      out += fmt::format("  return runtime::{};\n}}\n",
                         value.non_null ? "NullInNonNull(ctx)" : "Null()");
      continue;
    }
    out += LeafBody(plan_, value) + "}\n";
  }
  // Writes the last file, which is usually not full. It also runs when there are no values, so
  // values.cpp exists in that case too and holds the abstract lookups.
  close();
}

// Each interface or union gets two functions: an unnamed-namespace one that finds the context of a
// child field, and a Lookup function, visible to other files, that joins it with the execution
// context into a ChildLookup.
std::string Emitter::AbstractLookups() const {
  std::string out;
  for (const AbstractPlan& abstract : plan_.abstracts) {
    out += "namespace {\n\n";
    const std::vector<std::string> params = {"const void* owner", "const runtime::Context& ctx",
                                             "const gql::CollectedField& child"};
    if (abstract.kind == "union") {
      out += "// A union has no fields of its own: its children come with fragments.\n";
      out += Wrapped("", fmt::format("runtime::FieldContextResult {}Child(", abstract.name),
                     {"const void*", "const runtime::Context&", "const gql::CollectedField& child"},
                     ") {");
      // The answer is the same for whatever child is asked for, which is why the first two
      // parameters have no names.
      out += fmt::format("  return runtime::NoFieldNamed(\"{}\", child);\n}}\n", abstract.name);
    } else {
      out += fmt::format(
          "// A field of the interface is one of each of its object types: the\n"
          "// first one's context serves, as the interface's.\n");
      out += Wrapped("", fmt::format("runtime::FieldContextResult {}Child(", abstract.name), params,
                     ") {");
      // front() needs at least one object type, so an interface without any must not get this far.
      // The static_cast relies on owner being the execution context that the Lookup function below
      // is given. If User is the first object type of Node, the call is UserLookup(...)(ctx,
      // child).
      out += Assignment("  ", "runtime::FieldContextResult built",
                        fmt::format("{}Lookup(static_cast<const executionContext*>(owner))(ctx, "
                                    "child)",
                                    abstract.objects.front()));
      // The borrowed context names the first object type, so the name is replaced before it is
      // returned.
      out += fmt::format("  built.context.object = \"{}\";\n  return built;\n}}\n", abstract.name);
    }
    out += "\n}  // namespace\n\n";
    out += fmt::format("runtime::ChildLookup {}Lookup(const executionContext* ec) {{\n",
                       abstract.name);
    out += Wrapped("  ", "return runtime::ChildLookup::Object(",
                   {fmt::format("&{}Child", abstract.name), "ec"}, ");");
    out += "}\n\n";
  }
  return out;
}

// Returns a C++ expression, not a lookup. It contains `this`, so it fits only into a member
// function of the execution context. Named takes the lists away first, so a field of type list of
// User gets the same lookup as one of type User.
std::string Emitter::ValueChildLookup(const FieldPlan& field) const {
  const ValuePlan& named = Named(plan_, field.value);
  if (named.kind == Kind::kObject) return fmt::format("{}Lookup(this)", named.named);
  if (named.kind == Kind::kAbstract) return fmt::format("{}Lookup(this)", named.named);
  return fmt::format("runtime::ChildLookup::Leaf(\"{}\")", named.named);
}

// For a field read straight from the record: no resolver is called. StoredFieldCall gets the
// address of the member and a pointer to the marshaler of its type, so ValuesSources must have
// written a marshaler for field.value.
std::string Emitter::ValueField(const TypePlan& type, const FieldPlan& field) const {
  std::string out =
      "\n" +
      Wrapped("", fmt::format("const Marshaled* executionContext::_{}_{}(", type.name, field.name),
              {"const Context& ctx", "const CollectedField& field",
               fmt::format("const {}& obj", type.name)},
              ") const {");
  out += "  // The raw value is the record's own member, not a copy.\n";
  out += StoredFieldCall(type, field, "&obj." + field.member,
                         "&executionContext::" + MarshalerName(field.value));
  out += "}\n";
  return out;
}

// For a field with an argument, answered by a resolver method. The generated RunField call gets
// the field's context, whether null is allowed, a lambda that calls the resolver and a lambda that
// marshals what it found.
std::string Emitter::ResolvedValueField(const TypePlan& type, const FieldPlan& field) const {
  std::string out = ResolvedFieldHeads(type, field, ValueChildLookup(field));
  // The alias is local to the generated function, so both lambdas can say Value however long the
  // real type is.
  out += Assignment("  ", "using Value", TypeName(plan_, field.value));
  out += "  return runtime::RunField<Value>(\n";
  out += Wrapped("      ", "ctx, ",
                 {fmt::format("fieldContext_{}_{}(ctx, field)", type.name, field.name),
                  field.non_null ? "kNonNull" : "kNullable"},
                 ",");
  out += "      [&](const Context& c, const FieldContext& self) {\n";
  // A root type has no record, so its resolver takes only the context and the argument, as in (c,
  // self.args.Text("id")); other types put obj between them. The argument is read from self, the
  // field context that RunField passes in.
  out +=
      Assignment("        ", "support::Result<Value> found",
                 fmt::format("executable_schema->resolvers->{}().{}(c, {}self.args.Text(\"{}\"))",
                             type.name, field.member, type.root ? "" : "obj, ", field.argument));
  out +=
      "        return runtime::ResolvedOf(std::move(found));\n"
      "      },\n";
  out += Lambda("      ", "[&](const Context& c, const Value& value)",
                fmt::format("return {}(c, field.selections, value);", MarshalerName(field.value)),
                ");");
  out += "}\n";
  return out;
}

}  // namespace orv::gen
