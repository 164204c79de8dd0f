#pragma once

// The pieces of a response head the connection writes; used by the server's
// own sources only. Inline, as they run for every answer.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

#include <fmt/format.h>
#include <boost/beast/http/status.hpp>

#include "server/http.h"

namespace orv::server {

inline bool BodyAllowed(int status) {
  return !(status >= 100 && status < 200) && status != 204 && status != 304;
}

// Writes into room made beforehand.
class HeadWriter {
 public:
  explicit HeadWriter(char* at) : at_(at) {}
  void Put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  template <typename Number>
  void PutNumber(Number number) {
    at_ = std::to_chars(at_, at_ + kNumberRoom, number).ptr;
  }
  char* End() const { return at_; }

  static constexpr std::size_t kNumberRoom = 20;

 private:
  char* at_;
};

// Room for the fixed pieces of a head; the reason phrase, the handler's
// fields and a derived Content-Type come on top.
constexpr std::size_t kHeadRoom = (9 + HeadWriter::kNumberRoom + 1 + 2) +  // status line
                                  (14 + 2) +                               // Content-Type
                                  24 +                                     // Connection
                                  (6 + 29 + 2) +                           // Date
                                  (16 + HeadWriter::kNumberRoom + 2) +     // Content-Length
                                  2;                                       // end of the head

// The name in one of a handler's field lines, which Response keeps as
// "Name: value\r\n".
inline std::string_view FieldName(std::string_view line) {
  return line.substr(0, line.find(':'));
}

// The fields the server writes itself; a handler's are dropped.
inline bool OwnedByServer(std::string_view name) {
  return EqualsIgnoreCase(name, "Connection") || EqualsIgnoreCase(name, "Content-Length") ||
         EqualsIgnoreCase(name, "Transfer-Encoding");
}

struct HeadFields {
  bool owned_by_server = false;   // some field is one the server owns
  bool has_content_type = false;  // Content-Type is set
  bool encoded = false;           // the first Content-Encoding has a value
};

inline HeadFields ScanFields(std::string_view lines) {
  HeadFields fields;
  bool encoding_seen = false;
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = lines.find("\r\n", start);
    const std::string_view line = lines.substr(start, end - start);
    const std::string_view name = FieldName(line);
    if (OwnedByServer(name)) {
      fields.owned_by_server = true;
    } else if (EqualsIgnoreCase(name, "Content-Type")) {
      fields.has_content_type = true;
    } else if (!encoding_seen && EqualsIgnoreCase(name, "Content-Encoding")) {
      encoding_seen = true;
      fields.encoded = line.size() > std::min(name.size() + 2, line.size());
    }
    start = end + 2;
  }
  return fields;
}

inline void PutHandlerFields(HeadWriter& out, std::string_view lines) {
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = lines.find("\r\n", start) + 2;
    const std::string_view line = lines.substr(start, end - start);
    if (!OwnedByServer(FieldName(line))) out.Put(line);
    start = end;
  }
}

inline std::string_view ReasonPhrase(int status, char (&fallback)[32]) {
  const boost::beast::http::status known =
      boost::beast::http::int_to_status(static_cast<unsigned>(status));
  if (known != boost::beast::http::status::unknown) {
    const boost::beast::string_view reason = boost::beast::http::obsolete_reason(known);
    return {reason.data(), reason.size()};
  }
  const auto end = fmt::format_to_n(fallback, sizeof fallback, "status code {}", status).out;
  return {fallback, static_cast<std::size_t>(end - fallback)};
}

}  // namespace orv::server
