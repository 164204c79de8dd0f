#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// How schema names become C++ names and how generated lines are broken.
namespace orv::gen {

// The exported name of a field: each word capitalised, well-known
// initialisms in capitals ("id" -> "ID", "userUrl" -> "UserURL").
std::string MemberName(std::string_view graphql_name);
// "HumanRecord" -> "human_record".
std::string SnakeName(std::string_view name);
// "Human" -> "human".
std::string LowerFirst(std::string_view name);
// "Friends" -> "Friend", "Entries" -> "Entry".
std::string Singular(std::string_view name);
// A name from the global namespace on: "::" before it unless it has one.
std::string Qualify(std::string_view name);
// The C++ type `type` with each of `names` in it written after `qualifier`
// ("std::vector<Human>" -> "std::vector<::ns::Human>"), so that a member
// of the same name in a class does not change what it means there.
std::string QualifyNames(std::string_view type, const std::set<std::string, std::less<>>& names,
                         std::string_view qualifier);
// A C++ keyword or a parameter name of the generated functions.
bool IsReservedIdentifier(std::string_view name);

// A declaration, call or braced list `head params tail` at `indent` (head
// ends with the opening bracket, tail begins with the closing one), broken
// the way the project's clang-format style breaks it at 100 columns: on one
// line, else the parameters packed after the bracket, else packed on lines
// of their own four columns in. Ends with a line break.
std::string Wrapped(std::string_view indent, std::string_view head,
                    const std::vector<std::string>& params, std::string_view tail);

// A lambda argument `head { body }tail` at `indent`: on one line when it
// fits, else its body on a line of its own. Ends with a line break.
std::string Lambda(std::string_view indent, std::string_view head, std::string_view body,
                   std::string_view tail);

// `head = call(params)tail` as clang-format breaks it: on one line, else
// the call on the next line four columns in, else the call's parameters
// broken (Wrapped).
std::string Initialized(std::string_view indent, std::string_view head, std::string_view call,
                        const std::vector<std::string>& params, std::string_view tail);

// `head = value;` at `indent`, broken after the `=` when it does not fit.
std::string Assignment(std::string_view indent, std::string_view head, std::string_view value);

}  // namespace orv::gen
