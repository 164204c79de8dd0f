#include "server/connection.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

#include "server/date.h"
#include "server/messages.h"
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

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

constexpr std::uint32_t kHeaderLimit = 1 << 20;
constexpr std::size_t kReadSize = 16 * 1024;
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

bool BodyAllowed(int status) {
  return !(status >= 100 && status < 200) && status != 204 && status != 304;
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

std::string RemoteAddressText(const tcp::socket& socket) {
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

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target,
                       int version, beast::error_code& ec) override {
    if (!request_.SetRequestLine({method.data(), method.size()}, {target.data(), target.size()},
                                 version)) {
      ec = http::error::bad_target;
    }
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     beast::error_code&) override {
    // Chunked trailers arrive as fields too; the head the handler reads is final.
    if (head_done_) return;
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
  bool stopped_ = false;
  std::uint64_t body_bytes_ = 0;
};

class Connection {
 public:
  Connection(tcp::socket socket, const Handler& handler)
      : arena_(arena_storage_, sizeof arena_storage_),
        socket_(std::move(socket)),
        handler_(handler),
        request_(&arena_) {}

  asio::awaitable<void> Run();

 private:
  asio::awaitable<beast::error_code> ReadHead();
  // Parses body until the message ends, the exchange stops, or more than
  // `limit` body bytes have been read in all.
  asio::awaitable<beast::error_code> ReadBody(std::uint64_t limit);
  asio::awaitable<bool> Write(bool keep_alive);
  asio::awaitable<bool> WriteContinue();
  asio::awaitable<void> Reject(int status, std::string_view text);
  asio::awaitable<void> CloseGracefully();
  asio::awaitable<void> DiscardInput();
  asio::awaitable<void> HandOver();
  void LogPanic(const std::exception_ptr& failure) const;

  alignas(std::max_align_t) std::byte arena_storage_[kArenaSize];
  std::pmr::monotonic_buffer_resource arena_;
  tcp::socket socket_;
  const Handler& handler_;
  beast::flat_buffer buffer_;
  Request request_;
  Response response_;
  std::optional<RequestParser> parser_;
  std::string head_;
};

asio::awaitable<void> Connection::Run() {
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

    const beast::error_code head_error = co_await ReadHead();
    if (head_error) {
      if (head_error == http::error::header_limit) {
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

    ExchangePtr exchange;
    try {
      exchange = handler_.Serve(request_, response_);
    } catch (...) {
      LogPanic(std::current_exception());
      co_return;
    }
    if (response_.TakenOver()) {
      co_await HandOver();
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
        beast::error_code body_error;
        std::exception_ptr failure;
        try {
          body_error = co_await ReadBody(UINT64_MAX);
        } catch (...) {
          failure = std::current_exception();
        }
        parser_->SetExchange(nullptr);
        if (failure) {
          LogPanic(failure);
          co_return;
        }
        if (body_error) {
          exchange.reset();
          if (IsParseError(body_error)) co_await Reject(400, messages::kBadRequest);
          co_return;
        }
      }
      try {
        exchange->OnEnd(response_);
      } catch (...) {
        LogPanic(std::current_exception());
        co_return;
      }
      exchange.reset();
    }

    bool keep_alive = parser_->keep_alive();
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

    const bool written = co_await Write(keep_alive);
    if (!written) co_return;
    if (!keep_alive) {
      co_await CloseGracefully();
      co_return;
    }
    if (drain) {
      const beast::error_code drain_error = co_await ReadBody(parser_->BodyBytes() + kDrainLimit);
      if (drain_error || !parser_->is_done()) {
        co_await CloseGracefully();
        co_return;
      }
    }
  }
}

asio::awaitable<beast::error_code> Connection::ReadHead() {
  for (;;) {
    if (buffer_.size() != 0) {
      beast::error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec && ec != http::error::need_more) co_return ec;
      if (!ec && parser_->is_header_done()) co_return ec;
      if (!ec && used != 0) continue;
    }
    const auto [ec, received] =
        co_await socket_.async_read_some(buffer_.prepare(kReadSize), kUseTuple);
    if (ec) co_return ec;
    buffer_.commit(received);
  }
}

asio::awaitable<beast::error_code> Connection::ReadBody(std::uint64_t limit) {
  parser_->eager(true);
  for (;;) {
    if (parser_->is_done() || parser_->Stopped() || parser_->BodyBytes() > limit) {
      co_return beast::error_code();
    }
    if (buffer_.size() != 0) {
      beast::error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec && ec != http::error::need_more) co_return ec;
      if (!ec && used != 0) continue;
    }
    const auto [ec, received] =
        co_await socket_.async_read_some(buffer_.prepare(kReadSize), kUseTuple);
    if (ec) co_return ec;
    buffer_.commit(received);
  }
}

std::string_view ReasonPhrase(int status, char (&fallback)[32]) {
  const http::status known = http::int_to_status(static_cast<unsigned>(status));
  if (known != http::status::unknown) {
    const beast::string_view reason = http::obsolete_reason(known);
    return {reason.data(), reason.size()};
  }
  const auto end = fmt::format_to_n(fallback, sizeof fallback, "status code {}", status).out;
  return {fallback, static_cast<std::size_t>(end - fallback)};
}

asio::awaitable<bool> Connection::Write(bool keep_alive) {
  const int status = response_.Status();
  const bool head_request = request_.Method() == "HEAD";
  const bool body_allowed = BodyAllowed(status);
  response_.DeleteHeader("Connection");
  response_.DeleteHeader("Content-Length");
  response_.DeleteHeader("Transfer-Encoding");
  const std::string& body = response_.Body();

  char reason_buffer[32];
  head_.clear();
  head_.append(request_.Version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  fmt::format_to(std::back_inserter(head_), "{} {}\r\n", status,
                 ReasonPhrase(status, reason_buffer));
  head_.append(response_.HeaderLines());
  if (body_allowed && !body.empty() && !response_.HasHeader("Content-Type") &&
      response_.Header("Content-Encoding").empty()) {
    head_.append("Content-Type: ").append(DetectContentType(body)).append("\r\n");
  }
  if (!keep_alive && request_.Version() >= 11) {
    head_.append("Connection: close\r\n");
  } else if (keep_alive && request_.Version() == 10) {
    head_.append("Connection: keep-alive\r\n");
  }
  head_.append("Date: ").append(HttpDate()).append("\r\n");
  // A HEAD answer states the length a GET would get, unless there is nothing to measure.
  if (body_allowed && !(head_request && body.empty())) {
    fmt::format_to(std::back_inserter(head_), "Content-Length: {}\r\n", body.size());
  }
  head_.append("\r\n");

  const bool send_body = body_allowed && !head_request;
  const std::array<asio::const_buffer, 2> buffers{
      asio::buffer(head_), send_body ? asio::buffer(body) : asio::const_buffer()};
  const auto [ec, written] = co_await asio::async_write(socket_, buffers, kUseTuple);
  co_return !ec;
}

asio::awaitable<bool> Connection::WriteContinue() {
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  const auto [ec, written] = co_await asio::async_write(
      socket_, asio::buffer(kContinue.data(), kContinue.size()), kUseTuple);
  co_return !ec;
}

asio::awaitable<void> Connection::Reject(int status, std::string_view text) {
  response_.Clear();
  response_.SetStatus(status);
  response_.SetHeader("Content-Type", messages::kPlainText);
  response_.Body().assign(text);
  const bool written = co_await Write(false);
  if (written) co_await CloseGracefully();
}

asio::awaitable<void> Connection::CloseGracefully() {
  using namespace asio::experimental::awaitable_operators;
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  asio::steady_timer timer(socket_.get_executor(), kLingerTime);
  co_await (DiscardInput() || timer.async_wait(asio::use_awaitable));
  socket_.close(ignored);
}

asio::awaitable<void> Connection::DiscardInput() {
  std::array<char, 4096> sink;
  for (;;) {
    const auto [ec, received] = co_await socket_.async_read_some(asio::buffer(sink), kUseTuple);
    if (ec) co_return;
  }
}

asio::awaitable<void> Connection::HandOver() {
  std::unique_ptr<Upgrader> upgrader = response_.ReleaseUpgrader();
  Takeover takeover{std::move(socket_), {}, std::move(buffer_)};
  takeover.request.method_string({request_.Method().data(), request_.Method().size()});
  takeover.request.target({request_.Target().data(), request_.Target().size()});
  takeover.request.version(static_cast<unsigned>(request_.Version()));
  for (const HeaderField& field : request_.Fields()) {
    takeover.request.insert(beast::string_view(field.name.data(), field.name.size()),
                            beast::string_view(field.value.data(), field.value.size()));
  }
  std::exception_ptr failure;
  try {
    co_await upgrader->Run(std::move(takeover));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) LogPanic(failure);
}

void Connection::LogPanic(const std::exception_ptr& failure) const {
  support::Logf(messages::kPanicServing, request_.RemoteAddress(), support::FailureText(failure),
                support::CurrentStackTrace());
}

}  // namespace

asio::awaitable<void> ServeConnection(tcp::socket socket, const Handler& handler) {
  std::exception_ptr failure;
  try {
    const auto connection = std::make_unique<Connection>(std::move(socket), handler);
    co_await connection->Run();
  } catch (...) {
    failure = std::current_exception();
  }
  // Out of memory, most likely; the connection is dropped, the server goes on.
  if (failure) support::Logf(messages::kConnectionDropped, support::FailureText(failure));
}

}  // namespace orv::server
