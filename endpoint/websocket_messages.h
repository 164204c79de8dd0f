#pragma once

// Every text of the WebSocket transport that reaches a client or the log.

#include <string_view>

namespace orv::endpoint::websocket_messages {

// Reasons for refusing an upgrade; they go to the log, not to the client.
inline constexpr std::string_view kNoConnectionUpgrade =
    "websocket: the client is not using the websocket protocol: 'upgrade' token not found in "
    "'Connection' header";
inline constexpr std::string_view kNoUpgradeWebsocket =
    "websocket: the client is not using the websocket protocol: 'websocket' token not found in "
    "'Upgrade' header";
inline constexpr std::string_view kMethodNotGet =
    "websocket: the client is not using the websocket protocol: request method is not GET";
inline constexpr std::string_view kUnsupportedVersion =
    "websocket: unsupported version: 13 not found in 'Sec-Websocket-Version' header";
inline constexpr std::string_view kOriginNotAllowed =
    "websocket: request origin not allowed by the same-origin check";
inline constexpr std::string_view kMissingKey =
    "websocket: not a websocket handshake: 'Sec-WebSocket-Key' header is missing or blank";

// The log line of a refused upgrade. Arguments: the kind of response writer,
// the reason.
inline constexpr std::string_view kUnableToUpgradeLog = "unable to upgrade {} to websocket {}: ";
inline constexpr std::string_view kResponseWriterKind = "server::Response";
// The message of the error body appended to a refusal.
inline constexpr std::string_view kUnableToUpgrade = "unable to upgrade";

// Header fields and values of the handshake answers.
inline constexpr std::string_view kVersionField = "Sec-Websocket-Version";
inline constexpr std::string_view kVersion = "13";
inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
inline constexpr std::string_view kNoSniff = "nosniff";
inline constexpr std::string_view kSwitchingProtocols =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
    "Upgrade\r\nSec-WebSocket-Accept: ";
inline constexpr std::string_view kProtocolField = "Sec-WebSocket-Protocol: ";

// The subprotocols, in the server's order of preference.
inline constexpr std::string_view kGraphqlWs = "graphql-ws";
inline constexpr std::string_view kGraphqlTransportWs = "graphql-transport-ws";

// Messages to the client. "unexpected message " is followed by the display
// name of the message's kind.
inline constexpr std::string_view kInvalidJson = "invalid json";
inline constexpr std::string_view kUnexpectedMessage = "unexpected message ";

// Close texts.
inline constexpr std::string_view kDecodingError = "decoding error";
inline constexpr std::string_view kUnexpectedMessageClose = "unexpected message";
inline constexpr std::string_view kTerminated = "terminated";
inline constexpr std::string_view kGoingAway = "server shutting down";
// The close text (and, under graphql-ws, the connection error's message) for
// a client that sent no connection_init in time.
inline constexpr std::string_view kInitialisationTimeout = "Connection initialisation timeout";

// The operation-level answer to a start message whose payload cannot be read.
inline constexpr std::string_view kInvalidJsonErrors = R"([{"message":"invalid json"}])";

}  // namespace orv::endpoint::websocket_messages
