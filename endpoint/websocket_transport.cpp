#include "endpoint/websocket_transport.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "endpoint/request_reader.h"
#include "endpoint/websocket_handshake.h"
#include "endpoint/websocket_messages.h"
#include "runtime/gql_error.h"

namespace orv::endpoint {
namespace {

// Sends what the pipeline tells as messages of one operation: a failure that
// answers 422 over HTTP as "error" with its errors, everything else as data.
// Once the operation is stopped it runs no further.
class WebSocketAnswer final : public ResponseSink {
 public:
  WebSocketAnswer(OperationSink& sink, const std::stop_token& stop) : sink_(sink), stop_(stop) {}

  bool Admit(const runtime::OperationContext&) override { return !stop_.stop_requested(); }
  bool WantsResponse() override { return !stop_.stop_requested(); }

  void OnResponse(const runtime::Response& response) override {
    std::string payload;
    AppendResponseBody(payload, response);
    sink_.Send(MessageKind::kData, payload);
  }

  // The connection sends "complete" once the runner returns.
  void OnRunEnd() override {}

  void OnFailure(FailureKind kind, const runtime::Response& response) override {
    if (FailureStatus(kind) != 422) {
      OnResponse(response);
      return;
    }
    std::string payload;
    runtime::AppendErrorListJson(payload, response.errors);
    sink_.Send(MessageKind::kError, payload);
  }

 private:
  OperationSink& sink_;
  const std::stop_token& stop_;
};

}  // namespace

void PipelineRunner::Run(StartRequest start, const std::stop_token& stop,
                         OperationSink& sink) const {
  runtime::Context ctx;
  // Each operation on a connection starts when its start message has arrived.
  ctx.operation_start = start.read_end;
  WebSocketAnswer answer(sink, stop);
  try {
    // A payload of null carries no request at all: read as one that cannot be read.
    std::optional<support::JsonResult<std::optional<RawParams>>> decoded;
    if (start.payload) decoded = RawParamsFromValue(*start.payload, /*keep_headers=*/true);
    if (!decoded || !decoded->Ok() || !decoded->value) {
      sink.Send(MessageKind::kError, websocket_messages::kInvalidJsonErrors);
      return;
    }
    RawParams params = std::move(*decoded->value);
    params.read_time = {start.read_start, runtime::Clock::now()};

    pipeline_.Serve(ctx, std::move(params), answer);
  } catch (...) {
    // A failure while decoding the request (Serve presents its own), or
    // while Serve presented one.
    try {
      pipeline_.Fail(ctx, std::current_exception(), answer);
    } catch (...) {
      // Out of memory while reporting: the operation ends with "complete" alone.
    }
  }
}

WebSocketTransport::WebSocketTransport(const Pipeline& pipeline, ConnectionSettings settings)
    : runner_(pipeline), settings_(settings) {}

bool WebSocketTransport::Supports(const server::Request& request) const {
  return !request.Header("Upgrade").empty();
}

server::ExchangePtr WebSocketTransport::Serve(RequestContext&, const server::Request& request,
                                              server::Response& response) const {
  if (const std::optional<Refusal> refusal = CheckUpgrade(request)) {
    Refuse(response, *refusal);
    return nullptr;
  }
  ConnectionSettings settings = settings_;
  settings.agreed = ChooseSubprotocol(request);
  TakeOverAsWebSocket(request, response, settings, runner_);
  return nullptr;
}

}  // namespace orv::endpoint
