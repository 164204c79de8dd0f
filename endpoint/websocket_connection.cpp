#include "endpoint/websocket_connection.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>

#include "endpoint/websocket_handshake.h"
#include "endpoint/websocket_messages.h"
#include "endpoint/websocket_outbound.h"
#include "endpoint/websocket_taken_socket.h"
#include "server/upgrade.h"
#include "server/workers.h"
#include "support/json_writer.h"

namespace orv::endpoint {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace texts = websocket_messages;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Awaited directly, an operation needs no coroutine frame of its own.
constexpr auto kAwait = asio::as_tuple(asio::deferred);

// An idle connection waits for the socket to become readable, lending no
// buffer, unless the stream may hold bytes of the next message already. A
// message is then read with a small buffer for its first piece (Beast reads
// the socket into a buffer of its own, then copies out); the rest of a longer
// message is read in large pieces, straight from the socket once Beast's
// buffer is empty, into a buffer that lives only until the message is done.
constexpr std::size_t kFirstReadBytes = 512;
constexpr std::size_t kLongReadBytes = std::size_t{64} << 10;
// Messages waiting together go out in one socket write up to this many bytes.
constexpr std::size_t kGatherBytes = std::size_t{64} << 10;
// Outgoing messages longer than this go out in several frames, each with a
// header of at most this many bytes.
constexpr std::size_t kWriteBufferBytes = 4096;
constexpr std::size_t kFrameHeaderBytes = 10;
// How long a closing handshake (ours or the client's) may take before the
// socket is closed regardless.
constexpr auto kCloseTimeout = std::chrono::seconds(1);

constexpr std::uint16_t kNormalClosure = 1000;
constexpr std::uint16_t kGoingAway = 1001;
constexpr std::uint16_t kProtocolError = 1002;
// A client that does not initialise in time. The code is graphql-transport-ws's;
// graphql-ws defines no close codes, and the same one tells its clients
// exactly what happened (an application's code, RFC 6455 7.4.2) where 1002
// would claim a broken frame.
constexpr std::uint16_t kInitialisationTimeout = 4408;

using websocket_detail::TakenSocket;

using Stream = websocket::stream<TakenSocket, false>;

http::request<http::empty_body> AcceptableRequest() {
  http::request<http::empty_body> request(http::verb::get, "/", 11);
  request.set(http::field::host, "localhost");
  request.set(http::field::connection, "Upgrade");
  request.set(http::field::upgrade, "websocket");
  request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  request.set(http::field::sec_websocket_version, "13");
  return request;
}

support::WebSocketProtocol MetricsProtocol(Subprotocol protocol) {
  return protocol == Subprotocol::kGraphqlTransportWs
             ? support::WebSocketProtocol::kGraphqlTransportWs
             : support::WebSocketProtocol::kGraphqlWs;
}

class Connection final : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, server::Workers& workers, asio::any_io_executor operations,
             const ConnectionSettings& settings, std::shared_ptr<const OperationRunner> runner)
      : executor_(socket.get_executor()),
        operation_executor_(std::move(operations)),
        workers_(workers),
        ws_(std::move(socket)),
        keep_alive_interval_(settings.keep_alive_interval),
        init_timeout_(settings.init_timeout),
        ping_interval_(settings.ping_interval),
        max_message_bytes_(settings.max_message_bytes),
        protocol_(settings.agreed.value_or(Subprotocol::kGraphqlWs)),
        metrics_(settings.metrics),
        counted_(metrics_, MetricsProtocol(protocol_)),
        runner_(std::move(runner)),
        wake_timer_(executor_),
        outbound_(OutboundLimits{settings.pause_reading_bytes, settings.max_running_operations,
                                 settings.max_queued_bytes}) {
    // Without those settings (or graphql-ws) a connection holds no timer for them.
    if (protocol_ == Subprotocol::kGraphqlWs) {
      keep_alive_timer_ = std::make_unique<asio::steady_timer>(executor_);
    }
    if (init_timeout_.count() > 0) init_timer_ = std::make_unique<asio::steady_timer>(executor_);
    if (ping_interval_.count() > 0) ping_timer_ = std::make_unique<asio::steady_timer>(executor_);
  }

  // Runs on the connection's loop until the connection has closed.
  asio::awaitable<void> Serve(std::shared_ptr<Connection> self, std::string answer);

  // Any thread. Messages are written whole, in the order they were sent. With
  // `writer_owed`, a writer the message would start is left to the caller,
  // and `*writer_owed` set: an operation's answers and its "complete" then go
  // out together once it finishes.
  void Send(MessageKind kind, std::string_view id, std::string_view payload,
            bool* writer_owed = nullptr);
  // Any thread. Later messages and closes have no effect.
  void Close(std::uint16_t code, std::string_view text);
  // On the loop: the server is shutting down. No operation starts any
  // more, and the connection closes with 1001 once the running ones have
  // ended (and sent their messages).
  void GoAway();

 private:
  using Item = OutboundQueue::Item;
  using ItemKind = OutboundQueue::ItemKind;
  using Outcome = OutboundQueue::Outcome;
  struct ReadOutcome {
    bool failed = false;  // the socket or the stream failed, or the client closed
    std::optional<Message> message;
    std::size_t bytes = 0;  // the message's length
  };

  class Sink final : public OperationSink {
   public:
    Sink(Connection& connection, std::string_view id, std::stop_token stop)
        : connection_(connection), id_(id), stop_(std::move(stop)) {}
    void Send(MessageKind kind, std::string_view payload) override {
      if (!stop_.stop_requested()) {
        connection_.Send(kind, id_, payload, &writer_owed_);
      }
    }
    bool WriterOwed() const { return writer_owed_; }

   private:
    Connection& connection_;
    std::string_view id_;
    std::stop_token stop_;
    bool writer_owed_ = false;
  };

  // Writes the 101 answer and opens the stream; false when that failed. Its
  // frame, with the answer, is gone before the first read.
  asio::awaitable<bool> Open(std::string answer);
  // Before a read: whether the stream holds no byte of the next message, so that
  // the reader may wait for the socket, lending no buffer and with no coroutine
  // of its own (a failure, the socket closed, is left to the read to report).
  bool MayWaitForSocket() const { return ws_.next_layer().NothingBuffered(messages_read_); }
  auto WaitForSocket() {
    return ws_.next_layer().next_layer().async_wait(tcp::socket::wait_read, kAwait);
  }
  // Reads the next message and acts on it (as the first, or a later one):
  // whether to read on.
  asio::awaitable<bool> ReadMessage(Clock::time_point read_start);
  bool Act(ReadOutcome outcome, Clock::time_point read_start);
  bool Initialise(ReadOutcome outcome);
  bool Dispatch(ReadOutcome outcome, Clock::time_point read_start);
  asio::awaitable<void> WaitWhilePaused();
  asio::awaitable<void> WaitUntilWritten();
  // On the loop: writes what the queue holds, a batch of messages at a time
  // or the close, until it is empty.
  void WriteNext();
  // On the loop: the batch has been written (or failed to be).
  void Written();
  // Sends graphql-ws's keep-alives until the connection closes: a timer's
  // handler, so that an idle connection holds no coroutine for them.
  void KeepAlive();
  // Closes the connection unless it is initialised within the init time-out.
  static asio::awaitable<void> AwaitInitialisation(std::shared_ptr<Connection> self);
  // Pings the client at the ping interval until the connection closes.
  static asio::awaitable<void> Ping(std::shared_ptr<Connection> self);

  void Enqueue(Item item, bool* writer_owed = nullptr);
  void EnqueueKeepAlive();
  // With the lock held: drops the connection when the queue overflowed, and
  // says whether a writer must start.
  bool QueuedLocked(Outcome outcome);
  void StartWriter();
  void SendConnectionError(std::string_view message);
  void StartOperation(Message message, Clock::time_point read_start, std::size_t bytes);
  // Runs the operation to its end on the calling thread, and finishes it.
  void RunOperation(StartRequest start, const std::stop_source& stop, std::uint64_t serial);
  void FinishOperation(const std::string& id, std::uint64_t serial, bool writer_owed);
  void StopOperation(const std::string& id);
  // With the lock held.
  void CancelOperations();
  // With the lock held, after the queue overflowed (and dropped what waited):
  // drops the connection without a close frame.
  void AbortLocked();
  bool Closing();

  const asio::any_io_executor executor_;
  // With several io threads, operations run off the connection's loop
  // (Takeover::operations), so that a long one never holds up reading; those
  // of big messages run on the server's workers, so that they hold up no
  // other connection either.
  const asio::any_io_executor operation_executor_;
  server::Workers& workers_;
  Stream ws_;
  const Clock::duration keep_alive_interval_;
  const Clock::duration init_timeout_;
  const Clock::duration ping_interval_;
  const std::size_t max_message_bytes_;
  const Subprotocol protocol_;
  support::MetricsSink* const metrics_;
  const support::WebSocketConnectionCount counted_;
  const std::shared_ptr<const OperationRunner> runner_;
  std::shared_ptr<const support::Object> init_payload_;
  // A timer of the loop that stands for the conditions the reader waits on
  // (reading may go on, everything has been written): cancelled to wake the
  // coroutine that waits, which then checks its condition again. The reader
  // waits for one at a time.
  asio::steady_timer wake_timer_;
  // Made only when graphql-ws's keep-alives or their settings are on: an idle
  // connection holds a pointer each.
  std::unique_ptr<asio::steady_timer> keep_alive_timer_;
  std::unique_ptr<asio::steady_timer> init_timer_;
  std::unique_ptr<asio::steady_timer> ping_timer_;
  // On the loop: the first message has been read (or the connection ended first).
  bool initialised_ = false;
  // On the loop: the messages the stream has handed out whole.
  std::uint64_t messages_read_ = 0;

  // The one lock of the connection: every message goes through the queue
  // under it, and it guards the table of operations (the reading pause
  // weighs both at once).
  std::mutex mutex_;
  OutboundQueue outbound_;
  // Every running operation by its serial number, and the active ones by
  // their ids. An operation whose id a later start took over is no longer
  // active (a stop does not reach it) but still runs, and a close cancels it.
  // Flat, so that the typical operation, alone on its connection, finds room
  // left by the one before it and allocates no node.
  boost::container::flat_map<std::uint64_t, std::stop_source> running_;
  boost::container::flat_map<std::string, std::uint64_t, std::less<>> active_;
  std::uint64_t next_serial_ = 0;
  bool going_away_ = false;
  // On the loop: the handshake is done, so a close frame may be written.
  bool open_ = false;
  // On the loop: the messages of the batch being written.
  boost::container::small_vector<Item, 2> writing_;
};

asio::awaitable<void> Connection::Serve(std::shared_ptr<Connection> self, std::string answer) {
  if (!co_await Open(std::move(answer))) {
    co_return;
  }
  open_ = true;
  if (ping_timer_) {
    asio::co_spawn(executor_, Ping(self), asio::detached);
  }
  bool going_away = false;
  {
    const std::lock_guard lock(mutex_);
    going_away = going_away_;
  }
  if (going_away) {
    Close(kGoingAway, texts::kGoingAway);
  } else {
    if (init_timer_) {
      asio::co_spawn(executor_, AwaitInitialisation(self), asio::detached);
    }
    // One place awaits each step, so that the frame an idle connection keeps
    // holds each awaiter once.
    for (bool reading = true; reading;) {
      if (initialised_) {
        co_await WaitWhilePaused();
        if (Closing()) {
          break;
        }
      }
      const Clock::time_point read_start = Clock::now();
      if (MayWaitForSocket()) {
        co_await WaitForSocket();
      }
      reading = co_await ReadMessage(read_start);
      if (!initialised_) {
        initialised_ = true;
        if (init_timer_) {
          init_timer_->cancel();
        }
        if (reading && protocol_ == Subprotocol::kGraphqlWs) {
          KeepAlive();
        }
      }
    }
  }
  co_await WaitUntilWritten();
  if (keep_alive_timer_) {
    keep_alive_timer_->cancel();
  }
  if (ping_timer_) {
    ping_timer_->cancel();
  }
}

asio::awaitable<bool> Connection::Open(std::string answer) {
  const auto [ec, written] =
      co_await asio::async_write(ws_.next_layer().next_layer(), asio::buffer(answer), kAwait);
  if (ec) {
    co_return false;
  }
  // Beast closes with 1009 (message too big) for a longer one; 0: no limit.
  ws_.read_message_max(max_message_bytes_);
  ws_.auto_fragment(true);
  ws_.write_buffer_bytes(kWriteBufferBytes);
  ws_.text(true);
  ws_.set_option(
      websocket::stream_base::timeout{kCloseTimeout, websocket::stream_base::none(), false});
  ws_.next_layer().SetWriteMode(TakenSocket::WriteMode::kDiscard);
  const auto [accept_error] = co_await ws_.async_accept(AcceptableRequest(), kAwait);
  ws_.next_layer().SetWriteMode(TakenSocket::WriteMode::kSend);
  co_return !accept_error;
}

asio::awaitable<bool> Connection::ReadMessage(Clock::time_point read_start) {
  // Made once the message begins, so that an idle connection holds none of
  // its memory.
  std::optional<MessageReader> reader;
  std::array<char, kFirstReadBytes> first;
  std::unique_ptr<char[]> rest;
  asio::mutable_buffer chunk(first.data(), first.size());
  std::size_t bytes = 0;
  for (;;) {
    const auto [ec, received] = co_await ws_.async_read_some(chunk, kAwait);
    if (ec) {
      if (ec == websocket::error::message_too_big && metrics_ != nullptr) {
        metrics_->LimitReached(support::LimitKind::kWebSocketMessageTooLarge);
      }
      co_return Act(ReadOutcome{true, std::nullopt}, read_start);
    }
    bytes += received;
    if (!reader) {
      reader.emplace(protocol_);
    }
    reader->Feed(std::string_view(static_cast<const char*>(chunk.data()), received));
    if (ws_.is_message_done()) {
      ++messages_read_;
      break;
    }
    if (!rest) {
      rest = std::make_unique_for_overwrite<char[]>(kLongReadBytes);
      chunk = asio::mutable_buffer(rest.get(), kLongReadBytes);
    }
  }
  co_return Act(ReadOutcome{false, reader->Finish(), bytes}, read_start);
}

bool Connection::Act(ReadOutcome outcome, Clock::time_point read_start) {
  return initialised_ ? Dispatch(std::move(outcome), read_start) : Initialise(std::move(outcome));
}

bool Connection::Initialise(ReadOutcome outcome) {
  if (outcome.failed || !outcome.message) {
    if (!outcome.failed) {
      SendConnectionError(texts::kInvalidJson);
    }
    Close(kProtocolError, texts::kDecodingError);
    return false;
  }
  Message& message = *outcome.message;
  switch (message.kind) {
    case MessageKind::kInit:
      if (message.payload) {
        support::Object* payload = message.payload->IfObject();
        if (payload == nullptr) {
          // Closed as a first message that cannot be read.
          SendConnectionError(texts::kInvalidJson);
          Close(kProtocolError, texts::kDecodingError);
          return false;
        }
        init_payload_ = std::make_shared<const support::Object>(std::move(*payload));
      }
      Send(MessageKind::kConnectionAck, {}, {});
      if (protocol_ == Subprotocol::kGraphqlWs) {
        EnqueueKeepAlive();
      }
      return true;
    case MessageKind::kConnectionClose:
      Close(kNormalClosure, texts::kTerminated);
      return false;
    default:
      SendConnectionError(std::string(texts::kUnexpectedMessage).append(DisplayName(message.kind)));
      Close(kProtocolError, texts::kUnexpectedMessageClose);
      return false;
  }
}

bool Connection::Dispatch(ReadOutcome outcome, Clock::time_point read_start) {
  if (outcome.failed || !outcome.message) {
    // The client's close was answered already; for the rest the close
    // frame says the protocol was broken.
    Close(kProtocolError, texts::kDecodingError);
    return false;
  }
  Message& message = *outcome.message;
  switch (message.kind) {
    case MessageKind::kStart:
      StartOperation(std::move(message), read_start, outcome.bytes);
      return true;
    case MessageKind::kStop:
      StopOperation(message.id);
      return true;
    case MessageKind::kConnectionClose:
      Close(kNormalClosure, texts::kTerminated);
      return false;
    case MessageKind::kPing: {
      std::string payload;
      if (message.payload) {
        support::AppendJson(payload, *message.payload);
      }
      Send(MessageKind::kPong, {}, payload);
      return true;
    }
    case MessageKind::kPong:
      return true;
    default:
      SendConnectionError(std::string(texts::kUnexpectedMessage).append(DisplayName(message.kind)));
      Close(kProtocolError, texts::kUnexpectedMessageClose);
      return false;
  }
}

asio::awaitable<void> Connection::WaitWhilePaused() {
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (!outbound_.ReaderMustWait(running_.size())) {
        co_return;
      }
    }
    // Nothing else runs on the loop before the wait is registered, so a
    // wake-up posted to the loop cannot be lost.
    wake_timer_.expires_at(Clock::time_point::max());
    co_await wake_timer_.async_wait(kAwait);
  }
}

asio::awaitable<void> Connection::WaitUntilWritten() {
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (!outbound_.Writing()) {
        co_return;
      }
    }
    wake_timer_.expires_at(Clock::time_point::max());
    co_await wake_timer_.async_wait(kAwait);
  }
}

void Connection::WriteNext() {
  for (;;) {
    std::optional<Item> item;
    {
      const std::lock_guard lock(mutex_);
      item = outbound_.TakeNext();
    }
    if (!item) {
      wake_timer_.cancel();
      return;
    }
    if (item->kind == ItemKind::kClose) {
      // Write failures are ignored: the connection ends either way.
      ws_.async_close(
          websocket::close_reason(static_cast<websocket::close_code>(item->code), item->text),
          [self = shared_from_this()](const beast::error_code&) { self->WriteNext(); });
      return;
    }
    // The messages of one write.
    writing_.push_back(std::move(*item));
    std::size_t bytes = 0;
    {
      const std::lock_guard lock(mutex_);
      std::size_t room = kGatherBytes - std::min(kGatherBytes, writing_.front().text.size());
      while (std::optional<Item> more = outbound_.TakeMore(room)) {
        room -= more->text.size();
        writing_.push_back(std::move(*more));
      }
    }
    // Once the stream has begun or ended a closing handshake, no message goes
    // out any more (as the stream itself would refuse it).
    if (!ws_.is_open()) {
      Written();
      continue;
    }
    for (const Item& message : writing_) {
      bytes +=
          message.text.size() + kFrameHeaderBytes * (message.text.size() / kWriteBufferBytes + 1);
    }
    TakenSocket& socket = ws_.next_layer();
    socket.SetWriteMode(TakenSocket::WriteMode::kGather, bytes);
    for (const Item& message : writing_) {
      socket.GatherText(message.text, kWriteBufferBytes);
    }
    // Write failures are ignored: the reader sees the connection end.
    socket.Flush([self = shared_from_this()] {
      self->Written();
      self->WriteNext();
    });
    return;
  }
}

void Connection::Written() {
  bool resume = false;
  {
    const std::lock_guard lock(mutex_);
    for (const Item& message : writing_) {
      outbound_.Written(message);
    }
    resume = outbound_.ShouldWakeReader(running_.size());
  }
  writing_.clear();
  if (resume) {
    wake_timer_.cancel();
  }
}

void Connection::KeepAlive() {
  if (Closing()) {
    return;
  }
  keep_alive_timer_->expires_after(keep_alive_interval_);
  keep_alive_timer_->async_wait([self = shared_from_this()](const beast::error_code& ec) {
    if (!ec) {
      self->EnqueueKeepAlive();
      self->KeepAlive();
    }
  });
}

asio::awaitable<void> Connection::AwaitInitialisation(std::shared_ptr<Connection> self) {
  self->init_timer_->expires_after(self->init_timeout_);
  const auto [ec] = co_await self->init_timer_->async_wait(kAwait);
  if (ec || self->initialised_) {
    co_return;
  }
  if (self->metrics_ != nullptr) {
    self->metrics_->LimitReached(support::LimitKind::kWebSocketInitTimeout);
  }
  if (self->protocol_ == Subprotocol::kGraphqlWs) {
    self->SendConnectionError(texts::kInitialisationTimeout);
  }
  // The read of the first message then ends with the client's close.
  self->Close(kInitialisationTimeout, texts::kInitialisationTimeout);
}

asio::awaitable<void> Connection::Ping(std::shared_ptr<Connection> self) {
  for (;;) {
    self->ping_timer_->expires_after(self->ping_interval_);
    const auto [ec] = co_await self->ping_timer_->async_wait(kAwait);
    if (ec || self->Closing()) {
      co_return;
    }
    // Beast holds the ping back while a message's frames go out, and takes
    // the client's pong itself. A ping fails once the stream has closed.
    const auto [ping_error] = co_await self->ws_.async_ping({}, kAwait);
    if (ping_error) {
      co_return;
    }
  }
}

void Connection::Send(MessageKind kind, std::string_view id, std::string_view payload,
                      bool* writer_owed) {
  Item item;
  if (!AppendMessage(item.text, protocol_, kind, id, payload)) {
    return;
  }
  Enqueue(std::move(item), writer_owed);
}

void Connection::Enqueue(Item item, bool* writer_owed) {
  bool start = false;
  {
    const std::lock_guard lock(mutex_);
    start = QueuedLocked(outbound_.Push(std::move(item)));
  }
  if (start && writer_owed != nullptr) {
    *writer_owed = true;
  } else if (start) {
    StartWriter();
  }
}

void Connection::EnqueueKeepAlive() {
  Item item{ItemKind::kKeepAlive, {}, 0};
  if (AppendMessage(item.text, protocol_, MessageKind::kKeepAlive, {}, {})) {
    Enqueue(std::move(item));
  }
}

bool Connection::QueuedLocked(Outcome outcome) {
  if (outcome == Outcome::kOverflow) {
    AbortLocked();
  }
  return outcome == Outcome::kStartWriter;
}

void Connection::StartWriter() {
  // On the loop (an operation that ran there, or the reader) the writer
  // starts at once; from another thread it starts on the loop.
  asio::dispatch(executor_, [self = shared_from_this()] { self->WriteNext(); });
}

void Connection::SendConnectionError(std::string_view message) {
  Send(MessageKind::kConnectionError, {}, ConnectionErrorPayload(message));
}

void Connection::Close(std::uint16_t code, std::string_view text) {
  bool start = false;
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    const Outcome outcome = outbound_.Close(code, text);
    if (outcome == Outcome::kIgnored) {
      return;
    }
    start = outcome == Outcome::kStartWriter;
    CancelOperations();
    wake = outbound_.ShouldWakeReader(running_.size());
  }
  if (start) {
    StartWriter();
  }
  if (wake) {
    asio::post(executor_, [self = shared_from_this()] { self->wake_timer_.cancel(); });
  }
}

void Connection::GoAway() {
  {
    const std::lock_guard lock(mutex_);
    going_away_ = true;
    if (!open_ || !running_.empty()) {
      return;
    }
  }
  Close(kGoingAway, texts::kGoingAway);
}

void Connection::AbortLocked() {
  CancelOperations();
  asio::post(executor_, [self = shared_from_this()] {
    beast::error_code ignored;
    beast::get_lowest_layer(self->ws_).close(ignored);
    self->wake_timer_.cancel();
  });
}

bool Connection::Closing() {
  const std::lock_guard lock(mutex_);
  return outbound_.Closing();
}

void Connection::CancelOperations() {
  for (auto& [serial, stop] : running_) {
    stop.request_stop();
  }
}

void Connection::StartOperation(Message message, Clock::time_point read_start, std::size_t bytes) {
  StartRequest start{std::move(message.id), std::move(message.payload), init_payload_, read_start,
                     Clock::now()};
  std::stop_source stop;
  std::uint64_t serial = 0;
  {
    const std::lock_guard lock(mutex_);
    if (outbound_.Closing() || going_away_) {
      return;
    }
    serial = ++next_serial_;
    running_.emplace(serial, stop);
    // A start under an id that is still active takes the id over.
    active_.insert_or_assign(start.id, serial);
  }
  if (server::IsHeavyRequest(bytes)) {
    workers_.Post([self = shared_from_this(), start = std::move(start), stop = std::move(stop),
                   serial]() mutable { self->RunOperation(std::move(start), stop, serial); });
  } else if (operation_executor_ == executor_) {
    // With one io thread the operation runs on the loop either way: it runs
    // at once, as an HTTP request's does, with no hop through the queue.
    RunOperation(std::move(start), stop, serial);
  } else {
    asio::post(operation_executor_,
               [self = shared_from_this(), start = std::move(start), stop = std::move(stop),
                serial]() mutable { self->RunOperation(std::move(start), stop, serial); });
  }
}

void Connection::RunOperation(StartRequest start, const std::stop_source& stop,
                              std::uint64_t serial) {
  const std::string id = start.id;
  Sink sink(*this, id, stop.get_token());
  if (metrics_ != nullptr) metrics_->WebSocketOperations(MetricsProtocol(protocol_), 1);
  runner_->Run(std::move(start), stop.get_token(), sink);
  if (metrics_ != nullptr) metrics_->WebSocketOperations(MetricsProtocol(protocol_), -1);
  FinishOperation(id, serial, sink.WriterOwed());
}

void Connection::FinishOperation(const std::string& id, std::uint64_t serial, bool writer_owed) {
  Item complete;
  AppendMessage(complete.text, protocol_, MessageKind::kComplete, id, {});
  bool start = false;
  bool wake = false;
  bool go_away = false;
  {
    const std::lock_guard lock(mutex_);
    // A writer owed starts even when the close made the push ignored: what
    // the operation queued goes out before the close frame.
    start = QueuedLocked(outbound_.Push(std::move(complete))) || writer_owed;
    if (const auto found = active_.find(id); found != active_.end() && found->second == serial) {
      active_.erase(found);
    }
    if (const auto found = running_.find(serial); found != running_.end()) {
      found->second.request_stop();
      running_.erase(found);
    }
    wake = outbound_.ShouldWakeReader(running_.size());
    go_away = going_away_ && running_.empty();
  }
  if (start) {
    StartWriter();
  }
  if (wake) {
    asio::post(executor_, [self = shared_from_this()] { self->wake_timer_.cancel(); });
  }
  if (go_away) {
    Close(kGoingAway, texts::kGoingAway);
  }
}

void Connection::StopOperation(const std::string& id) {
  std::stop_source stop;
  {
    const std::lock_guard lock(mutex_);
    const auto found = active_.find(id);
    if (found == active_.end()) {
      return;
    }
    stop = running_.at(found->second);
  }
  stop.request_stop();
}

class WebSocketUpgrader final : public server::Upgrader {
 public:
  WebSocketUpgrader(std::string answer, bool has_body, ConnectionSettings settings,
                    std::shared_ptr<const OperationRunner> runner)
      : answer_(std::move(answer)),
        has_body_(has_body),
        settings_(settings),
        runner_(std::move(runner)) {}

  // Not a coroutine: what runs is the connection's own, with no frame of
  // Run's beside it for the connection's life.
  asio::awaitable<void> Run(server::Takeover takeover) override {
    // Bytes after the request head mean a client that does not wait for the
    // answer (or a request with a body): no answer is right for either.
    if (has_body_ || takeover.buffer.size() != 0) {
      return []() -> asio::awaitable<void> { co_return; }();
    }
    // The stream reads into a buffer of its own, and the head was checked:
    // the HTTP read buffer and the head are given back before the
    // connection's own memory is taken, which may then reuse theirs.
    takeover.buffer = beast::flat_buffer();
    takeover.request = http::request<http::empty_body>();
    const auto connection =
        std::make_shared<Connection>(std::move(takeover.socket), takeover.workers.get(),
                                     std::move(takeover.operations), settings_, runner_);
    connection_ = connection;
    if (draining_) {
      connection->GoAway();
    }
    return connection->Serve(connection, std::move(answer_));
  }

  // On the connection's loop, as Run.
  void Drain() override {
    draining_ = true;
    if (const std::shared_ptr<Connection> connection = connection_.lock()) {
      connection->GoAway();
    }
  }

 private:
  std::string answer_;
  bool has_body_;
  ConnectionSettings settings_;
  std::shared_ptr<const OperationRunner> runner_;
  std::weak_ptr<Connection> connection_;
  bool draining_ = false;
};

}  // namespace

void TakeOverAsWebSocket(const server::Request& request, server::Response& response,
                         ConnectionSettings settings,
                         std::shared_ptr<const OperationRunner> runner) {
  std::string answer = SwitchingProtocols(request.Header("Sec-Websocket-Key"), settings.agreed);
  response.TakeOver(std::make_unique<WebSocketUpgrader>(std::move(answer), request.HasBody(),
                                                        settings, std::move(runner)));
}

void TakeOverAsWebSocket(const server::Request& request, server::Response& response,
                         ConnectionSettings settings, const OperationRunner& runner) {
  // Not owned: shares no count, allocates nothing.
  TakeOverAsWebSocket(request, response, settings,
                      std::shared_ptr<const OperationRunner>(std::shared_ptr<void>(), &runner));
}

}  // namespace orv::endpoint
