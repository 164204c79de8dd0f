#pragma once

// The messages of the two GraphQL subprotocols spoken on a WebSocket: their
// kinds, the type names each subprotocol gives them, and their JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_field_reader.h"
#include "support/json_reader.h"
#include "support/json_value.h"

namespace orv::endpoint {

enum class Subprotocol : std::uint8_t {
  kGraphqlWs,           // "graphql-ws", also spoken when the client offers none
  kGraphqlTransportWs,  // "graphql-transport-ws"
};

enum class MessageKind : std::uint8_t {
  kInit,
  kConnectionAck,
  kKeepAlive,
  kConnectionError,
  kConnectionClose,
  kStart,
  kStop,
  kData,
  kComplete,
  kError,
  kPing,
  kPong,
};

// The kind's name in messages to the client ("stop subscription" for kStop).
std::string_view DisplayName(MessageKind kind);

// The name of the subprotocol as the handshake agrees on it.
std::string_view SubprotocolName(Subprotocol protocol);

// One message from the client.
struct Message {
  MessageKind kind = MessageKind::kInit;
  std::string id;
  // Absent when the message had no "payload" member; JSON null is present.
  std::optional<support::Value> payload;
};

// Reads one data message of the client, fed piece by piece as its frames
// arrive: the first JSON value only, an object whose members "payload" (any
// value), "id" (a string) and "type" (a string) are matched without regard to
// case (an exact match first); other members are ignored. The type must be
// one the subprotocol lets a client send.
class MessageReader {
 public:
  explicit MessageReader(Subprotocol protocol);

  // Pieces after the first value is complete are ignored.
  void Feed(std::string_view piece);
  // The message, or nothing when it is not a message of the subprotocol (bad
  // JSON, a member of the wrong type, a type name it does not read).
  std::optional<Message> Finish();

 private:
  Subprotocol protocol_;
  support::FieldReader reader_;
};

std::optional<Message> ReadMessage(Subprotocol protocol, std::string_view text);

// Appends one message to the client: {"payload":…,"id":"…","type":"…"} and a
// line feed. `payload` is compact JSON text with the HTML-safe escapes already
// applied; it and `id` are left out when empty. Returns false, appending
// nothing, when the subprotocol does not send this kind.
bool AppendMessage(std::string& out, Subprotocol protocol, MessageKind kind, std::string_view id,
                   std::string_view payload);

// The payload of a connection error: {"message":"…"}.
std::string ConnectionErrorPayload(std::string_view message);

}  // namespace orv::endpoint
