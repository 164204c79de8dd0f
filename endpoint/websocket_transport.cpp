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

void PipelineRunner::Run(StartRequest start, const std::stop_token& stop,
                         OperationSink& sink) const {
  runtime::Context ctx;
  // Each operation on a connection starts when its start message has arrived.
  ctx.operation_start = start.read_end;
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

    PreparedOperation prepared = pipeline_.PrepareOperation(ctx, std::move(params));
    if (!prepared.Ok()) {
      const runtime::Response response = pipeline_.RespondWithErrors(
          ctx.WithOperation(prepared.operation.get()), std::move(prepared.errors));
      std::string payload;
      if (PreparationFailureStatus(response.errors) == 422) {
        runtime::AppendErrorListJson(payload, response.errors);
        sink.Send(MessageKind::kError, payload);
      } else {
        AppendResponseBody(payload, response);
        sink.Send(MessageKind::kData, payload);
      }
      return;
    }
    if (stop.stop_requested()) {
      return;
    }
    RunningOperation running = pipeline_.RunOperation(ctx, *prepared.operation);
    while (!stop.stop_requested()) {
      const std::optional<runtime::Response> next = running.handler(running.context);
      if (!next) {
        break;
      }
      std::string payload;
      AppendResponseBody(payload, *next);
      sink.Send(MessageKind::kData, payload);
    }
  } catch (...) {
    try {
      std::string payload = "[";
      runtime::AppendErrorJson(payload, pipeline_.PresentFailure(ctx, std::current_exception()));
      payload.push_back(']');
      sink.Send(MessageKind::kError, payload);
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
