#include "endpoint/endpoint.h"

#include <exception>
#include <optional>
#include <utility>

#include "endpoint/error_body.h"
#include "endpoint/http_transports.h"
#include "endpoint/messages.h"
#include "endpoint/multipart_transport.h"
#include "endpoint/websocket_transport.h"

namespace orv::endpoint {
namespace {

// The answer to a failure that escaped a transport. Headers the transport set,
// its Content-Type among them, stay; status and body are replaced, since
// nothing has been sent yet.
void AnswerFailure(server::Response& response, const support::Error& error) {
  NoteErrors(response, 1);
  response.SetStatus(422);
  response.Body().clear();
  AppendErrorBody(response.Body(), error.Message());
}

// The error a failure that escaped a transport turns into, after it has been
// reported: the pipeline's PresentFailure, or the default recover function
// for an endpoint without a pipeline.
support::Error Present(const Pipeline* pipeline, const RequestContext* context,
                       std::exception_ptr failure) {
  runtime::Context ctx;
  if (context != nullptr) ctx = context->ToContext();
  if (pipeline == nullptr)
    return support::Error(runtime::DefaultRecover(ctx, std::move(failure)).message);
  return support::Error(pipeline->PresentFailure(ctx, std::move(failure)).message);
}

// Keeps the failure catch armed while a transport reads the body.
class GuardedExchange final : public server::Exchange {
 public:
  GuardedExchange(const Pipeline* pipeline, server::ArenaPtr<RequestContext> context,
                  server::ExchangePtr inner)
      : pipeline_(pipeline), context_(std::move(context)), inner_(std::move(inner)) {}

  bool OnBody(std::string_view piece) override {
    if (error_) return false;
    try {
      return inner_->OnBody(piece);
    } catch (...) {
      error_ = Present(pipeline_, context_.get(), std::current_exception());
      return false;
    }
  }

  void OnEnd(server::Response& response) override {
    if (!error_) {
      try {
        inner_->OnEnd(response);
        return;
      } catch (...) {
        error_ = Present(pipeline_, context_.get(), std::current_exception());
      }
    }
    AnswerFailure(response, *error_);
  }

 private:
  const Pipeline* pipeline_;
  server::ArenaPtr<RequestContext> context_;  // outlives inner_, which may refer to it
  server::ExchangePtr inner_;
  std::optional<support::Error> error_;
};

}  // namespace

Endpoint::Endpoint(std::vector<std::unique_ptr<Transport>> transports)
    : transports_(std::move(transports)) {}

Endpoint::Endpoint(std::unique_ptr<Pipeline> pipeline,
                   std::vector<std::unique_ptr<Transport>> transports, CorsPolicy cors)
    : pipeline_(std::move(pipeline)), transports_(std::move(transports)), cors_(std::move(cors)) {}

Endpoint::~Endpoint() = default;

server::ExchangePtr Endpoint::Serve(const server::Request& request,
                                    server::Response& response) const {
  server::ArenaPtr<RequestContext> context;
  try {
    context = server::MakeArenaObject<RequestContext>(
        request, RequestContext{std::chrono::steady_clock::now()});
    if (cors_.Enabled()) cors_.AddHeaders(request, response);
    for (const std::unique_ptr<Transport>& transport : transports_) {
      if (!transport->Supports(request)) continue;
      server::ExchangePtr inner = transport->Serve(*context, request, response);
      if (!inner) return nullptr;
      return server::MakeExchange<GuardedExchange>(request, pipeline_.get(), std::move(context),
                                                   std::move(inner));
    }
    // Labelled by the server from the body: the endpoint sets no Content-Type here.
    response.SetStatus(400);
    NoteErrors(response, 1);
    AppendErrorBody(response.Body(), messages::kTransportNotSupported);
  } catch (...) {
    AnswerFailure(response, Present(pipeline_.get(), context.get(), std::current_exception()));
  }
  return nullptr;
}

std::vector<std::unique_ptr<Transport>> DefaultTransports(const Pipeline& pipeline,
                                                          const EndpointOptions& options) {
  const CorsPolicy cors(options.cors_origins);
  std::vector<std::unique_ptr<Transport>> transports;
  // WebSocket first (keep-alive every 10 seconds).
  transports.push_back(
      std::make_unique<WebSocketTransport>(pipeline, options.websocket, cors, options.access_log));
  transports.push_back(std::make_unique<OptionsTransport>(cors));
  transports.push_back(std::make_unique<GetTransport>(pipeline));
  transports.push_back(std::make_unique<PostTransport>(pipeline, options.max_body_bytes));
  // Multipart form last (32 MiB upload and in-memory limits).
  transports.push_back(
      std::make_unique<MultipartTransport>(pipeline, MultipartLimits{}, options.max_body_bytes));
  return transports;
}

std::unique_ptr<Endpoint> NewEndpoint(const runtime::ExecutableSchema& schema,
                                      PipelineConfig config, EndpointOptions options) {
  auto pipeline = std::make_unique<Pipeline>(schema, std::move(config));
  std::vector<std::unique_ptr<Transport>> transports = DefaultTransports(*pipeline, options);
  return std::make_unique<Endpoint>(std::move(pipeline), std::move(transports),
                                    CorsPolicy(std::move(options.cors_origins)));
}

}  // namespace orv::endpoint
