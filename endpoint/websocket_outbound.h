#pragma once

// The outbound side of a WebSocket connection: the messages waiting to go out
// in the order they were sent, the close frame that ends them, and the
// back-pressure they put on the connection. It holds no socket: the
// connection's writer takes the items in turn (the messages that wait together
// at once, so that they go out in one write) and reports each one written, and the connection acts
// on what the queue answers (starts its writer, wakes its reader, drops the socket).
//
// Not synchronised: the connection calls it under its one lock, the lock that
// also guards the connection's table of operations, whose size the reading
// pause depends on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::endpoint {

struct OutboundLimits {
  // The reader waits while more bytes than this wait to go out, or while this
  // many operations run.
  std::size_t pause_reading_bytes = 0;
  std::size_t max_running_operations = 0;
  // More bytes than this waiting drop the connection; a single message of any
  // size may always wait.
  std::size_t max_queued_bytes = 0;
};

class OutboundQueue {
 public:
  enum class ItemKind : std::uint8_t { kMessage, kKeepAlive, kClose };
  struct Item {
    ItemKind kind = ItemKind::kMessage;
    // The message; for a close, the close frame's reason.
    std::string text;
    std::uint16_t code = 0;  // of a close
  };

  enum class Outcome : std::uint8_t {
    kIgnored,      // a close is under way, or another keep-alive is still unwritten
    kQueued,       // the writer that runs takes it in turn
    kStartWriter,  // queued while no writer ran: the caller starts one
    // Over the limit: everything unwritten is dropped and the connection is
    // closing; the caller drops the socket without a close frame.
    kOverflow,
  };

  explicit OutboundQueue(const OutboundLimits& limits) : limits_(limits) {}

  // A message or a keep-alive, after everything queued before it.
  Outcome Push(Item&& item);
  // The close frame, after everything queued; nothing is queued after it.
  // Ignored once a close is under way (an overflow counts as one).
  Outcome Close(std::uint16_t code, std::string_view reason);

  // The writer's side: the next item, or none, and the writer then counts as
  // stopped.
  std::optional<Item> TakeNext();
  // After TakeNext gave a message or keep-alive: the next item when it is one
  // too and has at most `room` bytes, so that it goes out in the same write;
  // none otherwise (the writer still runs and goes on with TakeNext).
  std::optional<Item> TakeMore(std::size_t room);
  // A message or keep-alive taken has been written (or failed to be): its bytes
  // no longer wait, and a keep-alive may be queued again.
  void Written(const Item& item);

  // The reader's side, with `running_operations` operations running: whether
  // it must wait before reading the next message. A reader told to wait counts
  // as waiting until it asks again.
  bool ReaderMustWait(std::size_t running_operations);
  // Whether a waiting reader may go on (after a write, a finished operation or
  // a close).
  bool ShouldWakeReader(std::size_t running_operations) const;

  bool Closing() const { return closing_; }
  // How many items the queue has room for without allocating: a few once it
  // has been used, none after a backlog has gone out.
  std::size_t Capacity() const { return queue_.capacity(); }
  // From kStartWriter until the writer has been told there is nothing left.
  bool Writing() const { return writing_; }

 private:
  bool Paused(std::size_t running_operations) const;
  // Queues `item` and says whether a writer must start.
  Outcome Append(Item&& item);

  const OutboundLimits limits_;
  // The items before `head_` have been taken. The storage is kept for the
  // next messages while it is small, so that the typical operation allocates
  // none, and given back once a backlog has gone out.
  std::vector<Item> queue_;
  std::size_t head_ = 0;
  std::size_t queued_bytes_ = 0;  // of the queue and of the message being written
  int pending_keep_alives_ = 0;
  bool writing_ = false;
  bool closing_ = false;  // a close is under way: nothing more is queued
  bool reader_waiting_ = false;
};

}  // namespace orv::endpoint
