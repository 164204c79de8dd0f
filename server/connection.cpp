#include "server/connection.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

#include "server/date.h"
#include "server/messages.h"
#include "server/read_deadline.h"
#include "server/response_head.h"
#include "server/sniff.h"
#include "server/upgrade.h"
#include "support/failure.h"
#include "support/logger.h"

namespace orv::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Awaiting an operation made with this token resumes the coroutine straight
// from the operation's completion, without a coroutine frame of its own.
constexpr auto kAwait = asio::as_tuple(asio::deferred);

constexpr std::uint32_t kHeaderLimit = 1 << 20;
constexpr std::size_t kReadSize = 16 * 1024;
// Empty lines ignored before a request line (as a client may send after a
// body); one more is refused.
constexpr int kMaxEmptyLines = 10;
// A read buffer that grew for a large head shrinks back once it is no longer needed.
constexpr std::size_t kKeptBufferCapacity = 64 * 1024;
// Body left unread by a handler that the connection reads and drops to stay
// open; with more left it closes instead.
constexpr std::uint64_t kDrainLimit = 256 * 1024;
constexpr std::size_t kArenaSize = 8 * 1024;
// How long a closing connection keeps reading (and dropping) what the client
// still sends, so that the client reads the answer before the socket resets.
constexpr auto kLingerTime = std::chrono::seconds(2);

bool IsParseError(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::need_more).category();
}

bool IsHttpSpace(char c) {
  return c == ' ' || c == '\t';
}

// Whether a comma-separated field value holds `token` (as "Connection: close" does).
bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && IsHttpSpace(item.front())) item.remove_prefix(1);
    while (!item.empty() && IsHttpSpace(item.back())) item.remove_suffix(1);
    if (EqualsIgnoreCase(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

template <typename Socket>
std::string RemoteAddressText(const Socket& socket) {
  beast::error_code ec;
  const tcp::endpoint endpoint = socket.remote_endpoint(ec);
  if (ec) return "unknown";
  asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
  return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

// A head the server answers itself, with this status and text, and then closes.
struct Refusal {
  int status = 0;  // 0: none
  std::string_view text;
};

// Awaited, runs `work` on one of the workers; the coroutine resumes on its own
// executor afterwards, which keeps the connection's io thread serving others
// meanwhile. The socket is left alone while the work runs.
template <typename Work>
auto OnWorkers(Workers& workers, Work& work) {
  return asio::async_initiate<decltype(asio::deferred), void()>(
      [&workers, &work](auto handler) {
        using Handler = decltype(handler);
        const auto executor = asio::prefer(asio::get_associated_executor(handler),
                                           asio::execution::outstanding_work.tracked);
        // The pool's tasks are copied; the handler (the coroutine) is not.
        auto resume = std::make_shared<Handler>(std::move(handler));
        workers.Post([&work, executor, resume] {
          work();
          asio::post(executor, [resume] {
            Handler handler(std::move(*resume));
            std::move(handler)();
          });
        });
      },
      asio::deferred);
}

// Parses one request: the head into a Request, the body into an Exchange.
class RequestParser final : public http::basic_parser<true> {
 public:
  explicit RequestParser(Request& request) : request_(request) {
    header_limit(kHeaderLimit);
    body_limit(boost::none);
  }

  // Where body pieces go from now on; null drops them.
  void SetExchange(Exchange* exchange) {
    exchange_ = exchange;
    stopped_ = false;
  }
  bool Stopped() const { return stopped_; }
  std::uint64_t BodyBytes() const { return body_bytes_; }
  // Set when a field ended parsing with a refusal of its own.
  const Refusal& FieldRefusal() const { return refusal_; }

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target,
                       int version, beast::error_code& ec) override {
    if (!request_.SetRequestLine({method.data(), method.size()}, {target.data(), target.size()},
                                 version)) {
      ec = http::error::bad_target;
    }
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(http::field field, beast::string_view name, beast::string_view value,
                     beast::error_code& ec) override {
    // Chunked trailers arrive as fields too; the head the handler reads is final.
    if (head_done_) return;
    if (field == http::field::host) {
      if (host_seen_) return Refuse(400, messages::kDuplicateHost, ec);
      host_seen_ = true;
    } else if (field == http::field::transfer_encoding &&
               !EqualsIgnoreCase({value.data(), value.size()}, "chunked")) {
      // Only chunked is understood. Beast would frame any other coding by
      // Content-Length (or as no body), and the coded body would then be
      // read as the next request (RFC 9112 6.1, 6.3).
      return Refuse(501, messages::kUnsupportedTransferEncoding, ec);
    }
    request_.AddField({name.data(), name.size()}, {value.data(), value.size()});
  }
  void on_header_impl(beast::error_code&) override { head_done_ = true; }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    return Take(body);
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                 beast::error_code&) override {
    return Take(body);
  }
  void on_finish_impl(beast::error_code&) override {}

  void Refuse(int status, std::string_view text, beast::error_code& ec) {
    refusal_ = {status, text};
    ec = http::error::bad_value;
  }

  std::size_t Take(beast::string_view body) {
    body_bytes_ += body.size();
    if (exchange_ != nullptr && !stopped_ && !body.empty()) {
      stopped_ = !exchange_->OnBody({body.data(), body.size()});
    }
    return body.size();
  }

  Request& request_;
  Exchange* exchange_ = nullptr;
  bool head_done_ = false;
  bool host_seen_ = false;
  bool stopped_ = false;
  std::uint64_t body_bytes_ = 0;
  Refusal refusal_;
};

// A connection taken over, apart from the HTTP connection that served its
// request: the upgrader runs it once that connection's memory is gone.
// A connection that a handler took over stays in the set until the takeover
// ends, so that a shutdown tells its upgrader to drain.
class HandoverMember final : public ConnectionSet::Member {
 public:
  HandoverMember(ConnectionSet& connections, Upgrader& upgrader,
                 const asio::any_io_executor& executor)
      : connections_(connections), upgrader_(upgrader), id_(connections.Add(*this, executor)) {}
  ~HandoverMember() { connections_.Remove(id_); }
  HandoverMember(const HandoverMember&) = delete;
  HandoverMember& operator=(const HandoverMember&) = delete;

  void Drain() override { upgrader_.Drain(); }

 private:
  ConnectionSet& connections_;
  Upgrader& upgrader_;
  const std::uint64_t id_;
};

struct Handover {
  std::unique_ptr<Upgrader> upgrader;
  Takeover takeover;
  std::string remote_address;  // for the report of a failure
  // Leaves the set before the upgrader goes.
  std::unique_ptr<HandoverMember> member;
};

void LogPanic(std::string_view remote_address, const std::exception_ptr& failure) {
  support::Logf(messages::kPanicServing, remote_address, support::FailureText(failure),
                support::CurrentStackTrace());
}

// One coroutine frame serves every request on the connection: parsing works
// from the read buffer in plain calls, and the coroutine suspends only for
// the socket's reads and writes.
template <typename Executor>
class Connection final : public ConnectionSet::Member {
 public:
  using Socket = asio::basic_stream_socket<tcp, Executor>;
  template <typename T>
  using Task = asio::awaitable<T, Executor>;

  Connection(Socket socket, const asio::any_io_executor& operations, const Handler& handler,
             Workers& workers, ConnectionSet& connections, const ReadTimeouts& timeouts)
      : arena_(arena_storage_, sizeof arena_storage_),
        socket_(std::move(socket)),
        operations_(operations),
        handler_(handler),
        workers_(workers),
        request_(&arena_),
        connections_(connections),
        id_(connections.Add(*this, socket_.get_executor())),
        timeouts_(timeouts) {
    // Without time-outs a connection has no timer at all.
    if (timeouts.Any()) deadline_.emplace(socket_);
    if (auto* metrics = connections.Metrics()) metrics->HttpConnections(1);
  }
  ~Connection() {
    if (auto* metrics = connections_.Metrics()) metrics->HttpConnections(-1);
    connections_.Remove(id_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Task<void> Run();
  void Drain() override;
  // After Run: the connection, when a handler took it over.
  std::optional<Handover> ReleaseHandover() { return std::move(handover_); }

 private:
  // Feed the parser from the buffer. Each returns false when it needs more
  // input, true when it is done or `ec` holds a failure. `empty_lines`
  // counts those skipped before the request line, `head_bytes` the bytes
  // of the head.
  bool ParseHead(int& empty_lines, std::uint64_t& head_bytes, beast::error_code& ec);
  // Stops at the message's end, when the exchange stops, or once more than
  // `limit` body bytes have been read in all.
  bool ParseBody(std::uint64_t limit, beast::error_code& ec);
  // Takes a read's result into the buffer; false (with `ec` set) when it failed.
  bool Received(const std::tuple<beast::error_code, std::size_t>& result, beast::error_code& ec);
  // Sets the deadline of the next read of a request head. `since` is when
  // the connection began waiting for it (its start, or the previous answer's
  // end), `first_byte` when the first byte of it was read.
  void ArmHeadDeadline(bool nothing_yet, std::chrono::steady_clock::time_point since,
                       std::chrono::steady_clock::time_point first_byte);
  // The deadline of the next read of a body: the body time-out from now.
  void ArmBodyDeadline();
  void DisarmDeadline() {
    if (deadline_) deadline_->Disarm();
  }
  // Whether a deadline passed while the socket was read.
  bool TimedOut() const { return deadline_ && deadline_->Passed(); }
  // Lays out the answer in head_ and out_.
  void Compose(bool keep_alive);
  Task<bool> Send();
  Task<bool> WriteContinue();
  Task<void> Reject(int status, std::string_view text);
  Task<void> CloseGracefully();
  Task<void> DiscardInput();
  void PrepareHandover();
  void LogPanic(const std::exception_ptr& failure) const;

  alignas(std::max_align_t) std::byte arena_storage_[kArenaSize];
  std::pmr::monotonic_buffer_resource arena_;
  Socket socket_;
  const asio::any_io_executor operations_;
  const Handler& handler_;
  Workers& workers_;
  beast::flat_buffer buffer_;
  Request request_;
  Response response_;
  std::optional<RequestParser> parser_;
  std::string head_;
  std::array<asio::const_buffer, 2> out_;
  ConnectionSet& connections_;
  const std::uint64_t id_;
  // Waiting for the first byte of a request: a shutdown closes the connection.
  bool idle_ = false;
  std::optional<Handover> handover_;
  const ReadTimeouts timeouts_;
  std::optional<ReadDeadline<Executor>> deadline_;
  // The first request is not yet answered.
  bool first_request_ = true;
};

template <typename Executor>
void Connection<Executor>::Drain() {
  if (!idle_) return;
  beast::error_code ec;
  // Bytes that came before the shutdown began are a request under way: the
  // read takes them, and the connection closes after its answer.
  if (socket_.available(ec) > 0 && !ec) return;
  socket_.cancel(ec);  // the read ends, and the connection with it
}

template <typename Executor>
bool Connection<Executor>::ParseHead(int& empty_lines, std::uint64_t& head_bytes,
                                     beast::error_code& ec) {
  while (buffer_.size() != 0) {
    if (!parser_->got_some() && empty_lines < kMaxEmptyLines &&
        static_cast<const char*>(buffer_.data().data())[0] == '\r') {
      if (buffer_.size() < 2) return false;
      if (static_cast<const char*>(buffer_.data().data())[1] == '\n') {
        buffer_.consume(2);
        ++empty_lines;
        continue;
      }
    }
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    head_bytes += used;
    if (ec == http::error::need_more) {
      ec = {};
      return false;
    }
    if (ec || parser_->is_header_done()) return true;
    if (used == 0) return false;
  }
  return false;
}

template <typename Executor>
bool Connection<Executor>::ParseBody(std::uint64_t limit, beast::error_code& ec) {
  for (;;) {
    if (parser_->is_done() || parser_->Stopped() || parser_->BodyBytes() > limit) return true;
    if (buffer_.size() == 0) return false;
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == http::error::need_more) {
      ec = {};
      return false;
    }
    if (ec) return true;
    if (used == 0) return false;
  }
}

template <typename Executor>
bool Connection<Executor>::Received(const std::tuple<beast::error_code, std::size_t>& result,
                                    beast::error_code& ec) {
  ec = std::get<0>(result);
  if (ec) return false;
  buffer_.commit(std::get<1>(result));
  return true;
}

// A head's time counts from the connection's start for its first request and
// from its first byte for later ones, as in Go's net/http: the wait before a
// later request is the idle time-out's, so a client that pauses between
// requests is not cut short, while one that connects and sends nothing is
// bounded by either.
template <typename Executor>
void Connection<Executor>::ArmHeadDeadline(bool nothing_yet,
                                           std::chrono::steady_clock::time_point since,
                                           std::chrono::steady_clock::time_point first_byte) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point at = Clock::time_point::max();
  const bool head_limited = timeouts_.header.count() > 0;
  if (nothing_yet) {
    if (timeouts_.idle.count() > 0) at = since + timeouts_.idle;
    if (head_limited && first_request_) at = std::min(at, since + timeouts_.header);
  } else if (head_limited) {
    at = (first_request_ ? since : first_byte) + timeouts_.header;
  }
  if (at == Clock::time_point::max()) {
    deadline_->Disarm();
  } else {
    deadline_->Arm(at);
  }
}

template <typename Executor>
void Connection<Executor>::ArmBodyDeadline() {
  if (deadline_ && timeouts_.body.count() > 0) {
    deadline_->Arm(std::chrono::steady_clock::now() + timeouts_.body);
  }
}

template <typename Executor>
typename Connection<Executor>::template Task<void> Connection<Executor>::Run() {
  using Clock = std::chrono::steady_clock;
  request_.SetRemoteAddress(RemoteAddressText(socket_));
  for (;;) {
    // The previous request's arena objects are gone by now; its memory goes back.
    response_.Clear();
    request_.Clear();
    arena_.release();
    if (buffer_.capacity() > kKeptBufferCapacity && buffer_.size() < kKeptBufferCapacity) {
      buffer_.shrink_to_fit();
    }
    parser_.emplace(request_);

    beast::error_code head_error;
    int empty_lines = 0;
    std::uint64_t head_bytes = 0;
    const Clock::time_point since = deadline_ ? Clock::now() : Clock::time_point();
    Clock::time_point first_byte;
    while (!ParseHead(empty_lines, head_bytes, head_error)) {
      idle_ = buffer_.size() == 0 && !parser_->got_some();
      if (idle_ && connections_.Draining()) co_return;
      if (deadline_) {
        if (!idle_ && first_byte == Clock::time_point()) first_byte = Clock::now();
        ArmHeadDeadline(idle_, since, first_byte);
      }
      const bool received = Received(
          co_await socket_.async_read_some(buffer_.prepare(kReadSize), kAwait), head_error);
      idle_ = false;
      if (TimedOut()) {
        // A client that has sent part of a request is told why it is cut
        // off, as RFC 9110 15.5.9 has it (Apache and Node do so too). With
        // nothing of one sent, the connection only closes: a client reusing
        // it may be sending its next request just now and would take a 408
        // for that request's answer (Go and nginx close silently for this).
        const bool nothing_sent = buffer_.size() == 0 && !parser_->got_some();
        if (auto* metrics = connections_.Metrics()) {
          metrics->LimitReached(timeouts_.HeadExpired(nothing_sent, first_request_));
        }
        if (nothing_sent) co_return;
        co_await Reject(408, messages::kRequestTimeout);
        co_return;
      }
      if (!received) break;
    }
    DisarmDeadline();
    if (head_error) {
      if (const Refusal& refusal = parser_->FieldRefusal(); refusal.status != 0) {
        co_await Reject(refusal.status, refusal.text);
      } else if (head_error == http::error::header_limit) {
        co_await Reject(431, messages::kHeaderTooLarge);
      } else if (IsParseError(head_error)) {
        co_await Reject(400, messages::kBadRequest);
      }
      co_return;  // otherwise the client went away, perhaps in mid-request
    }
    if (request_.Version() >= 11 && !request_.HasHeader("Host")) {
      co_await Reject(400, messages::kMissingHost);
      co_return;
    }
    request_.SetHasBody(!parser_->is_done());
    const bool expects_continue = request_.HasBody() && request_.Version() >= 11 &&
                                  EqualsIgnoreCase(request_.Header("Expect"), "100-continue");

    // A big request's work runs on the workers: all of it for a handler that
    // answers from the head (a GET), the part at the body's end otherwise.
    ExchangePtr exchange;
    std::exception_ptr failure;
    const auto serve = [&] {
      try {
        exchange = handler_.Serve(request_, response_);
      } catch (...) {
        failure = std::current_exception();
      }
    };
    if (IsHeavyRequest(head_bytes)) {
      co_await OnWorkers(workers_, serve);
    } else {
      serve();
    }
    if (failure) {
      LogPanic(failure);
      co_return;
    }
    if (response_.TakenOver()) {
      if (auto* metrics = connections_.Metrics()) metrics->Request(response_.Transport(), 101);
      PrepareHandover();
      co_return;
    }

    bool continue_sent = false;
    if (exchange) {
      if (!parser_->is_done()) {
        if (expects_continue) {
          const bool written = co_await WriteContinue();
          if (!written) co_return;
          continue_sent = true;
        }
        parser_->SetExchange(exchange.get());
        parser_->eager(true);
        beast::error_code body_error;
        try {
          while (!ParseBody(UINT64_MAX, body_error)) {
            ArmBodyDeadline();
            const bool received = Received(
                co_await socket_.async_read_some(buffer_.prepare(kReadSize), kAwait), body_error);
            if (!received || TimedOut()) break;
          }
        } catch (...) {
          failure = std::current_exception();
        }
        DisarmDeadline();
        parser_->SetExchange(nullptr);
        if (failure) {
          LogPanic(failure);
          co_return;
        }
        if (TimedOut()) {
          exchange.reset();
          if (auto* metrics = connections_.Metrics()) {
            metrics->LimitReached(support::LimitKind::kBodyTimeout);
          }
          co_await Reject(408, messages::kRequestTimeout);
          co_return;
        }
        if (body_error) {
          exchange.reset();
          if (IsParseError(body_error)) co_await Reject(400, messages::kBadRequest);
          co_return;
        }
      }
      const auto end = [&] {
        try {
          exchange->OnEnd(response_);
        } catch (...) {
          failure = std::current_exception();
        }
      };
      if (IsHeavyRequest(head_bytes + parser_->BodyBytes())) {
        co_await OnWorkers(workers_, end);
      } else {
        end();
      }
      if (failure) {
        LogPanic(failure);
        co_return;
      }
      exchange.reset();
    }

    // HTTP/1.0 has no chunked framing: the sender may have held back part of
    // the message, so nothing after it is read as a request (RFC 9112 6.1).
    bool keep_alive = parser_->keep_alive() && !(request_.Version() == 10 && parser_->chunked());
    bool drain = false;
    if (!parser_->is_done()) {
      const boost::optional<std::uint64_t> remaining = parser_->content_length_remaining();
      if (expects_continue && !continue_sent) {
        keep_alive = false;  // the client may or may not send the body now
      } else if (remaining && *remaining > kDrainLimit) {
        keep_alive = false;
      } else {
        drain = keep_alive;
      }
    }
    if (HasToken(response_.Header("Connection"), "close")) keep_alive = false;
    if (connections_.Draining()) keep_alive = false;

    Compose(keep_alive);
    const auto [write_error, written] = co_await asio::async_write(socket_, out_, kAwait);
    if (write_error) co_return;
    first_request_ = false;
    if (!keep_alive) {
      co_await CloseGracefully();
      co_return;
    }
    if (drain) {
      const std::uint64_t limit = parser_->BodyBytes() + kDrainLimit;
      parser_->eager(true);
      beast::error_code drain_error;
      while (!ParseBody(limit, drain_error)) {
        ArmBodyDeadline();
        const bool received = Received(
            co_await socket_.async_read_some(buffer_.prepare(kReadSize), kAwait), drain_error);
        // Answered already: a body that stalls now only closes the connection.
        if (!received || TimedOut()) break;
      }
      DisarmDeadline();
      if (drain_error || !parser_->is_done()) {
        co_await CloseGracefully();
        co_return;
      }
    }
  }
}

template <typename Executor>
void Connection<Executor>::Compose(bool keep_alive) {
  const int status = response_.Status();
  if (auto* metrics = connections_.Metrics()) metrics->Request(response_.Transport(), status);
  const bool head_request = request_.Method() == "HEAD";
  const bool body_allowed = BodyAllowed(status);
  const std::string& body = response_.Body();
  const HeadFields fields = ScanFields(response_.HeaderLines());
  std::string_view content_type;
  if (body_allowed && !body.empty() && !fields.has_content_type && !fields.encoded) {
    content_type = DetectContentType(body);
  }
  char reason_buffer[32];
  const std::string_view reason = ReasonPhrase(status, reason_buffer);

  // The head is written in place: room for every piece first, then the pieces.
  head_.resize(kHeadRoom + reason.size() + response_.HeaderLines().size() + content_type.size());
  HeadWriter out(head_.data());
  out.Put(request_.Version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  out.PutNumber(status);
  out.Put(" ");
  out.Put(reason);
  out.Put("\r\n");
  if (fields.owned_by_server) {
    PutHandlerFields(out, response_.HeaderLines());
  } else {
    out.Put(response_.HeaderLines());
  }
  if (!content_type.empty()) {
    out.Put("Content-Type: ");
    out.Put(content_type);
    out.Put("\r\n");
  }
  if (!keep_alive && request_.Version() >= 11) {
    out.Put("Connection: close\r\n");
  } else if (keep_alive && request_.Version() == 10) {
    out.Put("Connection: keep-alive\r\n");
  }
  out.Put("Date: ");
  out.Put(HttpDate());
  out.Put("\r\n");
  // A HEAD answer states the length a GET would get, unless there is nothing to measure.
  if (body_allowed && !(head_request && body.empty())) {
    out.Put("Content-Length: ");
    out.PutNumber(body.size());
    out.Put("\r\n");
  }
  out.Put("\r\n");
  head_.resize(static_cast<std::size_t>(out.End() - head_.data()));

  const bool send_body = body_allowed && !head_request;
  out_ = {asio::buffer(head_), send_body ? asio::buffer(body) : asio::const_buffer()};
}

template <typename Executor>
typename Connection<Executor>::template Task<bool> Connection<Executor>::Send() {
  const auto [ec, written] = co_await asio::async_write(socket_, out_, kAwait);
  co_return !ec;
}

template <typename Executor>
typename Connection<Executor>::template Task<bool> Connection<Executor>::WriteContinue() {
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  out_ = {asio::buffer(kContinue.data(), kContinue.size()), asio::const_buffer()};
  co_return co_await Send();
}

template <typename Executor>
typename Connection<Executor>::template Task<void> Connection<Executor>::Reject(
    int status, std::string_view text) {
  DisarmDeadline();
  response_.Clear();
  response_.SetStatus(status);
  response_.SetHeader("Content-Type", messages::kPlainText);
  response_.Body().assign(text);
  Compose(false);
  const bool written = co_await Send();
  if (written) co_await CloseGracefully();
}

template <typename Executor>
typename Connection<Executor>::template Task<void> Connection<Executor>::CloseGracefully() {
  using namespace asio::experimental::awaitable_operators;
  DisarmDeadline();
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  asio::basic_waitable_timer<std::chrono::steady_clock,
                             asio::wait_traits<std::chrono::steady_clock>, Executor>
      timer(socket_.get_executor(), kLingerTime);
  co_await (DiscardInput() || timer.async_wait(asio::use_awaitable_t<Executor>()));
  socket_.close(ignored);
}

template <typename Executor>
typename Connection<Executor>::template Task<void> Connection<Executor>::DiscardInput() {
  std::array<char, 4096> sink;
  for (;;) {
    const auto [ec, received] = co_await socket_.async_read_some(asio::buffer(sink), kAwait);
    if (ec) co_return;
  }
}

template <typename Executor>
void Connection<Executor>::PrepareHandover() {
  Handover& handover = handover_.emplace(Handover{
      response_.ReleaseUpgrader(),
      Takeover{tcp::socket(std::move(socket_)), {}, std::move(buffer_), workers_, operations_},
      std::string(request_.RemoteAddress()), nullptr});
  Takeover& takeover = handover.takeover;
  // In the set before this connection leaves it, so that a shutdown never
  // finds the set empty while the takeover runs.
  handover.member = std::make_unique<HandoverMember>(connections_, *handover.upgrader,
                                                     takeover.socket.get_executor());
  if (connections_.Draining()) handover.upgrader->Drain();
  takeover.request.method_string({request_.Method().data(), request_.Method().size()});
  takeover.request.target({request_.Target().data(), request_.Target().size()});
  takeover.request.version(static_cast<unsigned>(request_.Version()));
  for (const HeaderField& field : request_.Fields()) {
    takeover.request.insert(beast::string_view(field.name.data(), field.name.size()),
                            beast::string_view(field.value.data(), field.value.size()));
  }
}

template <typename Executor>
void Connection<Executor>::LogPanic(const std::exception_ptr& failure) const {
  server::LogPanic(request_.RemoteAddress(), failure);
}

// The upgrader's coroutine runs on the type-erased executor the socket now
// has, as a coroutine of its own: the HTTP connection's frame is gone while
// the takeover runs, so that an idle one holds only its own frames. The
// upgrader goes after the log, and after the set has forgotten it.
void StartHandover(Handover handover) {
  const asio::any_io_executor executor = handover.takeover.socket.get_executor();
  asio::awaitable<void> run = handover.upgrader->Run(std::move(handover.takeover));
  asio::co_spawn(
      executor, std::move(run),
      [upgrader = std::move(handover.upgrader), remote_address = std::move(handover.remote_address),
       member = std::move(handover.member)](const std::exception_ptr& failure) mutable {
        if (failure) LogPanic(remote_address, failure);
        member.reset();
      });
}

template <typename Executor>
asio::awaitable<void, Executor> ServeConnection(asio::basic_stream_socket<tcp, Executor> socket,
                                                asio::any_io_executor operations,
                                                const Handler& handler, Workers& workers,
                                                ConnectionSet& connections, ReadTimeouts timeouts) {
  std::exception_ptr failure;
  try {
    std::optional<Handover> handover;
    {
      const auto connection = std::make_unique<Connection<Executor>>(
          std::move(socket), operations, handler, workers, connections, timeouts);
      co_await connection->Run();
      handover = connection->ReleaseHandover();
    }
    if (handover) StartHandover(std::move(*handover));
  } catch (...) {
    failure = std::current_exception();
  }
  // Out of memory, most likely; the connection is dropped, the server goes on.
  if (failure) support::Logf(messages::kConnectionDropped, support::FailureText(failure));
}

}  // namespace

void StartConnection(DirectSocket socket, const asio::any_io_executor& operations,
                     const Handler& handler, Workers& workers, ConnectionSet& connections,
                     const ReadTimeouts& timeouts, std::pmr::memory_resource& handoff) {
  // The coroutine is made on its loop, from that thread's heap. The accepting
  // thread's heap keeps the sockets' reactor entries, which live on for the
  // next sockets; the coroutines and the tasks that carry the sockets between
  // them would keep those pages in use after their connections had closed.
  const DirectExecutor executor = socket.get_executor();
  auto start = [socket = std::move(socket), operations, &handler, &workers, &connections, &timeouts,
                executor]() mutable {
    asio::co_spawn(
        executor,
        ServeConnection(std::move(socket), operations, handler, workers, connections, timeouts),
        [](const std::exception_ptr&) {});
  };
  asio::post(executor, asio::bind_allocator(std::pmr::polymorphic_allocator<std::byte>(&handoff),
                                            std::move(start)));
}

}  // namespace orv::server
