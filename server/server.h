#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/http.h"

namespace orv::server {

struct ServerOptions {
  // Threads that run connections; 0 means one per CPU the process may run on.
  unsigned threads = 0;
};

// An HTTP/1.1 server: one listener, one coroutine per connection, persistent
// connections, request heads up to 1 MiB, request bodies of any length streamed
// to the handler. It has no time-outs.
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
  // The port the listener is bound to (useful after listening on port 0).
  std::uint16_t Port() const;
  // Serves until the listener fails and returns that failure's text. Temporary
  // accept failures (out of file descriptors or buffers, an aborted
  // connection) are retried after a pause that doubles from 5 ms up to 1 s.
  std::string Serve();
  // Closes the listener, from any thread: Serve returns, and the connections
  // still open are dropped. For embedding and tests; the process never stops.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Listen, then Serve: returns the listener's error text, as serving only ever
// ends with one.
std::string ListenAndServe(std::string_view address, const Handler& handler);

// The number of CPUs in the process's affinity mask (at least 1).
unsigned AvailableCpus();

}  // namespace orv::server
