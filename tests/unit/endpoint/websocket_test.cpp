// The WebSocket transport's pieces: reading and writing the messages of both
// subprotocols, the handshake checks, and a connection over real loopback
// sockets with operations stubbed, for what the real pipeline cannot show
// (cancellation of operations that wait, and a client that never reads).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "endpoint/websocket_connection.h"
#include "endpoint/websocket_handshake.h"
#include "endpoint/websocket_protocol.h"
#include "server/server.h"
#include "support/json_writer.h"

namespace orv::endpoint {
namespace {

using namespace std::chrono_literals;

// The same word can mean different things: "complete" is kComplete in one subprotocol and kStop in
// the other. Under graphql-transport-ws the types "next", "error" and "connection_ack" are
// unreadable, while graphql-ws reads its own counterparts.
TEST(WebSocketMessages, ReadsEachSubprotocolsTypes) {
  struct Case {
    Subprotocol protocol;
    std::string_view text;
    std::optional<MessageKind> kind;  // none: unreadable
  };
  const Subprotocol ws = Subprotocol::kGraphqlWs;
  const Subprotocol tws = Subprotocol::kGraphqlTransportWs;
  // The last rows cover the JSON rather than the types. Member names match in any case and the
  // last match wins, so "Type":"stop" followed by "type":"start" is a start, but the type's value
  // must match exactly. Text after the closing brace is ignored, whereas an id that is not a
  // string or a payload that is cut off makes the whole message unreadable.
  const Case cases[] = {
      {ws, R"({"type":"connection_init"})", MessageKind::kInit},
      {ws, R"({"type":"connection_terminate"})", MessageKind::kConnectionClose},
      {ws, R"({"type":"start"})", MessageKind::kStart},
      {ws, R"({"type":"stop"})", MessageKind::kStop},
      {ws, R"({"type":"ka"})", MessageKind::kKeepAlive},
      {ws, R"({"type":"connection_ack"})", MessageKind::kConnectionAck},
      {ws, R"({"type":"connection_error"})", MessageKind::kConnectionError},
      {ws, R"({"type":"data"})", MessageKind::kData},
      {ws, R"({"type":"error"})", MessageKind::kError},
      {ws, R"({"type":"complete"})", MessageKind::kComplete},
      {ws, R"({"type":"subscribe"})", std::nullopt},
      {ws, R"({"type":"ping"})", std::nullopt},
      {tws, R"({"type":"connection_init"})", MessageKind::kInit},
      {tws, R"({"type":"subscribe"})", MessageKind::kStart},
      {tws, R"({"type":"complete"})", MessageKind::kStop},
      {tws, R"({"type":"ping"})", MessageKind::kPing},
      {tws, R"({"type":"pong"})", MessageKind::kPong},
      {tws, R"({"type":"next"})", std::nullopt},
      {tws, R"({"type":"error"})", std::nullopt},
      {tws, R"({"type":"connection_ack"})", std::nullopt},
      {tws, R"({"type":"start"})", std::nullopt},
      {tws, R"({"type":"connection_terminate"})", std::nullopt},
      {ws, R"({"TYPE":"start"} and more)", MessageKind::kStart},
      {ws, R"({"Type":"stop","type":"start"})", MessageKind::kStart},
      {ws, R"({"type":"Start"})", std::nullopt},
      {ws, R"({"type":null})", std::nullopt},
      {ws, R"({"type":"start","id":1})", std::nullopt},
      {ws, R"({"type":"start","payload":)", std::nullopt},
      {ws, R"(["start"])", std::nullopt},
      {ws, "null", std::nullopt},
      {ws, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Message> message = ReadMessage(c.protocol, c.text);
    // This has to end the test on a difference, since the kind of the row is dereferenced below.
    ASSERT_EQ(message.has_value(), c.kind.has_value()) << c.text;
    if (message) {
      EXPECT_EQ(message->kind, *c.kind) << c.text;
    }
  }
}

TEST(WebSocketMessages, KeepsIdAndPayload) {
  // The type comes last here, so id and payload must be kept before the kind of message is known.
  // The payload's 1.50 keeps its trailing zero, which shows that numbers are carried as written.
  std::optional<Message> message = ReadMessage(
      Subprotocol::kGraphqlWs, R"({"id":"7","payload":{"query":"{ a }","n":1.50},"x":[1],)"
                               R"("type":"start"})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, "7");
  ASSERT_TRUE(message->payload);
  EXPECT_EQ(support::ToJson(*message->payload), R"({"query":"{ a }","n":1.50})");

  // A payload of null is present and holds a null value, whereas a missing payload leaves the
  // optional empty. For the id there is no such difference: null reads as the empty string.
  message = ReadMessage(Subprotocol::kGraphqlWs, R"({"type":"start","payload":null,"id":null})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, "");
  ASSERT_TRUE(message->payload);
  EXPECT_TRUE(message->payload->IsNull());

  message = ReadMessage(Subprotocol::kGraphqlWs, R"({"type":"start"})");
  ASSERT_TRUE(message);
  EXPECT_FALSE(message->payload);
}

TEST(WebSocketMessages, ReadsMessagesFedInPieces) {
  const std::string text =
      R"({"payload":{"query":"{ human(id: \"x\") { name } }"},"id":"1","type":"start"})";
  for (std::size_t size = 1; size < 8; ++size) {
    MessageReader reader(Subprotocol::kGraphqlWs);
    // Each piece is a temporary string that is gone after the call, so a reader that kept views
    // into its input would fail here.
    for (std::size_t at = 0; at < text.size(); at += size) reader.Feed(text.substr(at, size));
    const std::optional<Message> message = reader.Finish();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->kind, MessageKind::kStart);
    EXPECT_EQ(message->id, "1");
  }
}

// AppendMessage returns false and appends nothing for a kind the subprotocol does not have, such
// as a keep-alive in graphql-transport-ws. An empty id or payload leaves its member out, while the
// payload text "null" is written as a member. The payload goes in as JSON that is already encoded;
// the id is escaped, including <, > and &.
TEST(WebSocketMessages, WritesMembersInOrderWithALineFeed) {
  const Subprotocol ws = Subprotocol::kGraphqlWs;
  const Subprotocol tws = Subprotocol::kGraphqlTransportWs;
  struct Case {
    Subprotocol protocol;
    MessageKind kind;
    std::string_view id;
    std::string_view payload;
    std::optional<std::string_view> text;  // none: not sent
  };
  const Case cases[] = {
      {ws, MessageKind::kConnectionAck, "", "", "{\"type\":\"connection_ack\"}\n"},
      {ws, MessageKind::kKeepAlive, "", "", "{\"type\":\"ka\"}\n"},
      {tws, MessageKind::kKeepAlive, "", "", std::nullopt},
      {ws, MessageKind::kData, "1", "{}", "{\"payload\":{},\"id\":\"1\",\"type\":\"data\"}\n"},
      {tws, MessageKind::kData, "1", "{}", "{\"payload\":{},\"id\":\"1\",\"type\":\"next\"}\n"},
      {ws, MessageKind::kComplete, "<a&b>", "",
       "{\"id\":\"\\u003ca\\u0026b\\u003e\",\"type\":\"complete\"}\n"},
      {tws, MessageKind::kComplete, "x", "", "{\"id\":\"x\",\"type\":\"complete\"}\n"},
      {ws, MessageKind::kConnectionError, "", R"({"message":"m"})",
       "{\"payload\":{\"message\":\"m\"},\"type\":\"connection_error\"}\n"},
      {tws, MessageKind::kConnectionError, "", R"({"message":"m"})", std::nullopt},
      {tws, MessageKind::kPong, "", "null", "{\"payload\":null,\"type\":\"pong\"}\n"},
      {ws, MessageKind::kPong, "", "", std::nullopt},
      {ws, MessageKind::kError, "2", "[]", "{\"payload\":[],\"id\":\"2\",\"type\":\"error\"}\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(AppendMessage(out, c.protocol, c.kind, c.id, c.payload), c.text.has_value());
    // For a row without text this checks that the output was left empty, not just that the call
    // returned false.
    EXPECT_EQ(out, c.text.value_or(""));
  }
  EXPECT_EQ(ConnectionErrorPayload("unexpected message <x>"),
            R"({"message":"unexpected message \u003cx\u003e"})");
}

TEST(WebSocketHandshake, AcceptKeyOfTheRfcExample) {
  // The result is the Base64 form of a 20-byte SHA-1 digest, so its length does not depend on the
  // key: 20 bytes make seven groups of four characters, 28 in all.
  EXPECT_EQ(AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // Keys of any length are taken as they are.
  EXPECT_EQ(AcceptKey("x").size(), 28u);
}

// Fills in a complete upgrade request for HTTP/1.1 in which only target, host and origin vary, so
// that a refusal in the table comes from the origin check. An origin of nullopt adds no field at
// all, which is not the same as an empty one: the first is allowed, the second refused.
void FillUpgradeRequest(server::Request& request, std::string_view target, std::string_view host,
                        std::optional<std::string_view> origin) {
  request.SetRequestLine("GET", target, 11);
  request.AddField("Host", host);
  request.AddField("Connection", "Upgrade");
  request.AddField("Upgrade", "websocket");
  request.AddField("Sec-WebSocket-Version", "13");
  request.AddField("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
  if (origin) request.AddField("Origin", *origin);
}

TEST(WebSocketHandshake, SameOrigin) {
  struct Case {
    std::string_view target;
    std::string_view host;
    std::optional<std::string_view> origin;
    bool allowed;
  };
  const Case cases[] = {
      {"/query", "example.com:8080", std::nullopt, true},
      {"/query", "example.com:8080", "http://example.com:8080", true},
      {"/query", "example.com:8080", "https://EXAMPLE.com:8080/a/b?c#d", true},
      {"/query", "example.com:8080", "http://user:pw@example.com:8080", true},
      {"/query", "example.com:8080", "//example.com:8080", true},
      {"/query", "[::1]:8080", "http://[::1]:8080", true},
      {"http://example.com:8080/query", "other", "http://example.com:8080", true},
      {"/query", "example.com:8080", "http://example.com", false},
      {"/query", "example.com", "http://example.com:80", false},
      {"/query", "example.com:8080", "example.com:8080", false},
      {"/query", "example.com:8080", "http://example.com:80x", false},
      {"/query", "example.com:8080", "http://[::1", false},
      {"/query", "", "null", false},
      {"/query", "", "", false},
      {"/query", "example.com:8080", "", false},
      {"/query", "example.com:8080", "http://example.com:8080\x01", false},
  };
  for (const Case& c : cases) {
    server::Request request;
    FillUpgradeRequest(request, c.target, c.host, c.origin);
    const std::optional<Refusal> refusal = CheckUpgrade(request);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.origin.value_or("(none)") << " " << c.host;
    if (refusal) {
      EXPECT_EQ(refusal->status, 403);
    }
  }
}

// The token sits in the second of two fields whose names differ in case, behind an empty list
// element and between blanks. Only whole tokens match, so "upgrad" does not find "Upgrade".
TEST(WebSocketHandshake, TokensInEveryFieldOfTheName) {
  server::Request request;
  request.SetRequestLine("GET", "/query", 11);
  request.AddField("Connection", "keep-alive");
  request.AddField("connection", " , Upgrade ");
  EXPECT_TRUE(HeaderHasToken(request, "Connection", "upgrade"));
  EXPECT_FALSE(HeaderHasToken(request, "Connection", "close"));
  EXPECT_FALSE(HeaderHasToken(request, "Connection", "upgrad"));
}

// Operations picked by the start payload's "query" member: "wait" runs
// until stopped; "hold" runs until released, then sends "held"; "big N S"
// sends N data messages of S bytes; anything else sends the payload back as
// data.
class StubRunner final : public OperationRunner {
 public:
  // Returning ends the operation. No branch sends the closing "complete" itself; the tests see the
  // connection send it after Run has returned. Run is const and may be active on several server
  // threads at once, hence the mutable counters and their locking.
  void Run(StartRequest start, const std::stop_token& stop, OperationSink& sink) const override {
    // A payload that is missing, is no object or has no string "query" ends up as an empty text
    // and so falls through to the echo at the end.
    const support::Object* payload = start.payload ? start.payload->IfObject() : nullptr;
    const support::Value* query = payload != nullptr ? payload->Find("query") : nullptr;
    const std::string text = query != nullptr && query->IsString() ? query->AsString() : "";
    if (text == "wait") {
      ++waiting_;
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      // The predicate is never true and nothing notifies the variable, so only the stop token can
      // end this wait. That is why a local mutex and condition variable are enough.
      woken.wait(lock, stop, [] { return false; });
      // Counted before the return, hence before the "complete" message: a test that has read that
      // message may check the count without polling.
      ++stopped_;
      return;
    }
    if (text == "hold") {
      std::unique_lock lock(hold_mutex_);
      ++holding_;
      // This wait does not watch the stop token, so a test that starts a "hold" must call Release,
      // or the thread stays here. A release that came earlier is not lost, because the flag is
      // checked before waiting.
      released_.wait(lock, [this] { return release_; });
      sink.Send(MessageKind::kData, "\"held\"");
      return;
    }
    unsigned count = 0;
    unsigned size = 0;
    // Both numbers must be present: "big 1024 65536" gives 1024 messages of 65536 characters,
    // while "big 5" is echoed.
    if (std::sscanf(text.c_str(), "big %u %u", &count, &size) == 2) {
      const std::string data = "\"" + std::string(size, 'x') + "\"";
      // The stop is checked before each message, so the flood ends early once the connection gives
      // the operation up.
      for (unsigned i = 0; i < count && !stop.stop_requested(); ++i) {
        sink.Send(MessageKind::kData, data);
      }
      return;
    }
    sink.Send(MessageKind::kData, start.payload ? support::ToJson(*start.payload) : "null");
  }

  int Waiting() const { return waiting_.load(); }
  int Stopped() const { return stopped_.load(); }
  int Holding() const {
    const std::lock_guard lock(hold_mutex_);
    return holding_;
  }
  // The flag is set under the mutex that the waiting operation holds while checking it, so the
  // notification cannot fall between check and wait. It is never reset: a "hold" started later
  // does not wait.
  void Release() {
    {
      const std::lock_guard lock(hold_mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

 private:
  mutable std::mutex hold_mutex_;
  mutable std::condition_variable released_;
  mutable int holding_ = 0;
  bool release_ = false;
  mutable std::atomic<int> waiting_{0};
  mutable std::atomic<int> stopped_{0};
};

// Turns each request it serves into a WebSocket connection. It keeps only a reference to the
// runner, which therefore has to outlive the handler and the connections made through it.
class UpgradeHandler final : public server::Handler {
 public:
  UpgradeHandler(const OperationRunner& runner, ConnectionSettings settings)
      : runner_(runner), settings_(settings) {}
  server::ExchangePtr Serve(const server::Request& request,
                            server::Response& response) const override {
    // The agreed subprotocol differs by request while the handler is shared and Serve is const, so
    // each request fills in a copy of the settings.
    ConnectionSettings settings = settings_;
    settings.agreed = ChooseSubprotocol(request);
    TakeOverAsWebSocket(request, response, settings, runner_);
    return nullptr;
  }

 private:
  const OperationRunner& runner_;
  ConnectionSettings settings_;
};

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Runs a real server on its own thread, with the test thread as the client. A test calls Start
// first, then Connect for each client, and TearDown stops the server.
class WebSocketConnectionTest : public testing::Test {
 protected:
  void Start(ConnectionSettings settings = {}) {
    handler_ = std::make_unique<UpgradeHandler>(runner_, settings);
    // Operations run on the server's threads: enough for three that wait and
    // one to serve the connections.
    server_ = std::make_unique<server::Server>(*handler_, server::ServerOptions{4});
    // Port 0 lets the system pick a free port, which Connect asks the server for. Listening begins
    // before the serving thread starts, so a client can connect as soon as Start has returned.
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), std::nullopt);
    serving_ = std::thread([this] { server_->Serve(); });
  }
  void TearDown() override {
    if (!server_) return;
    // Close has to come before the join, as it makes Serve return; a thread still joinable at its
    // destruction would end the process.
    server_->Close();
    serving_.join();
  }

  // A client of "graphql-transport-ws" after connection_init and its ack.
  std::unique_ptr<websocket::stream<tcp::socket>> Connect(int receive_buffer = 0) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(io_);
    // The buffer size has to be set before connecting, because TCP settles its window scaling
    // during the connection handshake. That is why the socket is opened by hand here; otherwise
    // connect opens it.
    if (receive_buffer > 0) {
      ws->next_layer().open(tcp::v4());
      ws->next_layer().set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    }
    ws->next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->Port()));
    ws->set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
      request.set(beast::http::field::sec_websocket_protocol, "graphql-transport-ws");
    }));
    ws->handshake("127.0.0.1", "/query");
    // The acknowledgement is read here so that the first message a test reads belongs to its own
    // operations.
    Write(*ws, R"({"type":"connection_init"})");
    EXPECT_EQ(Read(*ws), "{\"type\":\"connection_ack\"}\n");
    return ws;
  }

  static void Write(websocket::stream<tcp::socket>& ws, std::string_view text) {
    ws.write(asio::buffer(text.data(), text.size()));
  }
  // This form of read throws when the connection has closed, so tests that expect a close call
  // read with an error code instead.
  static std::string Read(websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  // A client's frame (masked, with a zero key) of up to 65535 bytes.
  static std::string Frame(unsigned char first, std::string_view payload) {
    std::string frame{static_cast<char>(first)};
    if (payload.size() < 126) {
      frame += static_cast<char>(0x80 | payload.size());
    } else {
      // The value 126 announces a 16-bit length, high byte first: a payload of 300 bytes gives
      // 0xfe, 0x01, 0x2c.
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(payload.size() >> 8);
      frame += static_cast<char>(payload.size() & 0xff);
    }
    return frame.append(4, '\0').append(payload);
  }

  // The next `count` frames from the server, as "text PAYLOAD" or "pong
  // PAYLOAD", sorted; fewer when no more come within seconds.
  std::vector<std::string> Frames(tcp::socket& socket, std::size_t count) {
    // Parses the raw bytes instead of using the stream, so that pongs can be seen as well.
    // Operations may finish in any order, hence the sorting; callers must sort what they expect in
    // the same way.
    std::vector<std::string> frames;
    std::string bytes;
    std::array<char, 4096> chunk{};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (frames.size() < count) {
      std::size_t header = 2;
      std::size_t length = bytes.size() >= 2 ? static_cast<unsigned char>(bytes[1]) & 0x7f : 0;
      if (length == 126 && bytes.size() >= 4) {
        header = 4;
        length = (static_cast<std::size_t>(static_cast<unsigned char>(bytes[2])) << 8) |
                 static_cast<unsigned char>(bytes[3]);
      }
      // A length of 126 with a header of 2 means that the extended length has not fully arrived,
      // so more bytes are read first. Once the header is 4, any length is a real one. Frames with
      // a 64-bit length are not understood, so answers must stay below 65536 bytes.
      if (bytes.size() >= 2 && (length < 126 || header == 4) && bytes.size() >= header + length) {
        const int opcode = bytes[0] & 0x0f;
        frames.push_back((opcode == 1    ? "text "
                          : opcode == 10 ? "pong "
                                         : "other ") +
                         bytes.substr(header, length));
        bytes.erase(0, header + length);
        continue;
      }
      // Empty while the read is pending, 0 after an error or the end of the stream, otherwise the
      // number of bytes read.
      std::optional<std::size_t> received;
      socket.async_read_some(asio::buffer(chunk), [&](beast::error_code ec, std::size_t size) {
        received = ec ? 0 : size;
      });
      // An io_context that has run out of work stays stopped until it is restarted, and each read
      // runs it anew.
      io_.restart();
      io_.run_until(deadline);
      if (!received) {
        // The pending handler refers to local variables of this function. Cancelling and then
        // running the context lets it finish before they go out of scope.
        socket.cancel();
        io_.restart();
        io_.run();
        break;
      }
      if (*received == 0) break;
      bytes.append(chunk.data(), *received);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
  }

  // Polls for up to 500 times 10 ms, about five seconds, and then asks once more for the result.
  // The predicate is therefore evaluated again after it has first been true and must not change
  // anything.
  template <class Predicate>
  static bool Eventually(Predicate predicate) {
    for (int i = 0; i < 500 && !predicate(); ++i) std::this_thread::sleep_for(10ms);
    return predicate();
  }

  // The order matters: the handler refers to the runner and the server to the handler, and members
  // are destroyed in reverse.
  asio::io_context io_;
  StubRunner runner_;
  std::unique_ptr<UpgradeHandler> handler_;
  std::unique_ptr<server::Server> server_;
  std::thread serving_;
};

TEST_F(WebSocketConnectionTest, StopCancelsTheActiveOperationOfItsId) {
  Start();
  auto ws = Connect();
  Write(*ws, R"({"type":"subscribe","id":"1","payload":{"query":"wait"}})");
  ASSERT_TRUE(Eventually([&] { return runner_.Waiting() == 1; }));
  // A stop for an id that is not running gets no answer: the first message read below is the one
  // for id "1".
  Write(*ws, R"({"type":"complete","id":"other"})");
  Write(*ws, R"({"type":"complete","id":"1"})");
  EXPECT_EQ(Read(*ws), "{\"id\":\"1\",\"type\":\"complete\"}\n");
  EXPECT_EQ(runner_.Stopped(), 1);
}

TEST_F(WebSocketConnectionTest, ClosingCancelsEveryOperationAlsoOnesWhoseIdWasTakenOver) {
  Start();
  auto ws = Connect();
  Write(*ws, R"({"type":"subscribe","id":"1","payload":{"query":"wait"}})");
  // The second subscribe takes over the id "1" without ending the first operation, which goes on
  // without an id that could stop it.
  Write(*ws, R"({"type":"subscribe","id":"1","payload":{"query":"wait"}})");
  Write(*ws, R"({"type":"subscribe","id":"2","payload":{"query":"wait"}})");
  ASSERT_TRUE(Eventually([&] { return runner_.Waiting() == 3; }));
  // The stop reaches the later operation of the id only.
  Write(*ws, R"({"type":"complete","id":"1"})");
  EXPECT_EQ(Read(*ws), "{\"id\":\"1\",\"type\":\"complete\"}\n");
  EXPECT_EQ(runner_.Stopped(), 1);
  // A second connection_init is a protocol violation and makes the server close with 1002.
  Write(*ws, R"({"type":"connection_init"})");
  beast::error_code ec;
  beast::flat_buffer buffer;
  ws->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws->reason().code, 1002);
  EXPECT_EQ(std::string(ws->reason().reason.data(), ws->reason().reason.size()),
            "unexpected message");
  // One operation was stopped by its id and the close must stop the other two, including the one
  // that lost its id. This is polled because the client may see the close before they have all
  // ended.
  EXPECT_TRUE(Eventually([&] { return runner_.Stopped() == 3; }));
}

// An idle connection waits for the socket without reading only while the
// stream holds nothing of what came: frames that arrive together with a
// message are read and answered without anything more from the client.
TEST_F(WebSocketConnectionTest, MessagesAndPingsThatArriveTogetherAreAllAnswered) {
  Start();
  auto ws = Connect();
  tcp::socket& socket = ws->next_layer();
  const std::string one = R"({"type":"subscribe","id":"1","payload":{"query":"a"}})";
  // The 200 characters push this message, and the answer to it, over 125 bytes, so the 16-bit
  // length form is used in both directions.
  const std::string two =
      R"({"type":"subscribe","id":"2","payload":{"query":")" + std::string(200, 'b') + R"("}})";
  const auto answers = [](const std::string& id, const std::string& query) {
    return std::vector<std::string>{"text {\"id\":\"" + id + "\",\"type\":\"complete\"}\n",
                                    "text {\"payload\":{\"query\":\"" + query + "\"},\"id\":\"" +
                                        id + "\",\"type\":\"next\"}\n"};
  };
  // The first bytes are 0x81 for a whole text message, 0x89 for a ping, 0x01 for a first text
  // fragment and 0x80 for the last continuation. The cases share one connection, so each must
  // account for all its answers, or the next would find them.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"two messages and a ping between", Frame(0x81, one) + Frame(0x89, "p") + Frame(0x81, two),
       [&] {
         std::vector<std::string> all = answers("1", "a");
         const std::vector<std::string> second = answers("2", std::string(200, 'b'));
         all.insert(all.end(), second.begin(), second.end());
         all.push_back("pong p");
         return all;
       }()},
      {"a ping right after a message", Frame(0x81, one) + Frame(0x89, "q"),
       [&] {
         std::vector<std::string> all = answers("1", "a");
         all.push_back("pong q");
         return all;
       }()},
      {"a message in two fragments", Frame(0x01, one.substr(0, 10)) + Frame(0x80, one.substr(10)),
       answers("1", "a")},
  };
  for (const auto& c : cases) {
    // Written straight to the socket under the stream, so that all frames of a case go out
    // together.
    asio::write(socket, asio::buffer(c.bytes));
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Frames(socket, expected.size()), expected) << c.name;
  }
}

TEST_F(WebSocketConnectionTest, OperationsOfBigMessagesLeaveTheIoThreadsFree) {
  Start();
  auto ws = Connect();
  // As many that never end as the server has io threads: posted there, they
  // would hold every one of them.
  const std::string padding(20000, 'x');
  for (int id = 1; id <= 4; ++id) {
    Write(*ws, R"({"type":"subscribe","id":")" + std::to_string(id) +
                   R"(","payload":{"query":"wait","extensions":{"padding":")" + padding +
                   R"("}}})");
  }
  // One waiting operation is enough to go on; the four need not all have started by now.
  ASSERT_TRUE(Eventually([&] { return runner_.Waiting() >= 1; }));
  Write(*ws, R"({"type":"subscribe","id":"5","payload":{"query":"small"}})");
  EXPECT_EQ(Read(*ws), R"({"payload":{"query":"small"},"id":"5","type":"next"})"
                       "\n");
  EXPECT_EQ(Read(*ws), "{\"id\":\"5\",\"type\":\"complete\"}\n");
  // The server joins its workers when it goes: closing stops the waits first.
  ws->close(websocket::close_code::normal);
  // The count rises only in operations that did wait, so reaching 4 also shows that each of the
  // four was started.
  EXPECT_TRUE(Eventually([&] { return runner_.Stopped() == 4; }));
}

TEST_F(WebSocketConnectionTest, AClientThatNeverReadsIsDroppedOnceItsQueueIsFull) {
  ConnectionSettings settings;
  // The queue may hold 1 MiB and the client's receive buffer is asked to be 64 KiB, both far below
  // the 64 MiB of answers, so the limit must be reached while the client sleeps.
  settings.pause_reading_bytes = 64 << 10;
  settings.max_queued_bytes = 1 << 20;
  Start(settings);
  auto ws = Connect(64 << 10);
  // 64 MiB of answers for a client that reads nothing for a while.
  Write(*ws, R"({"type":"subscribe","id":"1","payload":{"query":"big 1024 65536"}})");
  std::this_thread::sleep_for(1s);
  std::size_t received = 0;
  beast::error_code ec;
  while (!ec) {
    beast::flat_buffer buffer;
    received += ws->read(buffer, ec);
  }
  // The connection ends without a close frame, long before the answers do.
  EXPECT_NE(ec, websocket::error::closed) << ec.message();
  // Half of what was asked for. The bound leaves ample room for the bytes already in the socket
  // buffers when the connection was dropped.
  EXPECT_LT(received, std::size_t{32} << 20);

  // The server serves on.
  auto next = Connect();
  Write(*next, R"({"type":"subscribe","id":"2","payload":{"query":"echo"}})");
  EXPECT_EQ(Read(*next), "{\"payload\":{\"query\":\"echo\"},\"id\":\"2\",\"type\":\"next\"}\n");
  EXPECT_EQ(Read(*next), "{\"id\":\"2\",\"type\":\"complete\"}\n");
}

TEST_F(WebSocketConnectionTest, AShutdownClosesWith1001AfterTheRunningOperationsAnswer) {
  Start();
  auto ws = Connect();
  auto idle = Connect();
  Write(*ws, R"({"type":"subscribe","id":"1","payload":{"query":"hold"}})");
  // The shutdown must find the operation running, otherwise this connection would be closed at
  // once like the idle one.
  ASSERT_TRUE(Eventually([&] { return runner_.Holding() == 1; }));
  server_->Shutdown();

  // Without operations: closed at once.
  beast::error_code ec;
  beast::flat_buffer buffer;
  idle->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(idle->reason().code, 1001);

  // Only now can the operation answer. Its data and its "complete" must both arrive before the
  // close, which shows that the shutdown waited for it.
  runner_.Release();
  EXPECT_EQ(Read(*ws), "{\"payload\":\"held\",\"id\":\"1\",\"type\":\"next\"}\n");
  EXPECT_EQ(Read(*ws), "{\"id\":\"1\",\"type\":\"complete\"}\n");
  ws->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws->reason().code, 1001);
  EXPECT_EQ(std::string(ws->reason().reason.data(), ws->reason().reason.size()),
            "server shutting down");
}

}  // namespace
}  // namespace orv::endpoint
