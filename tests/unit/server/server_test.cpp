// The server over real loopback sockets: body streaming into exchanges,
// persistent connections, and what happens to bodies a handler leaves unread.

#include "server/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "server/upgrade.h"

namespace orv::server {
namespace {

// Answers with the body it got, and how many pieces it came in.
class EchoExchange final : public Exchange {
 public:
  // stop_after is the body size from which no more is wanted. /echo passes SIZE_MAX and so gets
  // the whole body; /stop passes 1 and has enough after the first piece.
  explicit EchoExchange(std::size_t stop_after) : stop_after_(stop_after) {}
  bool OnBody(std::string_view piece) override {
    body_.append(piece);
    ++pieces_;
    // Returning false asks for no further pieces. OnEnd still runs and gives the answer, and the
    // server has to deal with the rest of the body.
    return body_.size() < stop_after_;
  }
  void OnEnd(Response& response) override {
    response.SetHeader("Content-Type", "text/plain");
    // At most 64 bytes are echoed, so a body of 300000 is answered with 64, and the header set
    // next gives the full size.
    response.Body() = body_.substr(0, std::min(body_.size(), std::size_t{64}));
    response.SetHeader("X-Body-Size", std::to_string(body_.size()));
  }

 private:
  std::size_t stop_after_;
  std::string body_;
  int pieces_ = 0;
};

// Holds its request's work until a request on another connection releases
// it, for five seconds at most. With one io thread only work that runs off
// that thread can be released.
std::string_view Hold(const std::atomic<bool>& released) {
  // Sleeps in steps of a millisecond and so really blocks the thread it runs on. The limit on the
  // steps makes a request that nobody can release end with "held" instead of hanging the test.
  for (int waited = 0; waited < 5000 && !released.load(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return released.load() ? "released" : "held";
}

class HoldExchange final : public Exchange {
 public:
  explicit HoldExchange(const std::atomic<bool>& released) : released_(released) {}
  // Takes the whole body and drops it, so that the wait starts only in OnEnd.
  bool OnBody(std::string_view) override { return true; }
  void OnEnd(Response& response) override { response.Body() = Hold(released_); }

 private:
  // Refers to the flag inside the handler, which must outlive the exchange.
  const std::atomic<bool>& released_;
};

// Says whether its body's end was handled on the thread that served the head.
class WhereExchange final : public Exchange {
 public:
  bool OnBody(std::string_view) override { return true; }
  void OnEnd(Response& response) override {
    response.Body() = std::this_thread::get_id() == served_on_ ? "same" : "other";
  }

 private:
  // Set when the exchange is made, which happens in Serve, so it names the thread that handled the
  // head.
  std::thread::id served_on_ = std::this_thread::get_id();
};

class RawUpgrader final : public Upgrader {
 public:
  boost::asio::awaitable<void> Run(Takeover takeover) override {
    // Joins the request target and the bytes the server had already read past the head. Being a
    // local of the coroutine, the text stays alive while the write is awaited.
    const std::string greeting =
        "RAW " + std::string(takeover.request.target()) + " " +
        std::string(static_cast<const char*>(takeover.buffer.data().data()),
                    takeover.buffer.size());
    co_await boost::asio::async_write(takeover.socket, boost::asio::buffer(greeting),
                                      boost::asio::use_awaitable);
  }
};

class ThrowingUpgrader final : public Upgrader {
 public:
  boost::asio::awaitable<void> Run(Takeover takeover) override {
    // Kept past the failure: the socket closes only when the server drops
    // the upgrader, after it has logged the failure.
    socket_.emplace(std::move(takeover.socket));
    co_await boost::asio::async_write(*socket_, boost::asio::buffer("before", 6),
                                      boost::asio::use_awaitable);
    // Thrown only once the write has finished, so the client gets "before" ahead of the close.
    throw std::runtime_error("upgrade failed");
  }

 private:
  std::optional<boost::asio::ip::tcp::socket> socket_;
};

// Writes "up", waits until the server drains, then writes "drained" and ends.
class DrainingUpgrader final : public Upgrader {
 public:
  boost::asio::awaitable<void> Run(Takeover takeover) override {
    co_await boost::asio::async_write(takeover.socket, boost::asio::buffer("up", 2),
                                      boost::asio::use_awaitable);
    // Set to the latest possible time, the timer never expires in practice. It is a signal that
    // Drain gives by cancelling it.
    boost::asio::steady_timer timer(takeover.socket.get_executor(),
                                    boost::asio::steady_timer::time_point::max());
    timer_ = &timer;
    // Drain may have come while "up" was being written, when timer_ was still null and there was
    // nothing to cancel. Without this check the wait below would then never end. The two members
    // have no lock, so Drain has to run on the executor that runs this coroutine.
    if (!drained_) {
      boost::system::error_code ec;
      // Cancelling ends the wait with an error. redirect_error puts it into ec, so the coroutine
      // goes on to write "drained" instead of throwing.
      co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
    // The timer is a local of this coroutine, so a later Drain must not find a pointer to it.
    timer_ = nullptr;
    co_await boost::asio::async_write(takeover.socket, boost::asio::buffer("drained", 7),
                                      boost::asio::use_awaitable);
  }
  void Drain() override {
    drained_ = true;
    if (timer_ != nullptr) timer_->cancel();
  }

 private:
  bool drained_ = false;
  boost::asio::steady_timer* timer_ = nullptr;
};

class TestHandler final : public Handler {
 public:
  // Answers in one of three ways: by an exchange that takes the body, by a response filled in
  // here, or by handing the connection to an upgrader. A path not listed, such as / or /page, gets
  // "page".
  ExchangePtr Serve(const Request& request, Response& response) const override {
    const std::string_view path = request.Path();
    if (path == "/echo") return MakeExchange<EchoExchange>(request, SIZE_MAX);
    if (path == "/stop") return MakeExchange<EchoExchange>(request, 1);
    if (path == "/throw") throw std::runtime_error("boom");
    if (path == "/hold") {
      // A POST waits in OnEnd, after its body, and a GET waits right here in Serve, so one path
      // covers both places where a handler can block.
      if (request.Method() == "POST") return MakeExchange<HoldExchange>(request, released);
      response.Body() = Hold(released);
      return nullptr;
    }
    if (path == "/release") {
      released = true;
      response.Body() = "ok";
      return nullptr;
    }
    if (path == "/where") return MakeExchange<WhereExchange>(request);
    if (path == "/thread") {
      // With a single io thread the accepting thread also serves, and the test for this path
      // expects "accepting" only then.
      response.Body() = std::this_thread::get_id() == accepting.load() ? "accepting" : "other";
      return nullptr;
    }
    if (path == "/upgrade") {
      response.TakeOver(std::make_unique<RawUpgrader>());
      return nullptr;
    }
    if (path == "/upgrade-drain") {
      response.TakeOver(std::make_unique<DrainingUpgrader>());
      return nullptr;
    }
    if (path == "/upgrade-throw") {
      response.TakeOver(std::make_unique<ThrowingUpgrader>());
      return nullptr;
    }
    if (path == "/fields") {
      // Framing fields are the server's; the handler's versions are dropped.
      response.SetStatus(299);
      response.AddHeader("Content-Length", "999");
      response.AddHeader("X-Kept", "1");
      response.AddHeader("transfer-encoding", "chunked");
      response.AddHeader("Content-Encoding", "gzip");
      response.AddHeader("connection", "keep-alive");
      response.Body() = "abc";
      return nullptr;
    }
    response.Body() = "page";
    return nullptr;
  }

  // Mutable because Serve is const and /release sets it. Atomic because the waiting request and
  // the releasing one run on different threads, while the test resets it from a third.
  mutable std::atomic<bool> released = false;
  // The thread that runs Serve, whose loop accepts.
  std::atomic<std::thread::id> accepting;
};

// Every case runs on one io thread and on two (each with its own event loop).
class ServerTest : public testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    server_ = std::make_unique<Server>(handler_, ServerOptions{GetParam()});
    // Port 0 lets the system choose a free port. Listening before the serving thread starts means
    // that the port is known here, and that a client can connect even if Serve has not begun to
    // accept.
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), std::nullopt);
    port_ = server_->Port();
    serving_ = std::thread([this] {
      // Stored before Serve runs, so a request can never find it unset.
      handler_.accepting = std::this_thread::get_id();
      failure_ = server_->Serve();
    });
  }
  void TearDown() override {
    // Close makes Serve return, and joining first makes it correct to read failure_, which the
    // serving thread writes. Ending this way leaves a text in it, whereas a shutdown leaves it
    // empty.
    server_->Close();
    serving_.join();
    EXPECT_FALSE(failure_.empty());
  }

  // The caller owns the descriptor it gets and has to close it.
  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A receive gives up after five seconds, so an answer that never comes fails a check instead
    // of hanging the test.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  // Declared before the server that is built on it, so that it is destroyed after it.
  TestHandler handler_;
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::thread serving_;
  std::string failure_;
};

// Repeats until all is sent, since one call may take only part of the text. MSG_NOSIGNAL turns a
// write to a closed connection into an error instead of a SIGPIPE that would end the process. An
// error is not reported here and shows in the reply that the test reads next.
void Send(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

struct Reply {
  std::string head;
  std::string body;
  bool closed = false;  // the server closed the connection (or nothing came)
};

// Reads one response (framed by Content-Length) from a connection, keeping
// what follows it in `pending`.
Reply ReadReply(int fd, std::string& pending, bool head_request = false) {
  Reply reply;
  char buffer[65536];
  std::size_t end;
  // Looks into pending before receiving, because with pipelined requests the next reply may
  // already be there in full.
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      reply.closed = true;
      return reply;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  // The 4 keeps the empty line in the head, so a test can compare the head down to its last line
  // break.
  reply.head = pending.substr(0, end + 4);
  pending.erase(0, end + 4);
  std::size_t length = 0;
  if (const std::size_t at = reply.head.find("Content-Length: "); at != std::string::npos) {
    // 16 is the length of "Content-Length: ", and stoul stops at the line break behind the digits.
    // A head without the field, such as 100 Continue, leaves the length at 0 and so has no body.
    length = std::stoul(reply.head.substr(at + 16));
  }
  // The answer to HEAD states a length but sends no such bytes. Waiting for them would swallow the
  // start of the next reply or run into the receive time-out.
  if (head_request) length = 0;
  while (pending.size() < length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  reply.body = pending.substr(0, length);
  pending.erase(0, length);
  return reply;
}

// Whether the server closes the connection (EOF or reset) with nothing more to say.
bool ClosesWithoutMore(int fd, std::string& pending) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // A reset may come instead of an orderly end when a socket is closed with input still unread.
    // Bytes left over from an earlier read count as something more to say, as do those received
    // here.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return pending.empty();
    if (n < 0) return false;  // timed out: still open
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string Post(std::string_view path, std::string_view body) {
  return "POST " + std::string(path) +
         " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

std::string EmptyLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "\r\n";
  return lines;
}

TEST_P(ServerTest, BodyArrivingInPiecesReachesTheExchangeWhole) {
  const int fd = Connect();
  std::string pending;
  const std::string body(300000, 'x');
  // The head takes 56 bytes, so the first part of 100 carries it and 44 bytes of the body. The
  // second cut, at 150100, falls inside the body.
  const std::string request = Post("/echo", body);
  // Sent in three parts with pauses, so the body arrives in several reads.
  Send(fd, request.substr(0, 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Send(fd, request.substr(100, 150000));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Send(fd, request.substr(150100));
  const Reply reply = ReadReply(fd, pending);
  EXPECT_NE(reply.head.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << reply.head;
  EXPECT_NE(reply.head.find("X-Body-Size: 300000\r\n"), std::string::npos) << reply.head;
  EXPECT_NE(reply.head.find("\r\nDate: "), std::string::npos);
  EXPECT_NE(reply.head.find("Content-Length: 64\r\n"), std::string::npos);
  // HTTP/1.1 connections stay open by default, so the server writes no Connection field when it
  // keeps one.
  EXPECT_EQ(reply.head.find("Connection:"), std::string::npos);

  // Same connection, chunked this time.
  Send(fd,
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n");
  // Only the chunks' data reaches the handler, 5 and 6 bytes. The sizes and the trailer field are
  // taken out, and the end of the body is found without a Content-Length.
  const Reply chunked = ReadReply(fd, pending);
  EXPECT_EQ(chunked.body, "hello world");
  ::close(fd);
}

TEST_P(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  const int fd = Connect();
  std::string pending;
  // Four requests arrive in one send. The HEAD among them is answered with a length of 4 and no
  // body, so the "page" read last belongs to the GET.
  Send(fd, Post("/echo", "first") + Post("/echo", "second") +
               "HEAD /page HTTP/1.1\r\nHost: t\r\n\r\nGET /page HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(ReadReply(fd, pending).body, "first");
  EXPECT_EQ(ReadReply(fd, pending).body, "second");
  const Reply head = ReadReply(fd, pending, /*head_request=*/true);
  EXPECT_NE(head.head.find("Content-Length: 4\r\n"), std::string::npos) << head.head;
  // The handler sets no content type for this path; the server adds one.
  EXPECT_NE(head.head.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_EQ(ReadReply(fd, pending).body, "page");
  ::close(fd);
}

TEST_P(ServerTest, SmallUnreadBodyIsDroppedAndTheConnectionStaysOpen) {
  const int fd = Connect();
  std::string pending;
  // /stop wants nothing after its first piece. The rest of the 100000 bytes must still be taken
  // off the connection, or it would be read as the next request.
  Send(fd, Post("/stop", std::string(100000, 'a')));
  const Reply stopped = ReadReply(fd, pending);
  EXPECT_NE(stopped.head.find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_EQ(stopped.head.find("Connection: close"), std::string::npos) << stopped.head;

  // A body the handler never asked for is dropped as well.
  Send(fd, Post("/page", std::string(1000, 'b')) + Post("/echo", "after"));
  EXPECT_EQ(ReadReply(fd, pending).body, "page");
  // This request is found only if exactly the 1000 bytes of the body before it were skipped.
  EXPECT_EQ(ReadReply(fd, pending).body, "after");
  ::close(fd);
}

TEST_P(ServerTest, LargeUnreadBodyClosesTheConnectionAfterTheAnswer) {
  const int fd = Connect();
  std::string pending;
  // Announces 100000000 bytes and sends 70000. Keeping the connection would mean reading all the
  // rest first, so the server answers and closes instead.
  Send(fd, "POST /stop HTTP/1.1\r\nHost: t\r\nContent-Length: 100000000\r\n\r\n" +
               std::string(70000, 'a'));
  const Reply reply = ReadReply(fd, pending);
  EXPECT_NE(reply.head.find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(reply.head.find("Connection: close\r\n"), std::string::npos) << reply.head;
  EXPECT_TRUE(ClosesWithoutMore(fd, pending));
  ::close(fd);
}

TEST_P(ServerTest, ContinueIsSentOnlyWhenTheBodyIsWanted) {
  const int fd = Connect();
  std::string pending;
  Send(fd, "POST /echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // The interim answer has no Content-Length, so ReadReply returns just its head and leaves the
  // real answer for the next call.
  const Reply interim = ReadReply(fd, pending);
  EXPECT_EQ(interim.head, "HTTP/1.1 100 Continue\r\n\r\n");
  Send(fd, "body");
  EXPECT_EQ(ReadReply(fd, pending).body, "body");

  // A handler that answers without the body gets no 100; the connection then
  // closes, as the client's next bytes could be either body or request.
  Send(fd, "POST /page HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  const Reply direct = ReadReply(fd, pending);
  EXPECT_EQ(direct.body, "page");
  EXPECT_NE(direct.head.find("Connection: close\r\n"), std::string::npos) << direct.head;
  ::close(fd);
}

TEST_P(ServerTest, RequestsTheServerRefuses) {
  const struct {
    std::string request;
    const char* status_line;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},  // no Host
      {"GET / HTTP/2.0\r\nHost: t\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /bad%zz HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.1\r\nHost: t\r\nBad Header\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.1\r\nHost: t\r\nhost: t\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.1\r\nHost: a\r\nX: 1\r\nHost: b\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      // Ten empty lines before a request line are ignored, not eleven.
      {EmptyLines(11) + "GET /page HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      // Codings other than chunked: the body (here a request of its own) is never read.
      {"POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\nContent-Length: 33\r\n\r\n"
       "GET /page HTTP/1.1\r\nHost: t\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: identity\r\n\r\n"
       "GET /page HTTP/1.1\r\nHost: t\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"
       "\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: foo\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 501 Not Implemented\r\n"},
  };
  // Each case needs a connection of its own, since a refusal closes the one it came on.
  for (const auto& c : cases) {
    const int fd = Connect();
    std::string pending;
    Send(fd, c.request);
    const Reply reply = ReadReply(fd, pending);
    // The 2 keeps the line break, so the whole status line is compared and nothing behind it.
    EXPECT_EQ(reply.head.substr(0, reply.head.find("\r\n") + 2), c.status_line) << c.request;
    EXPECT_NE(reply.head.find("Connection: close\r\n"), std::string::npos) << c.request;
    // Several cases have bytes after the refused head that look like a body or a request. A second
    // answer here would mean that the server had gone on to read them.
    EXPECT_TRUE(ClosesWithoutMore(fd, pending)) << c.request;
    ::close(fd);
  }
}

TEST_P(ServerTest, RefusedFieldsAreNamedInTheAnswer) {
  // Whole answers are compared. The HTTP/1.0 one has no Connection field, because closing is the
  // default in that version.
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: t\r\nHost: t\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
       "close\r\nDATE\r\nContent-Length: 38\r\n\r\n400 Bad Request: too many Host headers"},
      {"POST /echo HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.0 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\nDATE\r\n"
       "Content-Length: 50\r\n\r\n501 Not Implemented: unsupported transfer encoding"},
  };
  for (const auto& c : cases) {
    const int fd = Connect();
    std::string pending;
    Send(fd, c.request);
    const Reply reply = ReadReply(fd, pending);
    std::string answer = reply.head + reply.body;
    // The date changes from run to run. Its 35 characters, 6 for "Date: " and 29 for the date
    // itself, are replaced by a fixed word before the comparison.
    if (const std::size_t date = answer.find("Date: "); date != std::string::npos) {
      answer.replace(date, 35, "DATE");
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(ClosesWithoutMore(fd, pending)) << c.request;
    ::close(fd);
  }
}

TEST_P(ServerTest, EmptyLinesBeforeARequestLineAreIgnored) {
  const int fd = Connect();
  std::string pending;
  // The CRLF some clients add after a body, a few more, and one cut across two reads.
  Send(fd, Post("/echo", "first") + "\r\n" + Post("/echo", "second") + EmptyLines(10) +
               "GET /page HTTP/1.1\r\nHost: t\r\n\r\n\r");
  EXPECT_EQ(ReadReply(fd, pending).body, "first");
  EXPECT_EQ(ReadReply(fd, pending).body, "second");
  EXPECT_EQ(ReadReply(fd, pending).body, "page");
  // The last send ended in a lone CR. The pause lets the server read it by itself, so the LF that
  // completes the empty line comes with a later read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Send(fd, "\nGET /page HTTP/1.1\r\nHost: t\r\n\r\n");
  const Reply last = ReadReply(fd, pending);
  EXPECT_NE(last.head.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << last.head;
  EXPECT_EQ(last.body, "page");
  ::close(fd);
}

TEST_P(ServerTest, ChunkedHttp10RequestIsAnsweredThenTheConnectionCloses) {
  const int fd = Connect();
  std::string pending;
  // Framed by Content-Length, a keep-alive HTTP/1.0 connection stays open.
  Send(fd, "POST /echo HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nab");
  const Reply framed = ReadReply(fd, pending);
  EXPECT_EQ(framed.body, "ab");
  // HTTP/1.0 closes by default, so a connection that is kept has to be announced.
  EXPECT_NE(framed.head.find("Connection: keep-alive\r\n"), std::string::npos) << framed.head;
  // The chunked body is decoded, but the connection ends after its answer in spite of keep-alive.
  // The GET sent behind it must get no answer.
  Send(fd,
       "POST /echo HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\nGET /page HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  const Reply chunked = ReadReply(fd, pending);
  EXPECT_EQ(chunked.head.substr(0, chunked.head.find("\r\n")), "HTTP/1.0 200 OK");
  EXPECT_EQ(chunked.head.find("Connection"), std::string::npos) << chunked.head;
  EXPECT_EQ(chunked.body, "hello");
  EXPECT_TRUE(ClosesWithoutMore(fd, pending));
  ::close(fd);
}

TEST_P(ServerTest, FailingHandlerLosesItsConnectionOnly) {
  testing::internal::CaptureStderr();
  const int fd = Connect();
  std::string pending;
  Send(fd, "GET /throw HTTP/1.1\r\nHost: t\r\n\r\n");
  // A handler that throws gives the client no response at all, only the close.
  EXPECT_TRUE(ClosesWithoutMore(fd, pending));
  ::close(fd);
  // Read once the close has been seen, so the test depends on the server logging the failure
  // before it closes the connection.
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" http: panic serving 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find(": boom\n"), std::string::npos) << log;

  const int next = Connect();
  Send(next, "GET /page HTTP/1.1\r\nHost: t\r\n\r\n");
  // pending can be used again for the new connection because ClosesWithoutMore has just found it
  // empty.
  EXPECT_EQ(ReadReply(next, pending).body, "page");
  ::close(next);
}

TEST_P(ServerTest, TakeoverGetsTheSocketAndTheBytesAfterTheHead) {
  const int fd = Connect();
  std::string pending;
  Send(fd, "GET /upgrade?x HTTP/1.1\r\nHost: t\r\nUpgrade: raw\r\n\r\nearly");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  char buffer[256];
  std::string received;
  // Raw bytes have no length to go by, so this reads until the server closes and recv returns 0.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
  // The target keeps its query, and "early", sent together with the head, reaches the upgrader
  // through its buffer.
  EXPECT_EQ(received, "RAW /upgrade?x early");
  ::close(fd);
}

TEST_P(ServerTest, FramingFieldsAreTheServers) {
  const int fd = Connect();
  std::string pending;
  // The second request needs no Host field, as only HTTP/1.1 demands one.
  Send(fd, "GET /fields HTTP/1.1\r\nHost: t\r\n\r\nGET /fields HTTP/1.0\r\n\r\n");
  const Reply reply = ReadReply(fd, pending);
  // 37 characters are the name with its colon and space, 6, the date, 29, and the line break, 2.
  // They are cut from the reply itself because the date cannot be known beforehand.
  const std::string date = reply.head.substr(reply.head.find("Date: "), 37);
  // 299 has no standard reason phrase, so a general one is written. Of the handler's fields only
  // X-Kept and Content-Encoding remain, and the length is 3, for "abc", instead of 999.
  EXPECT_EQ(reply.head, "HTTP/1.1 299 status code 299\r\nX-Kept: 1\r\nContent-Encoding: gzip\r\n" +
                            date + "Content-Length: 3\r\n\r\n");
  EXPECT_EQ(reply.body, "abc");
  // HTTP/1.0 without keep-alive: the answer ends the connection.
  const Reply old = ReadReply(fd, pending);
  EXPECT_EQ(old.head.substr(0, old.head.find("\r\n")), "HTTP/1.0 299 status code 299");
  EXPECT_EQ(old.head.find("Connection"), std::string::npos) << old.head;
  EXPECT_TRUE(ClosesWithoutMore(fd, pending));
  ::close(fd);
}

TEST_P(ServerTest, FailingUpgraderIsLoggedAndItsConnectionCloses) {
  testing::internal::CaptureStderr();
  const int fd = Connect();
  std::string pending;
  Send(fd, "GET /upgrade-throw HTTP/1.1\r\nHost: t\r\nUpgrade: raw\r\n\r\n");
  char buffer[256];
  std::string received;
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
  // What was written before the failure still arrives, and nothing is added to it.
  EXPECT_EQ(received, "before");
  ::close(fd);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" http: panic serving 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find(": upgrade failed\n"), std::string::npos) << log;
}

TEST_P(ServerTest, ManyPipelinedRequestsInOneSendAreAllAnswered) {
  const int fd = Connect();
  std::string pending;
  std::string burst;
  // Each body is its own number, so a lost or misplaced answer shows at once which one it was.
  for (int i = 0; i < 100; ++i) burst += Post("/echo", std::to_string(i));
  Send(fd, burst);
  for (int i = 0; i < 100; ++i) {
    const Reply reply = ReadReply(fd, pending);
    // Stops at the first missing answer, since each further read could wait out its own five
    // seconds.
    ASSERT_FALSE(reply.closed) << i;
    EXPECT_EQ(reply.body, std::to_string(i));
  }
  ::close(fd);
}

TEST_P(ServerTest, BigRequestsLeaveTheIoThreadsServingOthers) {
  // 20000 bytes make a request big wherever they are: in the target of the GET or in the body of
  // the POST.
  const std::string big(20000, 'x');
  for (const std::string& held :
       {"GET /hold?" + big + " HTTP/1.1\r\nHost: t\r\n\r\n", Post("/hold", big)}) {
    SCOPED_TRACE(held.substr(0, 16));
    // The round before left the flag set, and a hold that starts released would prove nothing.
    handler_.released = false;
    const int holder = Connect();
    std::string holder_pending;
    Send(holder, held);
    const int releaser = Connect();
    std::string releaser_pending;
    // While the holder's work blocks, a single io thread can serve this request only if that work
    // runs on some other thread.
    Send(releaser, "GET /release HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(ReadReply(releaser, releaser_pending).body, "ok");
    EXPECT_EQ(ReadReply(holder, holder_pending).body, "released");
    ::close(releaser);
    ::close(holder);
  }
}

TEST_P(ServerTest, OnlyBigRequestsLeaveTheConnectionsThread) {
  const int fd = Connect();
  std::string pending;
  // All three are sent on one connection, so the last answer also shows that the work returns to
  // the connection's own thread after a big request.
  Send(fd, Post("/where", std::string(100, 'x')) + Post("/where", std::string(20000, 'x')) +
               Post("/where", std::string(100, 'x')));
  EXPECT_EQ(ReadReply(fd, pending).body, "same");
  EXPECT_EQ(ReadReply(fd, pending).body, "other");
  EXPECT_EQ(ReadReply(fd, pending).body, "same");
  ::close(fd);
}

// With more than one io thread, the accepting loop serves no connection: its
// heap keeps only the sockets' reactor entries.
TEST_P(ServerTest, ConnectionsAreServedOffTheAcceptingLoopWhenThereAreOthers) {
  // Several connections are tried, as a single one could miss the accepting loop by chance.
  for (int i = 0; i < 4; ++i) {
    const int fd = Connect();
    std::string pending;
    Send(fd, "GET /thread HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(ReadReply(fd, pending).body, GetParam() == 1 ? "accepting" : "other");
    ::close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ServerTest, testing::Values(1U, 2U));

// With the read time-outs set, short.
class ServerTimeoutTest : public ServerTest {
 protected:
  // Takes the place of the base SetUp, while Connect and TearDown are inherited. It does not set
  // the handler's accepting thread, so /thread tells nothing in these tests.
  void SetUp() override {
    ServerOptions options{GetParam()};
    // Longer than the idle time-out, so a connection that sends nothing is ended by the idle one
    // after 200 ms, while one that sends part of a head gets the full 300 ms.
    options.header_timeout = std::chrono::milliseconds(300);
    options.idle_timeout = std::chrono::milliseconds(200);
    options.body_timeout = std::chrono::milliseconds(200);
    server_ = std::make_unique<Server>(handler_, options);
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), std::nullopt);
    port_ = server_->Port();
    serving_ = std::thread([this] { failure_ = server_->Serve(); });
  }
};

TEST_P(ServerTimeoutTest, EachTimeOutAnswers408OrCloses) {
  // What comes after the stall: 408, or (with the stalled request answered
  // first, or without) only the close.
  enum Then { k408, kAnsweredThenClosed, kClosed };
  // A client gets a 408 only if it began a request that has no answer yet. A silent connection,
  // new or kept after an answer, is just closed, since there is no request to answer.
  const struct {
    const char* what;
    // A request answered before the stall, if any.
    std::string answered;
    std::string stalled;
    Then then;
  } cases[] = {
      {"nothing sent", "", "", kClosed},
      {"part of a head", "", "GET /page HTTP/1.1\r\nHo", k408},
      {"part of a body", "", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc",
       k408},
      {"part of a chunked body", "",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", k408},
      {"idle after an answer", "GET /page HTTP/1.1\r\nHost: t\r\n\r\n", "", kClosed},
      {"part of a later head", "GET /page HTTP/1.1\r\nHost: t\r\n\r\n", "GET /page HTTP/1.1\r\n",
       k408},
      // Answered once the handler stops; the rest is to be read and dropped.
      {"the rest of an answered body", "",
       "POST /stop HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\nabc", kAnsweredThenClosed},
  };
  for (const auto& c : cases) {
    const int fd = Connect();
    std::string pending;
    if (!c.answered.empty()) {
      Send(fd, c.answered);
      EXPECT_EQ(ReadReply(fd, pending).body, "page") << c.what;
    }
    // Sends nothing when the case is about silence, as Send returns at once for an empty text.
    Send(fd, c.stalled);
    // Another connection is served meanwhile.
    const int other = Connect();
    std::string other_pending;
    Send(other, "GET /page HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(ReadReply(other, other_pending).body, "page") << c.what;
    ::close(other);
    // /stop answers after the first bytes, while 97 of the announced 100 are still missing. When
    // they do not come, the connection closes without a 408, since the request has had its answer.
    if (c.then == kAnsweredThenClosed) {
      const Reply reply = ReadReply(fd, pending);
      EXPECT_EQ(reply.head.substr(0, reply.head.find("\r\n")), "HTTP/1.1 200 OK") << c.what;
    }
    if (c.then == k408) {
      const Reply reply = ReadReply(fd, pending);
      EXPECT_EQ(reply.head.substr(0, reply.head.find("\r\n")), "HTTP/1.1 408 Request Timeout")
          << c.what;
      EXPECT_NE(reply.head.find("\r\nConnection: close\r\n"), std::string::npos) << c.what;
      EXPECT_EQ(reply.body, "408 Request Timeout") << c.what;
    }
    EXPECT_TRUE(ClosesWithoutMore(fd, pending)) << c.what;
    ::close(fd);
  }
}

TEST_P(ServerTimeoutTest, ABodyThatKeepsComingOutlivesEveryTimeOut) {
  const int fd = Connect();
  std::string pending;
  Send(fd, "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\n");
  // Half a body time-out apart, longer in all than every time-out.
  for (const char piece : std::string_view("hello")) {
    // Five pauses of 100 ms make 500 ms, more than any of the three time-outs, while each gap
    // stays below the 200 ms for the body. The request survives only if the body's time starts
    // again with each piece.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Send(fd, std::string_view(&piece, 1));
  }
  const Reply reply = ReadReply(fd, pending);
  EXPECT_EQ(reply.body, "hello");
  // No Connection field: the slow body does not cost the client its connection.
  EXPECT_EQ(reply.head.find("Connection:"), std::string::npos);
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Threads, ServerTimeoutTest, testing::Values(1U, 2U));

// A shutdown ends Serve by itself, with an empty text and one log line.
class ServerShutdownTest : public ServerTest {
 protected:
  // Starts nothing, because the time-out differs from test to test. Each test calls Start itself,
  // before it connects.
  void SetUp() override {}
  void Start(std::chrono::milliseconds timeout) {
    ServerOptions options{GetParam()};
    options.shutdown_timeout = timeout;
    server_ = std::make_unique<Server>(handler_, options);
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), std::nullopt);
    port_ = server_->Port();
    serving_ = std::thread([this] {
      failure_ = server_->Serve();
      // Set only after Serve has returned and its text is stored.
      served_ = true;
    });
  }
  // Waits for Serve's end; false when it has not come within five seconds.
  bool Served() {
    for (int i = 0; i < 500 && !served_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return served_;
  }
  void TearDown() override {
    // Some tests join the thread themselves, hence the check. Close is not called here, so a test
    // has to have called Shutdown, or this join would not return.
    if (serving_.joinable()) serving_.join();
    // Serve gives an empty text when it ends through a shutdown, even if the time-out ended it.
    EXPECT_EQ(failure_, "");
  }

  std::atomic<bool> served_{false};
};

TEST_P(ServerShutdownTest, BegunRequestsAreAnsweredIdleConnectionsClosed) {
  testing::internal::CaptureStderr();
  Start(std::chrono::seconds(10));
  const int idle = Connect();
  std::string idle_pending;
  Send(idle, "GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  // One answered request makes this a kept connection between requests, which a shutdown may close
  // at once.
  ASSERT_EQ(ReadReply(idle, idle_pending).body, "page");

  // A body under way, its head read (the server asked for the body).
  const int busy = Connect();
  std::string pending;
  Send(busy,
       "POST /echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
  // The interim answer proves that the server has read the head, so this request has surely begun
  // when Shutdown is called.
  ASSERT_EQ(ReadReply(busy, pending).head, "HTTP/1.1 100 Continue\r\n\r\n");
  Send(busy, "abc");

  const int taken = Connect();
  Send(taken, "GET /upgrade-drain HTTP/1.1\r\nHost: t\r\nUpgrade: raw\r\n\r\n");
  char up[2];
  // Receiving "up" shows that the upgrader is running and has the socket before the shutdown
  // starts.
  ASSERT_EQ(::recv(taken, up, sizeof up, MSG_WAITALL), 2);

  EXPECT_FALSE(server_->Draining());
  server_->Shutdown();
  EXPECT_TRUE(server_->Draining());
  EXPECT_TRUE(ClosesWithoutMore(idle, idle_pending));
  char drained[16] = {};
  // Asks for 16 bytes with MSG_WAITALL, so it returns 7 only when the server has closed the
  // connection after "drained". The array starts as zeros, which ends the text for the comparison
  // below.
  EXPECT_EQ(::recv(taken, drained, sizeof drained, MSG_WAITALL), 7);
  EXPECT_EQ(std::string_view(drained), "drained");
  // Nothing new is accepted.
  bool refused = false;
  // The listener may close a little after Shutdown has returned, so connecting is tried up to 100
  // times, 10 ms apart, until it is refused.
  for (int i = 0; i < 100 && !refused; ++i) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    refused = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(probe);
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(refused);
  // Serve must still be running, because the busy request has not been answered.
  EXPECT_FALSE(served_);

  // The remaining 7 of the 10 bytes arrive after the shutdown began and must still complete the
  // request.
  Send(busy, "defghij");
  const Reply reply = ReadReply(busy, pending);
  EXPECT_EQ(reply.body, "abcdefghij");
  // Without the shutdown an HTTP/1.1 connection would stay open here; now the answer announces its
  // close.
  EXPECT_NE(reply.head.find("\r\nConnection: close\r\n"), std::string::npos) << reply.head;
  EXPECT_TRUE(ClosesWithoutMore(busy, pending));
  ::close(busy);
  // Waiting for Serve's end also makes sure that its log line is written before the capture is
  // read.
  EXPECT_TRUE(Served());
  ::close(idle);
  ::close(taken);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" shutdown: every connection finished\n"), std::string::npos) << log;
}

TEST_P(ServerShutdownTest, TheTimeOutEndsServingWithConnectionsStillOpen) {
  testing::internal::CaptureStderr();
  Start(std::chrono::milliseconds(100));
  const int stalled = Connect();
  // Sends the head and never the 10 bytes, so the request stays open until the shutdown time-out
  // of 100 ms passes.
  Send(stalled,
       "POST /echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
  std::string pending;
  ASSERT_EQ(ReadReply(stalled, pending).head, "HTTP/1.1 100 Continue\r\n\r\n");
  server_->Shutdown();
  // Serve has to have returned before the server is destroyed below, since the thread runs inside
  // it. TearDown then finds nothing left to join.
  serving_.join();
  // Dropped with the server.
  server_.reset();
  EXPECT_TRUE(ClosesWithoutMore(stalled, pending));
  ::close(stalled);
  const std::string log = testing::internal::GetCapturedStderr();
  // The 100 ms are logged as 0.1s, and the one connection counted is the stalled one.
  EXPECT_NE(log.find(" shutdown: time-out of 0.1s passed; closing 1 connections still open\n"),
            std::string::npos)
      << log;
}

TEST_P(ServerShutdownTest, WithoutConnectionsServingEndsAtOnce) {
  testing::internal::CaptureStderr();
  Start(std::chrono::seconds(10));
  server_->Shutdown();
  // Calling it a second time must not disturb the shutdown already under way.
  server_->Shutdown();
  serving_.join();
  const std::string log = testing::internal::GetCapturedStderr();
  // This line, and not the one about a time-out, shows that Serve ended because no connection was
  // left, without using up its ten seconds.
  EXPECT_NE(log.find(" shutdown: every connection finished\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Threads, ServerShutdownTest, testing::Values(1U, 2U));

TEST(ServerListenTest, ListenerFailuresAreReported) {
  TestHandler handler;
  Server first(handler);
  ASSERT_EQ(first.Listen("127.0.0.1:0"), std::nullopt);
  // first stays alive to the end of the test and so keeps its port, which makes the bind in second
  // fail.
  const std::string taken = "127.0.0.1:" + std::to_string(first.Port());

  Server second(handler);
  const std::optional<std::string> in_use = second.Listen(taken);
  ASSERT_TRUE(in_use.has_value());
  EXPECT_EQ(*in_use, "listen tcp " + taken + ": bind: Address already in use");

  // The messages tell three mistakes apart: a port that is no number, a number above 65535, and an
  // address without a port.
  EXPECT_EQ(Server(handler).Listen(":abc"), "listen tcp :abc: unknown port");
  EXPECT_EQ(Server(handler).Listen(":99999"), "listen tcp :99999: invalid port");
  EXPECT_EQ(Server(handler).Listen("nonsense"), "listen tcp nonsense: invalid address");
}

TEST(ServerListenTest, ThreadsFollowTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  // Counts the CPUs that this thread may use, not those the machine has, so it follows the mask
  // set below.
  const unsigned all = AvailableCpus();
  EXPECT_EQ(all, static_cast<unsigned>(CPU_COUNT(&original)));

  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first CPU that the original mask allows. CPU 0 cannot be assumed, because the test
  // itself may run under a mask without it.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(AvailableCpus(), 1U);
  // The mask is put back because it would stay with this thread, and new threads inherit it, so
  // later tests would be confined to one CPU.
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
}  // namespace orv::server
