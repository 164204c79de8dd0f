#pragma once

// Taking a connection over from the HTTP server, as a WebSocket upgrade does.
// Only transport code that speaks another protocol on the socket includes
// this header; it brings in Asio and Beast.
//
// A handler decides in Serve: it calls response.TakeOver(upgrader) and returns
// null. The server then writes nothing, stops reading, and awaits
// upgrader->Run with the socket, the request head as Beast's request type
// (what a WebSocket accept wants) and every byte the client sent after the
// head. The connection's coroutine lives until Run returns; the socket is
// closed when the Takeover is destroyed. When the server shuts down it calls
// Drain, on the connection's executor, before or while Run runs; the
// upgrader then ends Run as soon as the work it has begun is done.

#include <cstddef>
#include <functional>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "server/workers.h"

namespace orv::server {

// The event loops of the server's io threads, seen from the one a connection
// runs on: Next gives the others in turn (the connection's own only when the
// server runs one loop), for work that must not hold up the connection's
// reads while it runs. Used on the connection's own loop.
class LoopRing {
 public:
  LoopRing(std::span<boost::asio::io_context* const> loops, std::size_t own)
      : loops_(loops), own_(own), next_(own) {}

  boost::asio::io_context::executor_type Next() {
    if (loops_.size() > 1) {
      next_ = (next_ + 1) % loops_.size();
      if (next_ == own_) next_ = (next_ + 1) % loops_.size();
    }
    return loops_[next_]->get_executor();
  }

 private:
  std::span<boost::asio::io_context* const> loops_;
  std::size_t own_;
  std::size_t next_;
};

struct Takeover {
  // Its executor is the connection's: the event loop of one io thread, which
  // runs the connection's handlers one at a time, so timers and reads may
  // share the socket.
  boost::asio::ip::tcp::socket socket;
  boost::beast::http::request<boost::beast::http::empty_body> request;
  boost::beast::flat_buffer buffer;
  // The server's threads for work that takes long (server/workers.h).
  std::reference_wrapper<Workers> workers;
  // The other io threads' loops, for work that may block for a while.
  LoopRing loops;
};

class Upgrader {
 public:
  virtual ~Upgrader() = default;
  virtual boost::asio::awaitable<void> Run(Takeover takeover) = 0;
  // The server is shutting down. Without an override, Run goes on to its end.
  virtual void Drain() {}
};

}  // namespace orv::server
