/*
 * Turns a request path into a handler call, or answers the request itself when it can't. Handle
 * keeps the routes ordered by pattern length, so Match can stop at the first hit. Serve first
 * refuses the target "*", then compares the path with its CleanPath form and answers a difference
 * with a redirect, and only then looks up a route. The redirect target passes through separate
 * escaping steps for the URL, the header and the HTML body, in that order.
 */
#include "server/mux.h"

#include <algorithm>

#include "server/messages.h"

namespace orv::server {
namespace {

// Resolves a rooted path as path names resolve; never ends in "/" unless it is "/".
std::string CleanRooted(std::string_view path) {
  // The segments are views into `path`, so they hold only while its bytes do; the result is a
  // fresh string. For "/a/./b/../c" the list goes a, a b, a, a c, giving "/a/c".
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      // A ".." at the root is dropped, so "/../a" gives "/a" and the result can't climb above "/".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    // After the last segment `end` is path.size(), so this steps past the size and ends the loop.
    start = end + 1;
  }
  std::string clean;
  clean.reserve(path.size());
  for (const std::string_view segment : segments) clean.append("/").append(segment);
  if (clean.empty()) clean.push_back('/');
  return clean;
}

// True for "%" and "?" too: a literal one in a decoded path must become %25 or %3F, or it would
// read as an escape or start the query.
bool PathByteNeedsEscape(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return false;
    default:
      return true;
  }
}

constexpr char kHex[] = "0123456789ABCDEF";

// Location values are ASCII: bytes above 0x7f (from a raw query) are escaped.
std::string HexEscapeNonAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      out.push_back('%');
      // High four bits first, then the low four: byte 0xE9 becomes "%E9".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&#34;");
        break;
      case '\'':
        out.append("&#39;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

void Redirect(const Request& request, Response& response, std::string_view clean_path) {
  std::string location = EscapePath(clean_path);
  if (!request.RawQuery().empty()) location.append("?").append(request.RawQuery());
  // The path part is ASCII by now, so this changes only the query; existing "%" escapes in it are
  // not escaped again.
  location = HexEscapeNonAscii(location);
  response.SetHeader("Location", location);
  const bool get = request.Method() == "GET";
  if (get || request.Method() == "HEAD") {
    response.SetHeader("Content-Type", messages::kRedirectContentType);
  }
  response.SetStatus(301);
  if (get) {
    response.Body()
        .append("<a href=\"")
        .append(HtmlEscape(location))
        .append("\">")
        .append(messages::kMovedPermanently)
        .append("</a>.\n\n");
  }
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  // Declared outside the branch because `path` may view it until the function returns.
  std::string rooted;
  if (path.front() != '/') {
    rooted.reserve(path.size() + 1);
    rooted.append("/").append(path);
    path = rooted;
  }
  std::string clean = CleanRooted(path);
  // CleanRooted drops the trailing slash, so it is put back here: "/a/../b/" gives "/b/". The root
  // already ends in one.
  if (path.back() == '/' && clean != "/") clean.push_back('/');
  return clean;
}

std::string EscapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (PathByteNeedsEscape(byte)) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void Mux::Handle(std::string pattern, const Handler& handler) {
  routes_.push_back(Route{std::move(pattern), &handler});
  // Stable, so of two equal patterns the one registered first stays ahead and wins.
  std::stable_sort(routes_.begin(), routes_.end(), [](const Route& a, const Route& b) {
    return a.pattern.size() > b.pattern.size();
  });
}

const Handler* Mux::Match(std::string_view path) const {
  for (const Route& route : routes_) {
    // "/" takes whatever no other pattern takes, even a path without a leading
    // slash (a CONNECT authority).
    if (route.pattern == "/") return route.handler;
    const bool subtree = !route.pattern.empty() && route.pattern.back() == '/';
    // With "/a/b", "/a/" and "/" registered, "/a/b" takes the first, "/a/b/c" the second, and "/a"
    // falls to "/", as it lacks the slash of "/a/".
    if (subtree ? path.starts_with(route.pattern) : path == route.pattern) return route.handler;
  }
  return nullptr;
}

// Returns null when the answer is already complete in `response`; otherwise passes on what the
// matched handler returned.
ExchangePtr Mux::Serve(const Request& request, Response& response) const {
  if (request.Target() == "*") {
    if (request.Version() >= 11) response.SetHeader("Connection", "close");
    response.SetStatus(400);
    return nullptr;
  }
  std::string_view path = request.Path();
  if (request.Method() != "CONNECT") {
    // The common case, an already canonical path, costs a scan and no allocation.
    const bool maybe_unclean = path.empty() || path.front() != '/' ||
                               path.find("//") != std::string_view::npos ||
                               path.find("/.") != std::string_view::npos;
    if (maybe_unclean) {
      const std::string clean = CleanPath(path);
      // The scan only suspects: "/.x" contains "/." yet is canonical, and redirecting it would
      // send the client back to the same path.
      if (clean != path) {
        Redirect(request, response, clean);
        return nullptr;
      }
    }
  }
  const Handler* handler = Match(path);
  if (handler == nullptr) {
    response.SetHeader("Content-Type", messages::kPlainText);
    response.SetHeader("X-Content-Type-Options", "nosniff");
    response.SetStatus(404);
    response.Body().append(messages::kNotFound);
    return nullptr;
  }
  return handler->Serve(request, response);
}

}  // namespace orv::server
