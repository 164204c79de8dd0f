/*
 * Translates between the JSON text on the wire and the message kinds of the two subprotocols,
 * using one constant table of type names per subprotocol. Incoming text is fed to a MessageReader,
 * whose Finish turns the "type" string into a kind through ClientKind. Outgoing messages go the
 * other way: AppendMessage gets the name from ServerName and writes the JSON by hand. The tables
 * thus decide what may be read and what may be sent in each direction, and a pair without a
 * suitable row yields no message.
 */
#include "endpoint/websocket_protocol.h"

#include <array>
#include <cstddef>
#include <utility>

#include "endpoint/websocket_messages.h"
#include "support/json_writer.h"

namespace orv::endpoint {
namespace {

namespace texts = websocket_messages;

// Who may send a type name.
enum class Sender : std::uint8_t { kClient, kServer, kBoth };

// One row of a subprotocol's table. `sender` lets a name or a kind be looked up for one direction
// only.
struct TypeName {
  MessageKind kind;
  std::string_view name;
  Sender sender;
};

// Every type name of "graphql-ws". A client may send any of them; each is
// read as its kind.
constexpr std::array kGraphqlWsTypes{
    TypeName{MessageKind::kInit, "connection_init", Sender::kClient},
    TypeName{MessageKind::kConnectionAck, "connection_ack", Sender::kServer},
    TypeName{MessageKind::kKeepAlive, "ka", Sender::kServer},
    TypeName{MessageKind::kConnectionError, "connection_error", Sender::kServer},
    TypeName{MessageKind::kConnectionClose, "connection_terminate", Sender::kClient},
    TypeName{MessageKind::kStart, "start", Sender::kClient},
    TypeName{MessageKind::kStop, "stop", Sender::kClient},
    TypeName{MessageKind::kData, "data", Sender::kServer},
    TypeName{MessageKind::kComplete, "complete", Sender::kServer},
    TypeName{MessageKind::kError, "error", Sender::kServer},
};

// Every type name of "graphql-transport-ws". "complete" names two kinds: a
// client's stops an operation, the server's ends one.
constexpr std::array kGraphqlTransportWsTypes{
    TypeName{MessageKind::kInit, "connection_init", Sender::kClient},
    TypeName{MessageKind::kConnectionAck, "connection_ack", Sender::kServer},
    TypeName{MessageKind::kStart, "subscribe", Sender::kClient},
    TypeName{MessageKind::kData, "next", Sender::kServer},
    TypeName{MessageKind::kError, "error", Sender::kServer},
    TypeName{MessageKind::kStop, "complete", Sender::kClient},
    TypeName{MessageKind::kComplete, "complete", Sender::kServer},
    TypeName{MessageKind::kPing, "ping", Sender::kBoth},
    TypeName{MessageKind::kPong, "pong", Sender::kBoth},
};

constexpr std::array<support::FieldSpec, 3> kMessageFields{{
    {"payload", support::FieldType::kAny},
    {"id", support::FieldType::kString},
    {"type", support::FieldType::kString},
}};
// Positions in kMessageFields, which Finish passes to Field(); they must change together with the
// order of its rows.
constexpr std::size_t kPayloadField = 0;
constexpr std::size_t kIdField = 1;
constexpr std::size_t kTypeField = 2;

// The search goes on after a row with the right name but the wrong sender, because a name can
// occur twice. Under "graphql-transport-ws" a client's "complete" gives kStop whichever of its two
// rows comes first.
template <std::size_t N>
std::optional<MessageKind> ClientKind(const std::array<TypeName, N>& types, std::string_view name,
                                      bool graphql_ws) {
  for (const TypeName& type : types) {
    if (type.name != name) {
      continue;
    }
    // Under "graphql-ws" a client's message of a server kind is read as that
    // kind (and then refused as unexpected); under "graphql-transport-ws" it
    // is not a message at all.
    if (graphql_ws || type.sender != Sender::kServer) {
      return type.kind;
    }
  }
  return std::nullopt;
}

// An empty result means that the server does not send this kind: kKeepAlive has no row under
// "graphql-transport-ws", and kStop has only a client's row.
template <std::size_t N>
std::string_view ServerName(const std::array<TypeName, N>& types, MessageKind kind) {
  for (const TypeName& type : types) {
    if (type.kind == kind && type.sender != Sender::kClient) {
      return type.name;
    }
  }
  return {};
}

}  // namespace

// These names do not depend on the subprotocol: kStart is "start" even where the wire name is
// "subscribe". The final return serves only values outside the enumeration.
std::string_view DisplayName(MessageKind kind) {
  switch (kind) {
    case MessageKind::kInit:
      return "init";
    case MessageKind::kConnectionAck:
      return "connection ack";
    case MessageKind::kKeepAlive:
      return "keep alive";
    case MessageKind::kConnectionError:
      return "connection error";
    case MessageKind::kConnectionClose:
      return "connection close";
    case MessageKind::kStart:
      return "start";
    case MessageKind::kStop:
      return "stop subscription";
    case MessageKind::kData:
      return "data";
    case MessageKind::kComplete:
      return "complete";
    case MessageKind::kError:
      return "error";
    case MessageKind::kPing:
      return "ping";
    case MessageKind::kPong:
      return "pong";
  }
  return {};
}

std::string_view SubprotocolName(Subprotocol protocol) {
  return protocol == Subprotocol::kGraphqlWs ? texts::kGraphqlWs : texts::kGraphqlTransportWs;
}

MessageReader::MessageReader(Subprotocol protocol) : protocol_(protocol), reader_(kMessageFields) {}

void MessageReader::Feed(std::string_view piece) {
  if (reader_.State() == support::ReadState::kNeedMore) {
    reader_.Feed(piece);
  }
}

std::optional<Message> MessageReader::Finish() {
  // The reader has not settled yet, so it is told that the input has ended; only then does its
  // state say whether the text was a whole value.
  if (reader_.State() == support::ReadState::kNeedMore) {
    reader_.Finish();
  }
  // A top-level null is a complete value too, but it is no message.
  if (reader_.State() != support::ReadState::kDone || reader_.IsNull()) {
    return std::nullopt;
  }
  const std::optional<support::Value>& type = reader_.Field(kTypeField);
  if (!type) {
    return std::nullopt;
  }
  const std::string_view name = type->AsString();
  const std::optional<MessageKind> kind = protocol_ == Subprotocol::kGraphqlWs
                                              ? ClientKind(kGraphqlWsTypes, name, true)
                                              : ClientKind(kGraphqlTransportWsTypes, name, false);
  if (!kind) {
    return std::nullopt;
  }
  Message message;
  message.kind = *kind;
  // A missing id leaves the string empty, so it looks the same as an id of "".
  if (std::optional<support::Value>& id = reader_.Field(kIdField)) {
    message.id = std::move(id->AsString());
  }
  // The optional is moved as a whole, which keeps a missing payload apart from a null one. Id and
  // payload are moved out of the reader, so Finish gives a full message only once.
  message.payload = std::move(reader_.Field(kPayloadField));
  return message;
}

std::optional<Message> ReadMessage(Subprotocol protocol, std::string_view text) {
  MessageReader reader(protocol);
  reader.Feed(text);
  return reader.Finish();
}

bool AppendMessage(std::string& out, Subprotocol protocol, MessageKind kind, std::string_view id,
                   std::string_view payload) {
  const std::string_view type = protocol == Subprotocol::kGraphqlWs
                                    ? ServerName(kGraphqlWsTypes, kind)
                                    : ServerName(kGraphqlTransportWsTypes, kind);
  // Checked before anything is written, so that `out` is unchanged on false.
  if (type.empty()) {
    return false;
  }
  // The members' names and punctuation, so that the message is one allocation.
  constexpr std::size_t kFramingBytes = 32;
  // With both optional members the fixed text takes 12 bytes for the brace and payload, 8 for the
  // id and 11 for the type and line feed, 31 in all. An id that needs escapes may still outgrow
  // the reservation.
  out.reserve(out.size() + kFramingBytes + payload.size() + id.size() + type.size());
  out.push_back('{');
  // Each optional member brings its own trailing comma, which is right because "type" always
  // follows. A kComplete with id "1" and no payload becomes {"id":"1","type":"complete"}.
  if (!payload.empty()) {
    out.append(R"("payload":)").append(payload).push_back(',');
  }
  if (!id.empty()) {
    out.append(R"("id":)");
    support::AppendJsonString(out, id);
    out.push_back(',');
  }
  out.append(R"("type":")").append(type).append("\"}\n");
  return true;
}

// The message is escaped here because AppendMessage copies a payload as it stands.
std::string ConnectionErrorPayload(std::string_view message) {
  std::string payload = R"({"message":)";
  support::AppendJsonString(payload, message);
  payload.push_back('}');
  return payload;
}

}  // namespace orv::endpoint
