#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/http.h"
#include "support/access_log.h"
#include "support/metrics.h"

namespace orv::server {

struct ServerOptions {
  // Threads that run connections, each with an event loop of its own; 0
  // means one per CPU the process may run on, but no more than one per 16
  // file descriptors it may open (a loop holds three of its own).
  unsigned threads = 0;
  // Where Listen() listens: "host:port", as Listen(address) takes it.
  std::string listen_address = ":8080";
  // How long a graceful shutdown waits for the open connections before it
  // closes what is left.
  std::chrono::milliseconds shutdown_timeout = std::chrono::seconds(10);
  // SIGTERM and SIGINT begin a graceful shutdown; a second one ends the
  // process at once (by that signal's default action). For a process that
  // runs one server.
  bool shutdown_on_signals = false;
  // Time-outs of the HTTP connections; zero (the default) means none. A
  // request head not read whole within `header_timeout` (counted from the
  // connection's start for its first request, from its first byte for later
  // ones) is answered 408 and the connection closed; a connection that has
  // sent nothing of its next request for `idle_timeout` is closed; a request
  // body that makes no progress for `body_timeout` is answered 408 (closed
  // without an answer once the answer has gone).
  std::chrono::milliseconds header_timeout{0};
  std::chrono::milliseconds idle_timeout{0};
  std::chrono::milliseconds body_timeout{0};
  // One line per answered request goes to this log (handlers add their
  // transport and operation through Response::AccessNote); none when null.
  // A connection taken over is logged by whoever took it.
  std::shared_ptr<support::AccessLog> access_log = nullptr;
  // Counts connections, requests and the time-outs they reach; none when
  // null. Must outlive the server.
  support::MetricsSink* metrics = nullptr;
};

// An HTTP/1.1 server: one listener, one coroutine per connection, persistent
// connections, request heads up to 1 MiB, request bodies of any length streamed
// to the handler. It has no time-outs besides the shutdown's unless the
// options set them.
//
// A graceful shutdown stops accepting; on each connection the request it has
// begun to read is read to the end of its body and answered with
// "Connection: close" (requests pipelined behind it are not read); idle
// connections are closed, and taken-over ones told to finish
// (Upgrader::Drain). Serve returns once no connection is left or the
// shutdown time-out has passed; what is still open then is dropped with the
// server.
class Server {
 public:
  explicit Server(const Handler& handler, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener on "host:port"; an empty host (":8080") means every
  // interface, IPv6 and IPv4. The port is a number or a service name. Returns
  // the error text when the listener cannot be opened.
  std::optional<std::string> Listen(std::string_view address);
  // Listens on the options' listen_address.
  std::optional<std::string> Listen();
  // The port the listener is bound to (useful after listening on port 0).
  std::uint16_t Port() const;
  // Serves until the listener fails and returns that failure's text, or until
  // a graceful shutdown has ended (logged in one line) and returns an empty
  // text. Temporary accept failures (out of file descriptors or buffers, an
  // aborted connection) are retried after a pause that doubles from 5 ms up
  // to 1 s.
  std::string Serve();
  // Begins a graceful shutdown, from any thread; later calls do nothing.
  void Shutdown();
  // Whether a shutdown has begun: what a readiness probe reports as not ready.
  bool Draining() const;
  // Closes the listener, from any thread: Serve returns, and the connections
  // still open are dropped. For tests.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The number of CPUs in the process's affinity mask (at least 1).
unsigned AvailableCpus();

}  // namespace orv::server
