#pragma once

#include <memory>

#include "endpoint/cors.h"
#include "endpoint/pipeline.h"
#include "endpoint/transport.h"
#include "endpoint/websocket_connection.h"
#include "support/access_log.h"

namespace orv::endpoint {

// Runs the operations of start messages through the operation pipeline.
class PipelineRunner final : public OperationRunner {
 public:
  explicit PipelineRunner(const Pipeline& pipeline) : pipeline_(pipeline) {}

  void Run(StartRequest start, const std::stop_token& stop, OperationSink& sink) const override;
  // Run, noting the operation's name, type and errors into `note` when there is one.
  void Run(StartRequest start, const std::stop_token& stop, OperationSink& sink,
           support::AccessRecord* note) const;

 private:
  const Pipeline& pipeline_;
};

// GraphQL over a WebSocket: takes every request with a non-empty Upgrade
// header, whatever its method. It refuses a request that fails a handshake
// check with the check's status (and logs why), and otherwise takes the
// connection over and serves it with the subprotocol agreed on,
// "graphql-ws" or "graphql-transport-ws", keeping the connection alive with
// "ka" messages under "graphql-ws". Origins `cors` allows pass the origin
// check; with `access_log`, each operation is logged in one line when it ends.
class WebSocketTransport final : public Transport {
 public:
  explicit WebSocketTransport(const Pipeline& pipeline,
                              ConnectionSettings settings = ConnectionSettings{},
                              CorsPolicy cors = {},
                              std::shared_ptr<support::AccessLog> access_log = nullptr);

  bool Supports(const server::Request& request) const override;
  server::ExchangePtr Serve(RequestContext& context, const server::Request& request,
                            server::Response& response) const override;

 private:
  PipelineRunner runner_;
  ConnectionSettings settings_;
  CorsPolicy cors_;
  std::shared_ptr<support::AccessLog> access_log_;
};

}  // namespace orv::endpoint
