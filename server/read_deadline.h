#pragma once

// A deadline for a connection's reads; used by the server's own sources only.

#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "support/metrics.h"

namespace orv::server {

// The time-outs of the HTTP connections (ServerOptions); zero: none.
struct ReadTimeouts {
  std::chrono::milliseconds header{0};
  std::chrono::milliseconds idle{0};
  std::chrono::milliseconds body{0};

  bool Any() const { return header.count() > 0 || idle.count() > 0 || body.count() > 0; }
  // Which time-out passed while a request head was awaited: with nothing of
  // it sent the idle one, unless the first request's shorter head time-out
  // came first.
  support::LimitKind HeadExpired(bool nothing_sent, bool first_request) const {
    const bool idle_first =
        idle.count() > 0 && (!first_request || header.count() == 0 || idle <= header);
    return nothing_sent && idle_first ? support::LimitKind::kIdleTimeout
                                      : support::LimitKind::kHeaderTimeout;
  }
};

// Cancels the socket's pending read once the time it is armed for has come,
// and notes that it did. One timer serves every read of the connection and is
// moved only when the time changes. The timer's handler may run after the
// deadline (and the socket) are gone, so what it reaches lives in a state
// of its own, which the deadline cuts off from the socket when it goes.
// The socket's executor runs the handler, so it never runs beside the
// connection's own code.
template <typename Executor>
class ReadDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, Executor>;

  explicit ReadDeadline(Socket& socket)
      : timer_(socket.get_executor()), state_(std::make_shared<State>(State{&socket})) {}
  ~ReadDeadline() { state_->socket = nullptr; }
  ReadDeadline(const ReadDeadline&) = delete;
  ReadDeadline& operator=(const ReadDeadline&) = delete;

  // Reads still pending at `at` are cancelled then.
  void Arm(Clock::time_point at) {
    if (armed_ && at == timer_.expiry()) return;
    armed_ = true;
    timer_.expires_at(at);
    timer_.async_wait(
        [state = state_, generation = ++state_->generation](const boost::system::error_code& ec) {
          if (ec || generation != state->generation || state->socket == nullptr) return;
          state->passed = true;
          boost::system::error_code ignored;
          state->socket->cancel(ignored);
        });
  }
  // No read is cancelled from now on (until the next Arm); Passed stays as it is.
  void Disarm() {
    if (!armed_) return;
    armed_ = false;
    ++state_->generation;
    timer_.cancel();
  }
  // Whether a time armed for has come (and the read then pending was cancelled).
  bool Passed() const { return state_->passed; }

 private:
  struct State {
    Socket* socket;
    std::uint64_t generation = 0;
    bool passed = false;
  };

  boost::asio::basic_waitable_timer<Clock, boost::asio::wait_traits<Clock>, Executor> timer_;
  std::shared_ptr<State> state_;
  bool armed_ = false;
};

}  // namespace orv::server
