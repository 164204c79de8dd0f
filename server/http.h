#pragma once

// What crosses between the HTTP server and the code that answers requests:
// the request head, the response, and the two-step handler contract. Nothing
// here depends on the networking library, so handlers compile without it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/metrics.h"

namespace orv::support {
struct AccessRecord;  // support/access_log.h
}  // namespace orv::support

namespace orv::server {

class Upgrader;  // server/upgrade.h

// Objects placed in a request's arena are destroyed through this deleter; their
// memory goes back when the connection moves on to its next request.
struct ArenaDeleter {
  template <typename T>
  void operator()(T* object) const noexcept {
    object->~T();
  }
};
template <typename T>
using ArenaPtr = std::unique_ptr<T, ArenaDeleter>;

struct HeaderField {
  std::string_view name;
  std::string_view value;
};

// One request head as it arrived. The server fills it; handlers only read it.
// Every view stays valid until the response has been written.
class Request {
 public:
  // A request with an arena of its own, freed with the request.
  Request();
  // A request whose arena belongs to the caller (the server's connection).
  explicit Request(std::pmr::memory_resource* arena);
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  std::string_view Method() const { return method_; }
  // The request target exactly as sent ("/a/b?x=1", "*", "host:443", an absolute URL).
  std::string_view Target() const { return target_; }
  // The target's path, percent-decoded; empty for an authority or an absolute URL without one.
  std::string_view Path() const { return path_; }
  // The query string after "?", still encoded; empty when there is none.
  std::string_view RawQuery() const { return raw_query_; }
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  int Version() const { return version_; }
  // The header fields in arrival order, names as sent.
  std::span<const HeaderField> Fields() const { return fields_; }
  // The first value of the named field (names compare without regard to case);
  // empty when the field is absent.
  std::string_view Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // Whether a body follows the head (a Content-Length above zero or chunked framing).
  bool HasBody() const { return has_body_; }
  // The client's address and port ("127.0.0.1:51234", "[::1]:51234").
  std::string_view RemoteAddress() const { return remote_address_; }
  // Memory for request-scoped objects, released when the next request on the
  // connection starts. Allocation from it is a pointer bump.
  std::pmr::memory_resource& Arena() const { return *arena_; }

  // Filling, by the server (and by tests that make requests by hand).
  void Clear();
  // Returns false when the target cannot be used (a malformed percent escape,
  // a form that is neither "*", a path, an absolute URL nor a CONNECT authority).
  bool SetRequestLine(std::string_view method, std::string_view target, int version);
  void AddField(std::string_view name, std::string_view value);
  void SetHasBody(bool has_body) { has_body_ = has_body; }
  void SetRemoteAddress(std::string_view address) { remote_address_.assign(address); }

 private:
  // Positions in text_; the views above are rebuilt from them whenever text_ moves.
  struct Piece {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  Piece Store(std::string_view text);
  void Refresh();

  std::unique_ptr<std::pmr::memory_resource> own_arena_;
  std::pmr::memory_resource* arena_;
  std::string text_;  // method, target, decoded path and fields; capacity kept between requests
  Piece method_piece_, target_piece_, path_piece_, query_piece_;
  std::vector<std::pair<Piece, Piece>> field_pieces_;
  std::string_view method_;
  std::string_view target_;
  std::string_view path_;
  std::string_view raw_query_;
  std::vector<HeaderField> fields_;
  int version_ = 11;
  bool has_body_ = false;
  std::string remote_address_;
};

// The answer, written once after the handler is done: status, header fields,
// body. The server adds Date, Content-Length and, when the handler set none, a
// Content-Type derived from the body; it owns Connection, Content-Length and
// Transfer-Encoding and drops any a handler sets. For HEAD the body is measured
// but not sent.
class Response {
 public:
  Response();
  ~Response();
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  // 200 until set.
  void SetStatus(int status) { status_ = status; }
  int Status() const { return status_; }

  // Replaces every field of that name. Line breaks in a value become spaces.
  void SetHeader(std::string_view name, std::string_view value);
  void AddHeader(std::string_view name, std::string_view value);
  void DeleteHeader(std::string_view name);
  // The first value of the named field, empty when absent.
  std::string_view Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The fields as "Name: value\r\n" lines, in the order they were set.
  std::string_view HeaderLines() const { return header_lines_; }

  // The body buffer. It keeps its capacity from one request to the next on a
  // connection, so appending to it does not allocate once warmed up.
  std::string& Body() { return body_; }
  const std::string& Body() const { return body_; }

  // Hands the connection over once the handler returns: no response is
  // written; `upgrader` gets the socket and the request head (server/upgrade.h).
  void TakeOver(std::unique_ptr<Upgrader> upgrader);
  bool TakenOver() const { return upgrader_ != nullptr; }
  std::unique_ptr<Upgrader> ReleaseUpgrader();

  // The access log's record of this request while the log is on, for the
  // handler to add its transport and operation to; null when it is off.
  support::AccessRecord* AccessNote() const { return access_note_; }
  void SetAccessNote(support::AccessRecord* note) { access_note_ = note; }

  // What carried the request, for the metrics; kOther until a handler says.
  support::RequestTransport Transport() const { return transport_; }
  void SetTransport(support::RequestTransport transport) { transport_ = transport; }

  void Clear();

 private:
  int status_ = 200;
  std::string header_lines_;
  std::string body_;
  std::unique_ptr<Upgrader> upgrader_;
  support::AccessRecord* access_note_ = nullptr;
  support::RequestTransport transport_ = support::RequestTransport::kOther;
};

// The body side of one request. The server pushes the body to it piece by
// piece as it arrives, then asks for the answer. If the client goes away or
// the body's framing is malformed, the exchange is destroyed without OnEnd
// (the server answers a malformed body with 400 and closes).
class Exchange {
 public:
  virtual ~Exchange() = default;

  // One piece of the body, in order; the view is valid during the call only.
  // Returns false to read no further: OnEnd follows at once, and the server
  // discards the rest of the body (or closes the connection when too much is left).
  virtual bool OnBody(std::string_view piece) = 0;
  // The body is complete, or reading stopped. Fills in the response.
  virtual void OnEnd(Response& response) = 0;
};
using ExchangePtr = ArenaPtr<Exchange>;

// Answers requests. Serve is called once per request, as soon as the head has
// arrived, on any of the server's threads and concurrently for different
// connections. It either answers at once (fills `response`, returns null; a
// body, if any, is discarded) or returns an exchange that consumes the body and
// answers at its end. `response` may be filled in part already in Serve (the
// exchange gets the same object in OnEnd). The request and the response stay
// valid until the answer has been written.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual ExchangePtr Serve(const Request& request, Response& response) const = 0;
};

// Places an object in the request's arena.
template <typename T, typename... Args>
ArenaPtr<T> MakeArenaObject(const Request& request, Args&&... args) {
  void* memory = request.Arena().allocate(sizeof(T), alignof(T));
  return ArenaPtr<T>(::new (memory) T(std::forward<Args>(args)...));
}

// An exchange in the request's arena: the usual way for a handler to return one.
template <typename T, typename... Args>
ExchangePtr MakeExchange(const Request& request, Args&&... args) {
  return MakeArenaObject<T>(request, std::forward<Args>(args)...);
}

// Case-insensitive comparison of ASCII texts, as header names compare.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace orv::server
