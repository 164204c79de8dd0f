#pragma once

// A WebSocket connection of the GraphQL endpoint after the handshake checks:
// the 101 answer, initialisation, the read loop, keep-alive, operations and
// the close procedure. The networking library stays inside the .cpp file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "endpoint/websocket_protocol.h"
#include "server/http.h"
#include "support/json_value.h"
#include "support/metrics.h"

namespace orv::endpoint {

// One start message, as the connection hands it to an operation.
struct StartRequest {
  std::string id;
  // Absent when the message had none.
  std::optional<support::Value> payload;
  // The connection's init payload, when the client sent one.
  std::shared_ptr<const support::Object> init_payload;
  // From when the connection began waiting for the message to when it was read.
  std::chrono::steady_clock::time_point read_start;
  std::chrono::steady_clock::time_point read_end;
};

// Where an operation's messages go; may be called from any thread.
class OperationSink {
 public:
  virtual ~OperationSink() = default;
  // Sends a message of `kind` (data or error) for the operation's id.
  virtual void Send(MessageKind kind, std::string_view payload) = 0;
};

// Runs the operations of start messages.
class OperationRunner {
 public:
  virtual ~OperationRunner() = default;
  // Runs one operation to its end on the calling thread (one of the server's,
  // never the connection's reader), sending its data and error messages;
  // the connection sends "complete" after it returns. Once `stop` is
  // requested the operation sends nothing more. Never throws.
  virtual void Run(StartRequest start, const std::stop_token& stop, OperationSink& sink) const = 0;
};

struct ConnectionSettings {
  // The subprotocol agreed in the handshake; none when the client offered
  // neither (the connection then speaks "graphql-ws").
  std::optional<Subprotocol> agreed;
  std::chrono::steady_clock::duration keep_alive_interval = std::chrono::seconds(10);
  // Zero for each of these three: none. A client that has sent no first
  // message within `init_timeout` is closed with 4408 (under graphql-ws after
  // a connection error); RFC 6455 pings go out every `ping_interval` (under
  // either subprotocol, besides graphql-ws's "ka" messages), so that proxies
  // keep quiet connections open; a message longer than `max_message_bytes`
  // closes the connection with 1009.
  std::chrono::steady_clock::duration init_timeout{0};
  std::chrono::steady_clock::duration ping_interval{0};
  std::size_t max_message_bytes = 0;
  // A client that does not read its messages: the connection stops reading
  // further messages while more than `pause_reading_bytes` wait to go out or
  // `max_running_operations` operations run, and is dropped when more than
  // `max_queued_bytes` wait (a single message of any size may always wait).
  std::size_t pause_reading_bytes = std::size_t{1} << 20;
  std::size_t max_running_operations = 64;
  std::size_t max_queued_bytes = std::size_t{16} << 20;
  // Counts the connection, its running operations and the limits it
  // reaches; none when null.
  support::MetricsSink* metrics = nullptr;
};

// Hands the request's connection over to a WebSocket connection once the
// handler returns; `runner` must outlive it.
void TakeOverAsWebSocket(const server::Request& request, server::Response& response,
                         ConnectionSettings settings, const OperationRunner& runner);
// The same with a runner the connection keeps alive (one made for it).
void TakeOverAsWebSocket(const server::Request& request, server::Response& response,
                         ConnectionSettings settings,
                         std::shared_ptr<const OperationRunner> runner);

}  // namespace orv::endpoint
