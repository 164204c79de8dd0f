#pragma once

// Taking a connection over from the HTTP server, as a WebSocket upgrade does.
// Only transport code that speaks another protocol on the socket includes
// this header; it brings in Asio and Beast.
//
// A handler decides in Serve: it calls response.TakeOver(upgrader) and returns
// null. The server then writes nothing, stops reading, and runs
// upgrader->Run with the socket, the request head as Beast's request type
// (what a WebSocket accept wants) and every byte the client sent after the
// head, as a coroutine of its own once the HTTP connection's memory is gone;
// the upgrader lives until Run returns, and the socket is closed when the
// Takeover is destroyed. When the server shuts down it calls
// Drain, on the connection's executor, before or while Run runs; the
// upgrader then ends Run as soon as the work it has begun is done.

#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "server/workers.h"

namespace orv::server {

struct Takeover {
  // Its executor is the connection's: the event loop of one io thread, which
  // runs the connection's handlers one at a time, so timers and reads may
  // share the socket.
  boost::asio::ip::tcp::socket socket;
  boost::beast::http::request<boost::beast::http::empty_body> request;
  boost::beast::flat_buffer buffer;
  // The server's threads for work that takes long (server/workers.h).
  std::reference_wrapper<Workers> workers;
  // Where work runs that must not hold up the connection's reads (an
  // operation, which may wait for a while): with several io threads, threads
  // of their number that serve no connection and share one queue, so that
  // such work never holds up another connection either; with one, its loop.
  boost::asio::any_io_executor operations;
};

class Upgrader {
 public:
  virtual ~Upgrader() = default;
  virtual boost::asio::awaitable<void> Run(Takeover takeover) = 0;
  // The server is shutting down. Without an override, Run goes on to its end.
  virtual void Drain() {}
};

}  // namespace orv::server
