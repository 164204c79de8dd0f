// The sources orv-gen writes: the schema-wide part of the executable schema,
// one file of field code per object type, and the CMake list.

#include <algorithm>

#include <fmt/format.h>

#include "cmd/orv-gen/emit.h"
#include "cmd/orv-gen/messages.h"
#include "cmd/orv-gen/names.h"

namespace orv::gen {
namespace {

using Shape = FieldPlan::Shape;

// The using-declarations of a type's file.
constexpr std::string_view kUsings =
    "using runtime::Context;\n"
    "using runtime::Fallible;\n"
    "using runtime::FieldContext;\n"
    "using runtime::FieldContextResult;\n"
    "using runtime::Marshaled;\n"
    "using runtime::Resolved;\n"
    "using EC = executionContext;\n";

// Puts a leading "::" before the name so that generated code looks it up from the global scope,
// not first inside the generated namespace. "texts::Schema" becomes "::texts::Schema"; a name that
// already starts with "::" stays as it is.
std::string Qualified(std::string_view function) {
  return function.starts_with("::") ? std::string(function) : "::" + std::string(function);
}

// Any name other than "ID" falls to UnmarshalString. That fits the decoders ExecSource writes,
// since they return std::string whatever the scalar.
std::string_view UnmarshalFunction(std::string_view scalar) {
  return scalar == "ID" ? "UnmarshalID" : "UnmarshalString";
}

// The body of a scalar's output marshaler.
std::string MarshalBody(const OutputScalar& scalar) {
  // The C++ expression for the plain value, as text pasted into the generated body. For a nullable
  // scalar v points to an optional, so one star reaches the optional and the second its content:
  // "**v".
  std::string_view value = "v";
  std::string out;
  // The null test has to be emitted ahead of the return line, because "**v" reads the optional's
  // content and an empty optional has none.
  if (!scalar.non_null) {
    out = "  if (!v->has_value()) return runtime::Null();\n";
    value = "**v";
  }
  if (!scalar.IsText()) return out + fmt::format("  return runtime::MarshalBool({});\n", value);
  // Passes v itself, so it is emitted only where v is the value and not a pointer to an optional.
  // A nullable ID goes on to the MarshalString line with "**v".
  if (scalar.non_null && scalar.name == "ID") return out + "  return runtime::MarshalID(ctx, v);\n";
  return out + fmt::format("  return runtime::MarshalString(*ctx.arena, {});\n", value);
}

// The field context builder's child-field lookup of a stored field.
std::string ChildLookup(const FieldPlan& field, const std::string& value_lookup) {
  // value_lookup is read for this shape alone; callers may pass an empty string for the others.
  if (field.shape == Shape::kValue) return value_lookup;
  if (field.shape == Shape::kScalar) {
    return fmt::format("runtime::ChildLookup::Leaf(\"{}\")", field.scalar);
  }
  // Objects and lists end here alike: the children looked up below a list are those of its element
  // type. The "this" in the text is the executionContext whose member function the call is pasted
  // into.
  return fmt::format("{}Lookup(this)", field.object);
}

}  // namespace

// Builds the generated files as a map from file name to text. Whether the values, not_implemented
// and inputs files are present depends on the plan and the options, so a consumer can't count on
// those keys.
Files Emitter::Emit() const {
  Files files;
  files["CMakeLists.txt"] = CMakeList();
  files["exec.cpp"] = ExecSource();
  files["exec.h"] = ExecHeader();
  files["execution_context.h"] = ExecutionContextHeader();
  files["lookups.h"] = LookupsHeader();
  ModelSources(files);
  files["model.h"] = ModelHeader();
  files["resolver_root.h"] = ResolverRootHeader();
  // FieldSources picks names that are not yet in the map, so it avoids those of the files added
  // above it but does not see those added below.
  FieldSources(files);
  if (!plan_.values.empty()) ValuesSources(files);
  if (options_.not_implemented) {
    files["not_implemented.h"] = NotImplementedHeader();
    files["not_implemented.cpp"] = NotImplementedSource();
  }
  if (plan_.HasInputs()) {
    files["inputs.h"] = InputsHeader();
    InputsSources(files);
  }
  return files;
}

// The list starts with kCMakeMarker, where the C++ sources start with kMarker.
std::string Emitter::CMakeList() const {
  return fmt::format("{}orv_library({} DEPS orv_runtime {})\n", kCMakeMarker, options_.library,
                     options_.text_library);
}

// Writes the translation unit that loads the schema, constructs the executor, dispatches
// complexity estimates and root operations by type, and defines the scalar decoders and
// marshalers. The unnamed namespace comes first because the functions after it use its constants.
std::string Emitter::ExecSource() const {
  std::string out(kMarker);
  out += "\n" + Includes({Include("exec.h")});
  out += "\n#include <stdexcept>\n#include <utility>\n\n";
  out += Includes({Include("execution_context.h"), Include("lookups.h"), "runtime/scalars.h",
                   options_.text_header});
  out += "\n" + NamespaceOpen();
  out +=
      "namespace {\n\n"
      "// The schema has no input types, so the table of input decoders is empty.\n"
      "struct InputDecoders {};\n"
      "constexpr InputDecoders kInputDecoders;\n\n";
  std::vector<std::string> names;
  // The names become the string literals of kRequiredTypes, which the generated LoadedSchema hands
  // to LoadSchema together with the sources.
  for (const TypePlan& type : plan_.types) names.push_back(fmt::format("\"{}\"", type.name));
  out += Wrapped("", "constexpr std::string_view kRequiredTypes[] = {", names, "};");
  out += "\n}  // namespace\n\n";
  // The emitted list is a function-local static, so it is built on first call and does not depend
  // on the initialization order of globals in other files.
  out +=
      "const std::vector<gql::Source>& Sources() {\n"
      "  static const std::vector<gql::Source> list = {\n";
  // source_names and text_functions are parallel lists: entry i of one belongs to entry i of the
  // other. The loop is bounded by source_names, so text_functions must be at least as long.
  for (size_t i = 0; i < options_.source_names.size(); ++i) {
    out += Wrapped("      ", "{",
                   {fmt::format("\"{}\"", options_.source_names[i]),
                    Qualified(options_.text_functions[i]) + "()", "false"},
                   "},");
  }
  // LoadedSchema keeps the result of one load, a failed one included, and lets a caller read the
  // error without an exception. ParsedSchema turns a null schema into a throw; as the failed
  // result stays in the static, each later call throws the same error instead of loading again.
  out +=
      "  };\n"
      "  return list;\n"
      "}\n\n"
      "const runtime::SchemaLoad& LoadedSchema() {\n"
      "  static const runtime::SchemaLoad load = runtime::LoadSchema(Sources(), kRequiredTypes);\n"
      "  return load;\n"
      "}\n\n"
      "const gql::Schema& ParsedSchema() {\n"
      "  const runtime::SchemaLoad& load = LoadedSchema();\n"
      "  if (load.schema == nullptr) throw std::runtime_error(load.error);\n"
      "  return *load.schema;\n"
      "}\n\n"
      "executableSchema::executableSchema(Config cfg)\n"
      "    : SchemaExecutor(ParsedSchema(), &kInputDecoders),\n"
      "      resolvers(std::move(cfg.Resolvers)),\n"
      "      directives(cfg.Directives),\n"
      "      complexity(std::move(cfg.Complexity))";
  // The text above ends without a comma, and each type adds its own leading ",\n", so the
  // initializer list is also well formed with no types. C++ initializes the SchemaExecutor base
  // before the members, so the Type(...) calls run after it has received the schema.
  for (const TypePlan& type : plan_.types) {
    out += fmt::format(",\n      {}_type(Type(\"{}\"))", type.snake, type.name);
  }
  out +=
      " {}\n\n"
      "std::shared_ptr<runtime::ExecutableSchema> NewExecutableSchema(Config cfg) {\n"
      "  return std::make_shared<executableSchema>(std::move(cfg));\n"
      "}\n\n"
      "runtime::ComplexityEstimate executableSchema::Complexity(std::string_view type_name,\n"
      "                                                         std::string_view field_name,\n"
      "                                                         int64_t child_complexity,\n"
      "                                                         const gql::RawArgs& raw_args) "
      "const {\n"
      "  executionContext ec(nullptr, this);\n";
  // Emits one test per type, each returning that type's FieldComplexity function; an unknown type
  // name falls through to {0, false}. The context passed on is built on a null operation, so
  // nothing reached from here may need a running one.
  for (const TypePlan& type : plan_.types) {
    out += fmt::format("  if (type_name == \"{}\") {{\n", type.name);
    out += Wrapped("    ", fmt::format("return {}FieldComplexity(", type.name),
                   {"ec", "field_name", "child_complexity", "raw_args"}, ");");
    out += "  }\n";
  }
  out += "  return {0, false};\n}\n\n";
  // This text goes through fmt::format, so its literal braces are doubled. The pieces appended as
  // plain strings in this function keep single braces; turning one kind into the other means
  // changing the braces too.
  out += fmt::format(
      "const runtime::Marshaled* executableSchema::RunQueryRoot(const runtime::Context& ctx,\n"
      "                                                         const gql::MergedSelections& "
      "root) const {{\n"
      "  executionContext ec(ctx.operation, this);\n"
      "  return ec._{}(ctx, root);\n"
      "}}\n\n",
      Root().name);
  // A member function can be defined only if its class declares it, so this condition has to agree
  // with the one under which the generated class declares CustomScalars.
  if (!plan_.custom_scalars.empty()) {
    out +=
        "const gql::ScalarCheck* executableSchema::CustomScalars() const {\n"
        "  static const gql::ScalarCheck check = CheckCustomScalar;\n"
        "  return &check;\n"
        "}\n\n";
  }
  // An empty plan_.mutation means the schema has no mutation type, and then no RunMutationRoot is
  // written.
  if (!plan_.mutation.empty()) {
    out += fmt::format(
        "const runtime::Marshaled* executableSchema::RunMutationRoot(\n"
        "    const runtime::Context& ctx, const gql::MergedSelections& root) const {{\n"
        "  executionContext ec(ctx.operation, this);\n"
        "  return ec._{}(ctx, root);\n"
        "}}\n\n",
        plan_.mutation);
  }
  out += "// Scalar input decoders.\n";
  // For "ID" this defines unmarshalNID2string, which calls runtime::UnmarshalID. ArgumentDecoders
  // builds the same name from a field's argument_scalar, so the two patterns must change together.
  for (const std::string& scalar : plan_.input_scalars) {
    out += "\n" + Wrapped("",
                          fmt::format("runtime::Fallible<std::string> "
                                      "executionContext::unmarshalN{}2string(",
                                      scalar),
                          {"const runtime::Context& ctx", "const gql::RawValue& v"}, ") const {");
    out += fmt::format("  return runtime::{}(ctx, v);\n}}\n", UnmarshalFunction(scalar));
  }
  out += "\n// Scalar output marshalers.\n";
  for (const OutputScalar& scalar : plan_.output_scalars) {
    // MarshalBody uses ctx for text scalars but not for booleans. Leaving the parameter unnamed in
    // the second case keeps the generated code free of unused-parameter warnings.
    const bool uses_ctx = scalar.IsText();
    out += "\n" + Wrapped("",
                          fmt::format("const runtime::Marshaled* executionContext::{}(",
                                      scalar.Marshaler()),
                          {uses_ctx ? "const runtime::Context& ctx" : "const runtime::Context&",
                           "const gql::MergedSelections&", fmt::format("{} v", scalar.ValueType())},
                          ") const {");
    // MarshalBody returns only the statements, so the closing brace is added here.
    out += MarshalBody(scalar) + "}\n";
  }
  out += "\n" + NamespaceClose();
  return out;
}

namespace {

// A type's field code in pieces that may go to different files: the first
// holds the descriptor table's block and every definition that names the
// table (`table`); each other one definition, with the comment lines before
// it.
struct SectionPieces {
  // Must stay in one file: the table lies in an unnamed namespace and can't be named from another
  // translation unit.
  std::string pinned;
  // Kept in the order of the section, so a type's code reads the same when it runs over into
  // further files.
  std::vector<std::string> movable;
};

// Works on the text alone and so relies on the layout TypeSection produces: one namespace block
// first, then definitions that start at column 0 and are separated by blank lines. Generated code
// that breaks this layout would be cut in the wrong place.
SectionPieces SplitSection(const std::string& section, const std::string& table) {
  constexpr std::string_view kBlockEnd = "}  // namespace\n";
  // Takes the first closing line of a namespace as the end of the table's block. The section must
  // contain that exact text, because the result of find is used without a test for npos.
  size_t start = section.find(kBlockEnd) + kBlockEnd.size();
  SectionPieces pieces{section.substr(0, start), {}};
  // Heading lines such as "// Output marshalers." wait here for the definition after them, so that
  // a heading moves to another file along with it. A heading with no definition after it is
  // dropped.
  std::string comment;
  while (true) {
    while (start < section.size() && section[start] == '\n') ++start;
    if (start >= section.size()) break;
    // A definition ends before a blank line followed by one at column 0.
    size_t end = section.size();
    for (size_t blank = section.find("\n\n", start); blank != std::string::npos;
         blank = section.find("\n\n", blank + 1)) {
      const char next = blank + 2 < section.size() ? section[blank + 2] : ' ';
      if (next != ' ' && next != '}' && next != '\n') {
        // Keeps the definition's own final newline and leaves the second one to be skipped at the
        // top of the outer loop.
        end = blank + 1;
        break;
      }
    }
    std::string piece = section.substr(start, end - start);
    start = end;
    // True for a piece that is a single comment line: in "// Query.\n" the first newline is at 9
    // and the size is 10. A comment directly above its definition has more lines and is treated as
    // part of that definition.
    if (piece.starts_with("//") && piece.find("\n") + 1 == piece.size()) {
      // The extra newline restores the blank line between heading and definition that the cut
      // removed.
      comment += piece + "\n";
      continue;
    }
    piece = comment + piece;
    comment.clear();
    // A plain substring search. A chance match only pins a piece that could have moved, whereas a
    // missed use of the table would leave a file that does not compile.
    if (piece.find(table) != std::string::npos) {
      pieces.pinned += "\n" + piece;
    } else {
      pieces.movable.push_back(std::move(piece));
    }
  }
  return pieces;
}

}  // namespace

// Packs the code of all types into files in plan order, then renders each file with its heading
// and includes. Rendering has to wait until packing is done, since the heading names the last type
// in the file and says whether it holds a table.
void Emitter::FieldSources(Files& files) const {
  struct File {
    std::string name;
    // First and last type with code in the file; they are equal when it holds code of one type.
    std::string first;
    std::string last;
    // Set once a unit with a descriptor table has gone in, and decides which heading the file
    // gets.
    bool tables = false;
    std::string body;
    // Its lines, a resolved field's weighted.
    size_t cost = 0;
  };
  std::vector<File> out;
  // Adds one unit, never splitting it. The table flag says that the unit brings its own
  // using-declarations, as the pinned part of a section does.
  auto add = [&](const TypePlan& type, std::string unit, bool table) {
    // The limit is tested before the unit is added, so a file can end above it. With a limit of
    // 1000, a file at 990 still takes a unit of 200 and closes at 1190.
    if (out.empty() || out.back().cost >= kFieldLinesPerFile) {
      std::string name = type.snake + "_fields.cpp";
      // Tries user_fields.cpp, then user_fields_2.cpp, user_fields_3.cpp and so on. Both places
      // are searched because the files packed so far are in out and enter the map only after the
      // last type.
      for (int i = 2; files.contains(name) ||
                      std::ranges::any_of(out, [&](const File& file) { return file.name == name; });
           ++i) {
        name = fmt::format("{}_fields_{}.cpp", type.snake, i);
      }
      // The cost starts at 0, so the using-declarations put in front of a file without a leading
      // table do not count towards the limit.
      out.push_back({name, type.name, type.name, false, "", 0});
      // A file that does not begin with a table has the names of one.
      if (!table)
        out.back().body = "namespace {\n\n" + std::string(kUsings) + "\n}  // namespace\n";
    }
    // Taken after the push_back above, which may move the vector's elements and would leave an
    // earlier reference dangling.
    File& file = out.back();
    file.last = type.name;
    file.tables = file.tables || table;
    // A resolved field's code (its arguments decoded, its resolver called)
    // takes the compiler some times longer than a stored field's.
    const size_t weight = unit.find("runtime::RunField<") != std::string::npos ? 5 : 1;
    // A unit of 30 lines that calls RunField counts as 150, one of 30 lines without it as 30.
    file.cost += weight * static_cast<size_t>(std::ranges::count(unit, '\n'));
    file.body += (file.body.empty() ? "" : "\n") + unit;
  };
  // Consecutive types share a file until it holds kFieldLinesPerFile lines, and a
  // long type goes on in the next one: the files compile in parallel, but
  // each reads all the headers again.
  for (const TypePlan& type : plan_.types) {
    // The table name is built just as TypeSection builds it. If the two differed, definitions that
    // use the table would count as movable and could land in a file without it.
    SectionPieces pieces = SplitSection(TypeSection(type), fmt::format("k{}Type", type.name));
    // The pinned part goes in first and the other definitions follow one at a time, so a file may
    // close between any two definitions of a type.
    add(type, std::move(pieces.pinned), true);
    for (std::string& piece : pieces.movable) add(type, std::move(piece), false);
  }
  for (const File& file : out) {
    std::string text(kMarker);
    // Gives "object type User" for a file with one type and "object types Query to User" for a
    // range in plan order.
    const std::string types = file.first == file.last
                                  ? fmt::format("object type {}", file.first)
                                  : fmt::format("object types {} to {}", file.first, file.last);
    text += file.tables
                ? fmt::format("\n// The descriptor table{} and the field code of the {}.\n\n",
                              file.first == file.last ? "" : "s", types)
                : fmt::format("\n// More of the field code of the {}.\n\n", types);
    text += "#include <cstdint>\n#include <optional>\n#include <utility>\n\n";
    text += Includes({Include("execution_context.h"), Include("lookups.h")});
    text += "\n" + NamespaceOpen() + file.body + "\n" + NamespaceClose();
    files[file.name] = std::move(text);
  }
}

// Returns all field code of one type as a single text, which SplitSection cuts up again. The block
// with the table comes first, followed by the functions that name it, the field functions and the
// marshalers.
std::string Emitter::TypeSection(const TypePlan& type) const {
  // Each section repeats the using-declarations, so a file shared by several types contains them
  // more than once. C++ allows that at namespace scope.
  std::string out = "namespace {\n\n" + std::string(kUsings) + "\n";
  // A root type has no model object behind it, so its table is instantiated with void.
  const std::string object = type.root ? "void" : type.name;
  const std::string lower = LowerFirst(type.name);
  // The type's own name leads the list, then come the names it satisfies: a User that satisfies
  // Node gives {"User", "Node"}.
  std::vector<std::string> implementors = {fmt::format("\"{}\"", type.name)};
  for (const std::string& name : type.satisfies) {
    implementors.push_back(fmt::format("\"{}\"", name));
  }
  out += Wrapped("", fmt::format("constexpr std::string_view {}Implementors[] = {{", lower),
                 implementors, "};");
  // The name is escaped twice, once for this literal and once for the generated one. For User the
  // output reads kUserTypename("\"User\""), so the constant holds the name with its JSON quotes.
  out += fmt::format(
      "constexpr runtime::JsonText k{0}Typename(\"\\\"{0}\\\"\");\n"
      "constexpr runtime::ObjectField<EC, {1}> k{0}Fields[] = {{\n",
      type.name, object);
  // Each entry holds the field's name, its nullability, pointers to its field function and context
  // builder, and a lambda that estimates its complexity. The two member names must match the
  // definitions that RootFields and StoredFields write.
  for (const FieldPlan& field : type.fields) {
    out += Wrapped("    ", "{",
                   {fmt::format("\"{}\"", field.name), field.non_null ? "kNonNull" : "kNullable",
                    fmt::format("&EC::_{}_{}", type.name, field.name),
                    fmt::format("&EC::fieldContext_{}_{}", type.name, field.name)},
                   ",");
    // Here the estimate also receives the decoded text argument. Fields with typed arguments take
    // the short form below although they are resolved, because their decoder merely keeps the raw
    // arguments.
    if (field.shape == Shape::kResolved && !field.typed_arguments) {
      out +=
          "     [](const EC& ec, int64_t child, const gql::RawArgs& raw) -> "
          "runtime::ComplexityEstimate {\n";
      out += Assignment(
          "       ", "const auto& estimate",
          fmt::format("ec.executable_schema->complexity.{}.{}", type.name, field.member));
      // An unset estimate function ends the lambda before any argument is decoded.
      out += "       if (!estimate) return {0, false};\n";
      // The decoder gets an empty Context, because an estimate is made outside a running
      // operation.
      out += Assignment("       ", "Fallible<runtime::ArgumentMap> args",
                        fmt::format("ec.field_{}_{}_args(Context(), raw)", type.name, field.name));
      out += "       if (!args.Ok()) return {0, false};\n";
      out += Wrapped("       ", "return runtime::Estimate(",
                     {"estimate", "child", fmt::format("args.value.Text(\"{}\")", field.argument)},
                     ");");
    } else {
      out += "     [](const EC& ec, int64_t child, const gql::RawArgs&) {\n";
      out += Wrapped(
          "       ", "return runtime::Estimate(",
          {fmt::format("ec.executable_schema->complexity.{}.{}", type.name, field.member), "child"},
          ");");
    }
    // A plain string, not a format: both braces are written out, the first closing the lambda and
    // the second the table entry.
    out += "     }},\n";
  }
  out += "};\n";
  // Comes after the implementors, the type name and the fields, since a constexpr initializer can
  // use only what is already declared.
  out += Wrapped(
      "", fmt::format("constexpr runtime::ObjectType<EC, {}> k{}Type = {{", object, type.name),
      {fmt::format("\"{}\"", type.name), fmt::format("&k{}Typename", type.name),
       fmt::format("{}Implementors", lower), fmt::format("k{}Fields", type.name)},
      "};");
  // This line ends the block that SplitSection looks for, so its wording, with two spaces before
  // the slashes, must stay equal to kBlockEnd.
  out += "\n}  // namespace\n\n";
  // ChildLookup emits calls of this function for fields whose type is an object. A root type gets
  // it only when its lookup flag is set.
  if (!type.root || type.lookup) {
    out += fmt::format("runtime::ChildLookup {}Lookup(const executionContext* ec) {{\n", type.name);
    out += Wrapped("  ", "return runtime::ChildLookup::Object(",
                   {fmt::format("&runtime::LookupChild<k{}Type>", type.name), "ec"}, ");");
    out += "}\n\n";
  }
  // The Complexity function in exec.cpp calls this by name with the same four arguments, so both
  // signatures change together.
  out += Wrapped("", fmt::format("runtime::ComplexityEstimate {}FieldComplexity(", type.name),
                 {"const executionContext& ec", "std::string_view field_name",
                  "int64_t child_complexity", "const gql::RawArgs& raw_args"},
                 ") {");
  out += Wrapped(
      "  ", "return runtime::FieldComplexity(",
      {fmt::format("k{}Type", type.name), "ec", "field_name", "child_complexity", "raw_args"},
      ");");
  out += "}\n";
  out += type.root ? RootFields(type) : StoredFields(type);
  out += Marshalers(type);
  return out;
}

// Covers resolved fields only, and returns an empty text without a heading when the type has none.
std::string Emitter::ArgumentDecoders(const TypePlan& type) const {
  std::string out;
  for (const FieldPlan& field : type.fields) {
    if (field.shape != Shape::kResolved) continue;
    // The heading is written with the first resolved field, when out is still empty.
    if (out.empty()) out = "\n// Argument decoders.\n";
    if (field.typed_arguments) {
      // The resolving step decodes the arguments to their C++ types.
      out += "\n" + Wrapped("",
                            fmt::format("Fallible<runtime::ArgumentMap> "
                                        "executionContext::field_{}_{}_args(",
                                        type.name, field.name),
                            {"const Context&", "const gql::RawArgs& raw"}, ") const {");
      out += "  return runtime::KeepRawArguments(raw);\n}\n";
      continue;
    }
    out += "\n" + Wrapped("",
                          fmt::format("Fallible<runtime::ArgumentMap> "
                                      "executionContext::field_{}_{}_args(",
                                      type.name, field.name),
                          {"const Context& ctx", "const gql::RawArgs& raw"}, ") const {");
    out += fmt::format(
        "  return runtime::DecodeArgument<std::string>(\n"
        "      ctx, raw, \"{}\",\n",
        field.argument);
    // ExecSource defines the called unmarshalN…2string function for the scalars in
    // plan_.input_scalars, so the field's argument_scalar has to be among them.
    out +=
        Lambda("      ", "[&](const Context& c, const gql::RawValue& v)",
               fmt::format("return unmarshalN{}2string(c, v);", field.argument_scalar), ", \"\");");
    out += "}\n";
  }
  return out;
}

std::string Emitter::RootFields(const TypePlan& type) const {
  std::string out = ArgumentDecoders(type);
  out += fmt::format("\n// {}.\n\n", type.name);
  out += Wrapped("", fmt::format("const Marshaled* executionContext::_{}(", type.name),
                 {"const Context& ctx", "const Selections& sel"}, ") const {");
  // GraphQL requires the top-level fields of a mutation to run one after another, hence the serial
  // call. It takes no introspection callback, since __schema and __type belong to the query root.
  // Without a mutation type the name is empty and matches no type.
  if (type.name == plan_.mutation) {
    out += Wrapped("  ", "return runtime::ExecuteSerially(",
                   {"*this", "ctx", "sel", fmt::format("executable_schema->{}_type", type.snake),
                    fmt::format("k{}Type", type.name)},
                   ");");
    out += "}\n";
    for (const FieldPlan& field : type.fields) out += ResolvedField(type, field);
    return out;
  }
  // lead is as wide as this opening, so the lines of the lambda align under the first argument;
  // changing the text moves them along.
  const std::string opening = "  return runtime::ExecuteRoot(";
  const std::string lead(opening.size(), ' ');
  out += Wrapped("", opening,
                 {"*this", "ctx", "sel", fmt::format("executable_schema->{}_type", type.snake),
                  fmt::format("k{}Type", type.name)},
                 ",");
  // The callback captures this to reach the context's introspection member, which answers the root
  // fields it is called for.
  out += lead + "[this](const Context& c, const CollectedField& field) {\n";
  out += lead + "  return introspection.RunRootField(c, field);\n";
  out += lead + "});\n}\n";
  for (const FieldPlan& field : type.fields) out += ResolvedField(type, field);
  return out;
}

// Chooses among three forms. Typed arguments are tested first, so a field that also has a value
// type takes the typed form; what remains is a field with one text argument whose resolver returns
// an object.
std::string Emitter::ResolvedField(const TypePlan& type, const FieldPlan& field) const {
  if (field.typed_arguments) return TypedResolvedField(type, field);
  if (!field.value.empty()) return ResolvedValueField(type, field);
  std::string out =
      "\n" + Wrapped("",
                     fmt::format("FieldContextResult executionContext::fieldContext_{}_{}(",
                                 type.name, field.name),
                     {"const Context& ctx", "const CollectedField& field"}, ") const {");
  // The builder passes its own argument decoder along as a lambda, so the field context that the
  // resolver step receives as self already carries decoded arguments.
  out += "  return runtime::BuildWithArguments(\n";
  out += Wrapped("      ", "ctx, runtime::MakeBuilt(",
                 {fmt::format("\"{}\"", type.name), "field", "kMethod", "kResolver",
                  fmt::format("{}Lookup(this)", field.object)},
                 "),");
  out += Lambda("      ", "[&](const Context& c, const gql::RawArgs& raw)",
                fmt::format("return field_{}_{}_args(c, raw);", type.name, field.name), ");");
  out += "}\n\n";
  out += FieldFunctionHead(type, field, true);
  // The resolver hands over ownership of its record through a unique_ptr, and a null pointer
  // stands for no record. That is why the field is emitted as kNullable below.
  out += fmt::format(
      "  using Record = std::unique_ptr<{}>;\n"
      "  return runtime::RunField<Record>(\n",
      field.object);
  out += Wrapped(
      "      ", "ctx, ",
      {fmt::format("fieldContext_{}_{}(ctx, field)", type.name, field.name), "kNullable"}, ",");
  out += "      [&](const Context& c, const FieldContext& self) {\n";
  // A root resolver gets the context and the argument, as in Query().User(c,
  // self.args.Text("id")). A resolver on another type gets the parent object between them.
  out +=
      Assignment("        ", "support::Result<Record> found",
                 fmt::format("executable_schema->resolvers->{}().{}(c, {}self.args.Text(\"{}\"))",
                             type.name, field.member, type.root ? "" : "obj, ", field.argument));
  out +=
      "        return runtime::ResolvedOf(std::move(found));\n"
      "      },\n";
  // The marshaler borrows the record by raw pointer and writes null for nullptr. It is defined by
  // Marshalers, so the field's object type needs its object_marshaler flag set.
  out += Lambda("      ", "[&](const Context& c, const Record& record)",
                fmt::format("return marshalO{}(c, field.selections, record.get());", field.object),
                ");");
  out += "}\n";
  return out;
}

// Writes the argument decoders, the object function, the context builders of the stored fields,
// their field functions, and last the resolved fields.
std::string Emitter::StoredFields(const TypePlan& type) const {
  std::string out = ArgumentDecoders(type);
  out += fmt::format("\n// {}.\n\n", type.name);
  out += Wrapped(
      "", fmt::format("const Marshaled* executionContext::_{}(", type.name),
      {"const Context& ctx", "const Selections& sel", fmt::format("const {}& obj", type.name)},
      ") const {");
  out += Wrapped("  ", "return runtime::ExecuteObject(",
                 {"*this", "ctx", "sel", fmt::format("executable_schema->{}_type", type.snake),
                  fmt::format("k{}Type", type.name), "obj"},
                 ");");
  out += "}\n";
  for (const FieldPlan& field : type.fields) {
    // ResolvedField writes both the builder and the function of a resolved field at the end;
    // writing one here as well would define it twice.
    if (field.shape == Shape::kResolved) continue;
    out += "\n" + Wrapped("",
                          fmt::format("FieldContextResult executionContext::fieldContext_{}_{}(",
                                      type.name, field.name),
                          {"const Context&", "const CollectedField& field"}, ") const {");
    // ValueChildLookup is called only for a field that has a value type; the others pass an empty
    // text, which ChildLookup does not read for their shapes.
    out += Wrapped("  ", "return runtime::MakeBuilt(",
                   {fmt::format("\"{}\"", type.name), "field", "kAttribute", "kNotResolver",
                    ChildLookup(field, field.value.empty() ? "" : ValueChildLookup(field))},
                   ");");
    out += "}\n";
  }
  for (const FieldPlan& field : type.fields) {
    if (field.shape == Shape::kResolved) continue;
    if (field.shape == Shape::kValue) {
      out += ValueField(type, field);
      continue;
    }
    out += "\n" +
           Wrapped("",
                   fmt::format("const Marshaled* executionContext::_{}_{}(", type.name, field.name),
                   {"const Context& ctx", "const CollectedField& field",
                    fmt::format("const {}& obj", type.name)},
                   ") const {");
    if (field.shape == Shape::kList) {
      out += "  // The raw value is the record's own list, not a copy.\n";
    }
    // A nullable scalar member is handed on by its address, not copied.
    const std::string value = field.shape == Shape::kObject ? "obj." + field.member + ".get()"
                              : field.shape == Shape::kList ? "&obj." + field.member
                              : !field.non_null             ? "&obj." + field.member
                              : field.Scalar().IsText()
                                  ? "std::string_view(obj." + field.member + ")"
                                  : "obj." + field.member;
    // Has to fit the form of value chosen above. A nullable text member is passed as "&obj.name",
    // and its marshaler is the form from MarshalBody that tests the optional and then reads "**v".
    const std::string marshaler =
        field.shape == Shape::kObject ? fmt::format("&executionContext::marshalO{}", field.object)
        : field.shape == Shape::kList
            ? fmt::format("&executionContext::marshalN{}List", field.object)
            : fmt::format("&executionContext::{}", field.Scalar().Marshaler());
    out += StoredFieldCall(type, field, value, marshaler);
    out += "}\n";
  }
  for (const FieldPlan& field : type.fields) {
    if (field.shape == Shape::kResolved) out += ResolvedField(type, field);
  }
  return out;
}

// The header declares just a factory that returns the ResolverRoot interface, so the stub classes
// can stay in the unnamed namespace of the source.
std::string Emitter::NotImplementedHeader() const {
  std::string out(kMarker);
  out += "\n#pragma once\n\n#include <memory>\n\n" + Includes({Include("resolver_root.h")});
  out += "\n" + NamespaceOpen();
  out += fmt::format(
      "\n// Resolvers that answer every field with the error \"{}\": a server of\n"
      "// the schema before its resolvers are written.\n"
      "std::shared_ptr<const ResolverRoot> NotImplementedResolvers();\n\n",
      messages::kNotImplemented);
  return out + NamespaceClose();
}

std::string Emitter::NotImplementedSource() const {
  std::string out(kMarker);
  out += "\n" + Includes({Include("not_implemented.h")});
  out += "\n#include <memory>\n\n" + Includes({"support/error.h"});
  out += "\n" + NamespaceOpen() + "namespace {\n\n";
  // The templated conversion lets a single "return NotImplemented();" serve methods with any
  // result type. After fmt halves the braces, the return reads "{{}, support::Error(...)}": an
  // empty value and the error. The message is pasted into a string literal, so it must not contain
  // an unescaped quote or backslash.
  out += fmt::format(
      "// Becomes the failed result of any type.\n"
      "struct NotImplemented {{\n"
      "  template <class T>\n"
      "  operator support::Result<T>() const {{  // NOLINT(google-explicit-constructor)\n"
      "    return {{{{}}, support::Error(\"{}\")}};\n"
      "  }}\n"
      "}};\n",
      messages::kNotImplemented);
  // One pass over the types fills both texts; they are kept apart because the accessors go into
  // the public part of the root class and the members into the private part.
  std::string members;
  std::string accessors;
  for (const TypePlan& type : plan_.types) {
    if (!type.resolved) continue;
    out += fmt::format("\nclass NotImplemented{0} final : public {0}Resolver {{\n public:\n",
                       type.name);
    for (const ResolverMethod& method : ResolverMethods(type)) {
      std::vector<std::string> params;
      // A method of the interface may be named like the context's type.
      for (const ResolverMethod::Parameter& param : method.params) {
        // The full name keeps the type reachable where a method called Context would hide it
        // inside the class. Parameters are emitted as types without names, since the stub bodies
        // do not use them.
        params.push_back(param.type == "const Context&" ? "const ::orv::runtime::Context&"
                                                        : param.type);
      }
      out += Wrapped("  ", fmt::format("support::Result<{}> {}(", method.result, method.name),
                     params, ") const override {");
      out += "    return NotImplemented();\n  }\n";
    }
    out += "};\n";
    // The accessor carries the type's name and returns a reference to a member, so the reference
    // is valid as long as the root object lives.
    accessors += fmt::format("  const {0}Resolver& {0}() const override {{ return {1}_; }}\n",
                             type.name, type.snake);
    members += fmt::format("  NotImplemented{} {}_;\n", type.name, type.snake);
  }
  out += "\nclass NotImplementedRoot final : public ResolverRoot {\n public:\n" + accessors +
         "\n private:\n" + members + "};\n\n}  // namespace\n\n";
  out +=
      "std::shared_ptr<const ResolverRoot> NotImplementedResolvers() {\n"
      "  return std::make_shared<NotImplementedRoot>();\n"
      "}\n\n";
  return out + NamespaceClose();
}

// value and marshaler are C++ expressions as text, pasted in unchanged; the caller must choose a
// matching pair.
std::string Emitter::StoredFieldCall(const TypePlan& type, const FieldPlan& field,
                                     const std::string& value, const std::string& marshaler) const {
  return Wrapped("  ", "return runtime::StoredField(",
                 {"*this", "ctx", "field",
                  fmt::format("&executionContext::fieldContext_{}_{}", type.name, field.name),
                  field.non_null ? "kNonNull" : "kNullable", value, marshaler},
                 ");");
}

// With neither flag set there is no text at all, not even the heading.
std::string Emitter::Marshalers(const TypePlan& type) const {
  if (!type.object_marshaler && !type.list_marshaler) return "";
  std::string out = "\n// Output marshalers.\n";
  if (type.object_marshaler) {
    out +=
        "\n" + Wrapped("", fmt::format("const Marshaled* executionContext::marshalO{}(", type.name),
                       {"const Context& ctx", "const Selections& sel",
                        fmt::format("const {}* v", type.name)},
                       ") const {");
    // A null pointer becomes null in the response; otherwise the three-argument object function
    // runs. StoredFields defines that one, while a root type has only a two-argument form, so
    // object_marshaler suits non-root types.
    out += fmt::format(
        "  if (v == nullptr) return runtime::Null();\n"
        "  return _{}(ctx, sel, *v);\n"
        "}}\n",
        type.name);
  }
  if (type.list_marshaler) {
    out += "\n" +
           Wrapped("", fmt::format("const Marshaled* executionContext::marshalN{}List(", type.name),
                   {"const Context& ctx", "const Selections& sel",
                    fmt::format("const {}& v", type.list_alias)},
                   ") const {");
    // A missing list is answered with an empty array and not with null, in keeping with the N in
    // the function's name.
    out += "  if (!v.has_value()) return runtime::Array::Empty();\n";
    out +=
        type.resolved
            ? fmt::format("  // Fields of {} have resolvers: the elements run concurrently.\n",
                          type.name)
            : fmt::format("  // No field of {} has a resolver: an element is read off the model.\n",
                          type.name);
    const std::string opening = "  return runtime::MarshalList(";
    const std::string lead(opening.size(), ' ');
    // The elements are viewed through a span, without copying the list. A null element stays in
    // the result as null, through marshalO, so a type with list_marshaler needs object_marshaler
    // as well.
    out += Wrapped("", opening,
                   {"ctx", fmt::format("std::span<const std::shared_ptr<const {}>>(*v)", type.name),
                    "runtime::NullElement::kStays",
                    type.resolved ? "runtime::Work::kMayBlock" : "runtime::Work::kSmall"},
                   ",");
    out +=
        lead + fmt::format("[&](const Context& c, const std::shared_ptr<const {}>& element) {{\n",
                           type.name);
    out += lead + fmt::format("  return marshalO{}(c, sel, element.get());\n", type.name);
    out += lead + "});\n}\n";
  }
  return out;
}

// The field context builder of a resolved field with arguments, which decodes
// them, and the head of its field function, up to its body.
std::string Emitter::FieldFunctionHead(const TypePlan& type, const FieldPlan& field,
                                       bool reads_object) const {
  // A root field function takes no parent object. For other types the parameter is always in the
  // signature but is named obj only if the body reads it: "const User& obj" or "const User&". The
  // text ends after the opening brace, so the caller writes the body and closes it.
  std::vector<std::string> params = {"const Context& ctx", "const CollectedField& field"};
  if (!type.root) {
    params.push_back(fmt::format("const {}&{}", type.name, reads_object ? " obj" : ""));
  }
  return Wrapped("",
                 fmt::format("const Marshaled* executionContext::_{}_{}(", type.name, field.name),
                 params, ") const {");
}

// Writes a complete context builder and then the opening of the field function, which the caller
// must finish with a body and a closing brace. Unlike ResolvedField, it takes the child lookup
// from the caller.
std::string Emitter::ResolvedFieldHeads(const TypePlan& type, const FieldPlan& field,
                                        std::string_view lookup) const {
  std::string out =
      "\n" + Wrapped("",
                     fmt::format("FieldContextResult executionContext::fieldContext_{}_{}(",
                                 type.name, field.name),
                     {"const Context& ctx", "const CollectedField& field"}, ") const {");
  out += Initialized(
      "  ", "FieldContextResult built", "runtime::MakeBuilt(",
      {fmt::format("\"{}\"", type.name), "field", "kMethod", "kResolver", std::string(lookup)},
      ");");
  // The lambda is a statement of its own here and therefore ends with ";", where the inline ones
  // elsewhere end with ");" to close the surrounding call.
  out += Lambda("  ", "auto decode = [this](const Context& c, const gql::RawArgs& raw)",
                fmt::format("return field_{}_{}_args(c, raw);", type.name, field.name), ";");
  out += "  return runtime::BuildWithArguments(ctx, std::move(built), decode);\n";
  out += "}\n\n";
  out += FieldFunctionHead(type, field, true);
  return out;
}

}  // namespace orv::gen
