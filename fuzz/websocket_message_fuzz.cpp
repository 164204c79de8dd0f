// Feeds arbitrary bytes to the WebSocket message reader of both subprotocols,
// whole and in chunks of a size taken from the input, and checks that both
// agree; a start payload is decoded as a request, and a ping payload is
// written back as the pong would carry it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "endpoint/request_reader.h"
#include "endpoint/websocket_protocol.h"
#include "support/json_reader.h"
#include "support/json_writer.h"

namespace {

using orv::endpoint::Message;
using orv::endpoint::MessageKind;
using orv::endpoint::MessageReader;
using orv::endpoint::Subprotocol;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

void Run(Subprotocol protocol, std::string_view text, std::size_t chunk) {
  const std::optional<Message> whole = orv::endpoint::ReadMessage(protocol, text);
  MessageReader reader(protocol);
  for (std::size_t at = 0; at < text.size(); at += chunk) reader.Feed(text.substr(at, chunk));
  const std::optional<Message> pieces = reader.Finish();
  Check(whole.has_value() == pieces.has_value(), "readable");
  if (!whole) return;
  Check(whole->kind == pieces->kind, "kind");
  Check(whole->id == pieces->id, "id");
  Check(whole->payload.has_value() == pieces->payload.has_value(), "payload present");
  if (!whole->payload) return;
  Check(*whole->payload == *pieces->payload, "payload");
  if (whole->kind == MessageKind::kStart) {
    (void)orv::endpoint::RawParamsFromValue(*whole->payload, true);
  }
  std::string payload;
  orv::support::AppendJson(payload, *whole->payload);
  std::string out;
  if (orv::endpoint::AppendMessage(out, protocol, MessageKind::kPong, whole->id, payload)) {
    Check(orv::support::ParseJson(out).Ok(), "written message reads back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Run(Subprotocol::kGraphqlWs, text, chunk);
  Run(Subprotocol::kGraphqlTransportWs, text, chunk);
  return 0;
}
