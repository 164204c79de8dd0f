/*
 * Holds the texts that the schema compiler prints or writes, as string_view constants known at
 * compile time, so that fmt can check the places against the arguments when a constant is passed
 * to it directly. The arguments must come in the order of the places. The help and the lines that
 * begin with the program's name or a file position end in a newline and are printed as they are.
 * The other error texts are reasons without a newline, meant to stand inside a line such as kUsage
 * or kPlaced.
 */
#pragma once

#include <string_view>

// The texts orv-gen prints. The {} places are filled with fmt.
namespace orv::gen::messages {

// main prints this as the argument of "{}", not as a format: the braces in {field field ...} would
// otherwise be taken for a place. It goes to standard output with status 0, unlike the usage
// error. The exit statuses at the end repeat kSchemaError and kUsageError of main.cpp, so the two
// have to change together.
inline constexpr std::string_view kHelp =
    "usage: orv-gen [options] --out DIR SCHEMA_FILE...\n"
    "\n"
    "Loads the schema files (behind the built-in prelude) and writes the C++ sources of\n"
    "their execution layer into DIR: the records of the object types (model), the resolver\n"
    "interfaces (resolver_root.h), the executable schema (exec), the execution context, the\n"
    "lookups, the field code of the object types (consecutive types share a file of\n"
    "about a hundred fields) and the CMake list of the library.\n"
    "Object types, interfaces, unions, enums, input objects and custom scalars: fields\n"
    "of any output type, in lists and non-null at any depth, are read from the record's\n"
    "member, or with arguments taken by a resolver method. Every field of the query and\n"
    "mutation roots is resolved, the mutation root's one after another; a field of the\n"
    "query root's own type answers the root again. Arguments may be of any input type,\n"
    "with default values. Directives of the schema's own are accepted and have no\n"
    "effect. A subscription root is accepted but not generated.\n"
    "A file is only rewritten when its bytes change; files of an earlier run that are no\n"
    "longer written are removed. Nothing is written when the schema has an error.\n"
    "\n"
    "options:\n"
    "  --out DIR              folder to write into (created when missing)\n"
    "  --namespace NS         C++ namespace of the generated code, inside orv\n"
    "                         (default orv::generated)\n"
    "  --include-prefix P     include path of DIR's headers (default generated/graphql)\n"
    "  --source-name NAME     the name a schema file has in Sources(), which the served\n"
    "                         schema's load errors give; once per schema file, in order\n"
    "                         (default: its path relative to DIR)\n"
    "  --text-header H        header that declares the schema text functions\n"
    "                         (default schema/schema_text.h)\n"
    "  --text-function F      function that returns a schema file's embedded text; once per\n"
    "                         schema file, in order (default orv::schema::SchemaText for a\n"
    "                         single file)\n"
    "  --library NAME         CMake library the folder makes (default orv_generated)\n"
    "  --text-library NAME    CMake library that defines the text functions (default orv_schema)\n"
    "  --scalar N=T,P,W       the custom scalar N is the C++ type T, read by\n"
    "                         P(const gql::RawValue&) -> support::Result<T> and written by\n"
    "                         W(const T&) -> support::Result<std::string> (a JSON string);\n"
    "                         once per custom scalar\n"
    "  --scalar-header H      header that declares the custom scalars' types and codecs\n"
    "                         (repeatable)\n"
    "  --not-implemented      also write not_implemented.h and .cpp: resolvers that\n"
    "                         answer every field with the error \"not implemented\", a\n"
    "                         server of the schema before its resolvers are written\n"
    "  --default-format       also write AppendDefaultFormat for each record and map of\n"
    "                         records: their debug text, {field field ...}\n"
    "  --help                 print this text\n"
    "\n"
    "Exit status: 0 when the files are written; 1 for a schema error (one line\n"
    "file:line:column: message on standard error) or a file that cannot be read or\n"
    "written; 2 for a wrong command line.\n";

// The place takes the problem that ParseOptions returns. For --out without a value the whole line
// reads "orv-gen: option --out needs a value; see orv-gen --help", and the exit status is 2.
inline constexpr std::string_view kUsage = "orv-gen: {}; see orv-gen --help\n";
inline constexpr std::string_view kMissingValue = "option {} needs a value";
inline constexpr std::string_view kUnknownOption = "unknown option {}";
inline constexpr std::string_view kNoOut = "--out DIR is missing";
inline constexpr std::string_view kNamespaceOutsideOrv = "--namespace {} is not inside orv";
inline constexpr std::string_view kNoSchema = "no schema file given";
// The places are the option, how often it was given and the number of schema files, as in
// "--source-name is given 1 times for 2 schema files".
inline constexpr std::string_view kCountMismatch = "{} is given {} times for {} schema files";
// The default text function serves a single schema file only, so several files need one function
// each.
inline constexpr std::string_view kNoTextFunction =
    "give one --text-function per schema file when there are several";

// The file comes first, then the system's reason, which main takes from errno right after the
// failed read.
inline constexpr std::string_view kCannotRead = "orv-gen: cannot read {}: {}\n";
// Used for the folder as well as for a single file. A folder that cannot be created gives the
// system's reason in the second place, a failed file the fixed words "write failed".
inline constexpr std::string_view kCannotWrite = "orv-gen: cannot write {}: {}\n";
// "<file>:<line>:<column>: <message>"
inline constexpr std::string_view kPlaced = "{}:{}:{}: {}\n";

// A list of a root type, which has no record.
inline constexpr std::string_view kUnsupportedField = "field {}.{} of type {} is not supported yet";
// The place is numbered because the scalar's name appears twice and is passed once: for Date the
// advice ends in --scalar Date=TYPE,PARSE,WRITE.
inline constexpr std::string_view kScalarWithoutCodec =
    "custom scalar {0} needs its C++ type and codec: --scalar {0}=TYPE,PARSE,WRITE";
// Such an object would need another of its kind inside it without end. A nullable field or a list
// on the way breaks the circle, since null or an empty list ends it.
inline constexpr std::string_view kUnsatisfiableInput =
    "input object {} can never be given: it holds itself through non-null fields ({})";
inline constexpr std::string_view kBadScalarOption = "--scalar {} is not NAME=TYPE,PARSE,WRITE";
inline constexpr std::string_view kNoFields = "object type {} without fields is not supported yet";
// The first place is the kind and the second the name, as in "union Result without object types".
// The generated code needs at least one: AbstractLookups takes the first object type, and
// kObjectTypes would otherwise be an array without elements.
inline constexpr std::string_view kNoPossibleTypes =
    "{} {} without object types is not supported yet";
inline constexpr std::string_view kReservedName =
    "the name {} is not supported yet: it is taken in the generated C++ code";
// The error of every field that the --not-implemented resolvers answer.
inline constexpr std::string_view kNotImplemented = "not implemented";
inline constexpr std::string_view kNoQueryRoot = "the schema has no query root type";

}  // namespace orv::gen::messages
