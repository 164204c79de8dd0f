#pragma once

// What the server, the endpoint and the pipeline count while metrics are on:
// a sink they call at each event, made and exposed elsewhere (metrics/). A
// layer that counts holds a pointer to the sink, null while metrics are off,
// so that counting then costs a test of that pointer. An implementation must
// neither lock nor allocate: it is called on the path of every request.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orv::support {

// What carried a request. kOther until a handler says otherwise (the page,
// refusals of the server itself).
enum class RequestTransport : std::uint8_t {
  kOther,
  kGet,
  kPost,
  kMultipart,
  kWebSocket,
  kOptions
};
inline constexpr std::size_t kRequestTransports = 6;

enum class WebSocketProtocol : std::uint8_t { kGraphqlWs, kGraphqlTransportWs };
inline constexpr std::size_t kWebSocketProtocols = 2;

// A limit that refused or ended a request or a connection.
enum class LimitKind : std::uint8_t {
  kHeaderTimeout,
  kIdleTimeout,
  kBodyTimeout,
  kWebSocketInitTimeout,
  kBodyTooLarge,
  kWebSocketMessageTooLarge,
  kDepth,
  kAliases,
  kComplexity,
};
inline constexpr std::size_t kLimitKinds = 9;

enum class CacheKind : std::uint8_t { kDocument, kPersistedQuery };
inline constexpr std::size_t kCacheKinds = 2;
enum class CacheEvent : std::uint8_t { kHit, kMiss, kEviction };
inline constexpr std::size_t kCacheEvents = 3;

// Parse covers the document cache's lookup; validate everything from the
// parsed document to the coerced variables (operation choice and limits
// included); execute the run to its last response.
enum class OperationPhase : std::uint8_t { kParse, kValidate, kExecute };
inline constexpr std::size_t kOperationPhases = 3;

// kUnknown: no operation was chosen (the request failed before).
enum class OperationType : std::uint8_t { kUnknown, kQuery, kMutation, kSubscription };
inline constexpr std::size_t kOperationTypes = 4;

// How an operation ended: its responses had no errors, some had field
// errors, or the request failed (by the failure's error code).
enum class OperationOutcome : std::uint8_t {
  kOk,
  kFieldErrors,
  kParseFailed,
  kValidationFailed,
  kPersistedQueryNotFound,
  // Another refusal of the persisted-query extension (a bad hash or version).
  kPersistedQueryInvalid,
  kDepthLimitExceeded,
  kAliasLimitExceeded,
  kComplexityLimitExceeded,
  // A failure escaped a step and was answered with the presented error.
  kInternal,
};
inline constexpr std::size_t kOperationOutcomes = 10;

class MetricsSink {
 public:
  virtual ~MetricsSink() = default;

  // One answered request, when its answer is composed (101 for a takeover).
  virtual void Request(RequestTransport transport, int status) noexcept = 0;
  // An HTTP connection opened (+1) or closed (-1).
  virtual void HttpConnections(int delta) noexcept = 0;
  // A WebSocket connection opened or closed; an operation on one began or ended.
  virtual void WebSocketConnections(WebSocketProtocol protocol, int delta) noexcept = 0;
  virtual void WebSocketOperations(WebSocketProtocol protocol, int delta) noexcept = 0;
  virtual void LimitReached(LimitKind kind) noexcept = 0;
  virtual void Cache(CacheKind cache, CacheEvent event) noexcept = 0;
  virtual void Phase(OperationPhase phase, std::chrono::nanoseconds duration) noexcept = 0;
  virtual void Operation(OperationType type, OperationOutcome outcome) noexcept = 0;
};

// Counts one open WebSocket connection for as long as it lives.
class WebSocketConnectionCount {
 public:
  WebSocketConnectionCount(MetricsSink* sink, WebSocketProtocol protocol)
      : sink_(sink), protocol_(protocol) {
    if (sink_ != nullptr) sink_->WebSocketConnections(protocol_, 1);
  }
  ~WebSocketConnectionCount() {
    if (sink_ != nullptr) sink_->WebSocketConnections(protocol_, -1);
  }
  WebSocketConnectionCount(const WebSocketConnectionCount&) = delete;
  WebSocketConnectionCount& operator=(const WebSocketConnectionCount&) = delete;

 private:
  MetricsSink* sink_;
  WebSocketProtocol protocol_;
};

}  // namespace orv::support
