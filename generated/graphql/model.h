#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::generated {

// The GraphQL object type Human. A plain value: copying one copies the two
// texts and the list of references, not the friends they refer to.
struct Human {
  std::string ID;    // "id"
  std::string Name;  // "name"
  // "friends": absent, or a list whose references may each be null.
  std::optional<std::vector<std::shared_ptr<const Human>>> Friends;
};

// The default value format of debug output: {ID Name [0xADDRESS <nil> ...]},
// a friend shown by its record's address in lowercase hexadecimal, an absent
// list as []. A map prints as map[key:value ...] in ascending byte order of keys.
void AppendDefaultFormat(std::string& out, const Human& human);
void AppendDefaultFormat(std::string& out, const std::map<std::string, Human, std::less<>>& humans);

}  // namespace orv::generated
