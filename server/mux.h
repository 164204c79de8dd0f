#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

namespace orv::server {

// The route table. A pattern ending in "/" matches every path below it ("/"
// matches every path); any other pattern matches that path only. The longest
// matching pattern wins; host names and query strings play no part.
//
// Before matching, a request whose target is "*" gets 400 (with
// "Connection: close" for HTTP/1.1), and the path of every request but CONNECT
// is put into canonical form (CleanPath); a path that was not canonical gets a
// 301 redirect to the canonical one, query string kept.
class Mux final : public Handler {
 public:
  // Registered before serving starts; `handler` must outlive the table.
  void Handle(std::string pattern, const Handler& handler);

  ExchangePtr Serve(const Request& request, Response& response) const override;

 private:
  struct Route {
    std::string pattern;
    const Handler* handler;
  };
  const Handler* Match(std::string_view path) const;

  std::vector<Route> routes_;  // longest pattern first
};

// The canonical form of a request path: "/" for an empty path, a leading "/"
// added, "." and ".." segments and repeated slashes resolved as path names
// resolve, a trailing slash kept when the path had one.
std::string CleanPath(std::string_view path);

// A decoded path written back for a URL, escaping every byte that may not stand
// in a path as is.
std::string EscapePath(std::string_view path);

}  // namespace orv::server
