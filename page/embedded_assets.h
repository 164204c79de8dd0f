#pragma once

#include <string_view>

// The page's files, embedded at build time from the npm packages installed in
// tests/node_modules (page/CMakeLists.txt names which file each one holds).
namespace orv::page::embedded {

std::string_view GraphiqlCss();
std::string_view Graphiql();
std::string_view React();
std::string_view ReactDom();

}  // namespace orv::page::embedded
