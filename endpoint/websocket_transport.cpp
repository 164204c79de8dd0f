#include "endpoint/websocket_transport.h"

#include <chrono>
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
  WebSocketAnswer(OperationSink& sink, const std::stop_token& stop, support::AccessRecord* note)
      : sink_(sink), stop_(stop), note_(note) {}

  bool Admit(const runtime::OperationContext& operation) override {
    if (note_ != nullptr) {
      note_->operation_type = gql::OperationTypeName(operation.operation->operation);
      if (!operation.operation->name.empty()) note_->operation_name = operation.operation->name;
    }
    return !stop_.stop_requested();
  }
  bool WantsResponse() override { return !stop_.stop_requested(); }

  void OnResponse(const runtime::Response& response) override {
    NoteErrors(response);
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
    NoteErrors(response);
    std::string payload;
    runtime::AppendErrorListJson(payload, response.errors);
    sink_.Send(MessageKind::kError, payload);
  }

 private:
  void NoteErrors(const runtime::Response& response) {
    if (note_ != nullptr) note_->errors += static_cast<int>(response.errors.size());
  }

  OperationSink& sink_;
  const std::stop_token& stop_;
  support::AccessRecord* note_;
};

// Counts the payload bytes of an operation's messages.
class CountingSink final : public OperationSink {
 public:
  explicit CountingSink(OperationSink& inner) : inner_(inner) {}

  void Send(MessageKind kind, std::string_view payload) override {
    bytes_ += payload.size();
    inner_.Send(kind, payload);
  }

  std::uint64_t Bytes() const { return bytes_; }

 private:
  OperationSink& inner_;
  std::uint64_t bytes_ = 0;
};

// The runner of one connection while the access log is on: what its lines
// take from the upgrade request, kept for the connection's life.
class LoggedRunner final : public OperationRunner {
 public:
  LoggedRunner(const PipelineRunner& runner, std::shared_ptr<support::AccessLog> log,
               const server::Request& request, std::string_view transport)
      : runner_(runner),
        log_(std::move(log)),
        remote_address_(request.RemoteAddress()),
        path_(request.Path()),
        traceparent_(request.Header("traceparent")),
        transport_(transport) {}

  void Run(StartRequest start, const std::stop_token& stop, OperationSink& sink) const override {
    support::AccessRecord record;
    record.time = std::chrono::system_clock::now();
    const std::chrono::steady_clock::time_point begin = start.read_end;
    CountingSink counted(sink);
    runner_.Run(std::move(start), stop, counted, &record);
    record.duration = std::chrono::steady_clock::now() - begin;
    record.remote_address = remote_address_;
    record.method = "GET";
    record.path = path_;
    record.status = 101;
    record.bytes = counted.Bytes();
    record.transport = transport_;
    record.traceparent = traceparent_;
    log_->Write(record);
  }

 private:
  const PipelineRunner& runner_;
  std::shared_ptr<support::AccessLog> log_;
  std::string remote_address_;
  std::string path_;
  std::string traceparent_;
  std::string_view transport_;
};

}  // namespace

void PipelineRunner::Run(StartRequest start, const std::stop_token& stop,
                         OperationSink& sink) const {
  Run(std::move(start), stop, sink, nullptr);
}

void PipelineRunner::Run(StartRequest start, const std::stop_token& stop, OperationSink& sink,
                         support::AccessRecord* note) const {
  runtime::Context ctx;
  // Each operation on a connection starts when its start message has arrived.
  ctx.operation_start = start.read_end;
  WebSocketAnswer answer(sink, stop, note);
  try {
    // A payload of null carries no request at all: read as one that cannot be read.
    std::optional<support::JsonResult<std::optional<RawParams>>> decoded;
    if (start.payload) decoded = RawParamsFromValue(*start.payload, /*keep_headers=*/true);
    if (!decoded || !decoded->Ok() || !decoded->value) {
      if (note != nullptr) note->errors = 1;
      sink.Send(MessageKind::kError, websocket_messages::kInvalidJsonErrors);
      return;
    }
    RawParams params = std::move(*decoded->value);
    if (note != nullptr) note->operation_name = params.operation_name;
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

WebSocketTransport::WebSocketTransport(const Pipeline& pipeline, ConnectionSettings settings,
                                       CorsPolicy cors,
                                       std::shared_ptr<support::AccessLog> access_log)
    : runner_(pipeline),
      settings_(settings),
      cors_(std::move(cors)),
      access_log_(std::move(access_log)) {
  settings_.metrics = pipeline.Metrics();
}

bool WebSocketTransport::Supports(const server::Request& request) const {
  return !request.Header("Upgrade").empty();
}

server::ExchangePtr WebSocketTransport::Serve(RequestContext&, const server::Request& request,
                                              server::Response& response) const {
  response.SetTransport(support::RequestTransport::kWebSocket);
  if (const std::optional<Refusal> refusal = CheckUpgrade(request, cors_)) {
    Refuse(response, *refusal);
    return nullptr;
  }
  ConnectionSettings settings = settings_;
  settings.agreed = ChooseSubprotocol(request);
  if (access_log_) {
    const std::string_view transport =
        SubprotocolName(settings.agreed.value_or(Subprotocol::kGraphqlWs));
    TakeOverAsWebSocket(request, response, settings,
                        std::make_shared<LoggedRunner>(runner_, access_log_, request, transport));
    return nullptr;
  }
  TakeOverAsWebSocket(request, response, settings, runner_);
  return nullptr;
}

}  // namespace orv::endpoint
