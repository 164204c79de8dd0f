#pragma once

// The opening handshake of the WebSocket transport (RFC 6455, section 4.2),
// up to the point where the connection is taken over.

#include <optional>
#include <string>
#include <string_view>

#include "endpoint/cors.h"
#include "endpoint/websocket_protocol.h"
#include "server/http.h"

namespace orv::endpoint {

// Why an upgrade is refused: the answer's status and the text for the log.
struct Refusal {
  int status = 400;
  std::string_view reason;
};

// Runs the checks of an upgrade request in their order; the first that fails
// is the refusal. The origin check passes the same origin and those `cors`
// allows; same origin means: no Origin header, or one whose URL's host (with
// port) equals the request's host, without regard to ASCII case.
std::optional<Refusal> CheckUpgrade(const server::Request& request, const CorsPolicy& cors = {});

// Fills `response` with the refusal (the status, Sec-Websocket-Version,
// a plain-text content type, the status text and a line feed, then the JSON
// "unable to upgrade" body) and logs it.
void Refuse(server::Response& response, const Refusal& refusal);

// The first subprotocol of the server's list ("graphql-ws", then
// "graphql-transport-ws") among the client's offers, when there is one.
std::optional<Subprotocol> ChooseSubprotocol(const server::Request& request);

// The value of Sec-WebSocket-Accept for a Sec-WebSocket-Key: the base64 text
// of the SHA-1 digest of the key followed by the RFC's GUID.
std::string AcceptKey(std::string_view key);

// The whole 101 answer.
std::string SwitchingProtocols(std::string_view key, std::optional<Subprotocol> protocol);

// Whether a comma-separated field (all fields of that name) holds `token`,
// compared without regard to ASCII case; empty list elements are skipped.
bool HeaderHasToken(const server::Request& request, std::string_view name, std::string_view token);

}  // namespace orv::endpoint
