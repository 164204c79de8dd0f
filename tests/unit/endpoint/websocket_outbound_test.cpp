// The WebSocket connection's outbound queue without a socket: the order of
// messages, the one writer at a time, keep-alives, the close, the limit that
// drops the connection and the pause of its reader.

#include "endpoint/websocket_outbound.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orv::endpoint {
namespace {

using Item = OutboundQueue::Item;
using ItemKind = OutboundQueue::ItemKind;
using Outcome = OutboundQueue::Outcome;

constexpr OutboundLimits kLimits{
    .pause_reading_bytes = 10, .max_running_operations = 2, .max_queued_bytes = 20};

Item Message(std::string text) {
  return Item{ItemKind::kMessage, std::move(text), 0};
}
Item KeepAlive() {
  return Item{ItemKind::kKeepAlive, "ka", 0};
}

// Takes and writes every item, as the connection's writer does; the texts in
// order, the close's as "close CODE REASON".
std::vector<std::string> Drain(OutboundQueue& queue) {
  std::vector<std::string> written;
  while (std::optional<Item> item = queue.TakeNext()) {
    if (item->kind == ItemKind::kClose) {
      written.push_back("close " + std::to_string(item->code) + " " + item->text);
      continue;
    }
    queue.Written(*item);
    written.push_back(item->text);
  }
  return written;
}

TEST(OutboundQueue, WritesInOrderWithOneWriterAtATime) {
  OutboundQueue queue(kLimits);
  EXPECT_FALSE(queue.Writing());
  EXPECT_EQ(queue.Push(Message("a")), Outcome::kStartWriter);
  EXPECT_EQ(queue.Push(Message("b")), Outcome::kQueued);
  std::optional<Item> first = queue.TakeNext();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "a");
  // A message sent while the writer writes waits for it, not for a new one.
  EXPECT_EQ(queue.Push(Message("c")), Outcome::kQueued);
  queue.Written(*first);
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(queue.Writing());
  EXPECT_EQ(queue.Push(Message("d")), Outcome::kStartWriter);
  EXPECT_TRUE(queue.Writing());
}

TEST(OutboundQueue, TheMessagesThatWaitTogetherAreTakenForOneWrite) {
  OutboundQueue queue(kLimits);
  queue.Push(Message("a"));
  queue.Push(KeepAlive());
  queue.Push(Message("bbbb"));
  queue.Push(Message("c"));
  queue.Close(1000, "bye");
  std::optional<Item> first = queue.TakeNext();
  ASSERT_TRUE(first);
  std::vector<std::string> batch{first->text};
  // Up to the room left, in order; never the close, never past one too large.
  EXPECT_FALSE(queue.TakeMore(1).has_value());
  while (std::optional<Item> more = queue.TakeMore(10)) {
    batch.push_back(more->text);
  }
  EXPECT_EQ(batch, (std::vector<std::string>{"a", "ka", "bbbb", "c"}));
  EXPECT_TRUE(queue.Writing());
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"close 1000 bye"}));
  EXPECT_FALSE(queue.Writing());
}

TEST(OutboundQueue, OneKeepAliveWaitsUntilItIsWritten) {
  OutboundQueue queue(kLimits);
  EXPECT_EQ(queue.Push(KeepAlive()), Outcome::kStartWriter);
  EXPECT_EQ(queue.Push(KeepAlive()), Outcome::kIgnored);
  std::optional<Item> taken = queue.TakeNext();
  ASSERT_TRUE(taken);
  // Taken is not written yet.
  EXPECT_EQ(queue.Push(KeepAlive()), Outcome::kIgnored);
  EXPECT_EQ(queue.Push(Message("m")), Outcome::kQueued);
  queue.Written(*taken);
  EXPECT_EQ(queue.Push(KeepAlive()), Outcome::kQueued);
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"m", "ka"}));
}

TEST(OutboundQueue, TheCloseGoesOutLastAndEndsQueuing) {
  OutboundQueue idle(kLimits);
  EXPECT_EQ(idle.Close(1000, "bye"), Outcome::kStartWriter);

  OutboundQueue queue(kLimits);
  EXPECT_EQ(queue.Push(Message("a")), Outcome::kStartWriter);
  EXPECT_EQ(queue.Close(1002, "broken"), Outcome::kQueued);
  EXPECT_TRUE(queue.Closing());
  EXPECT_EQ(queue.Push(Message("b")), Outcome::kIgnored);
  EXPECT_EQ(queue.Push(KeepAlive()), Outcome::kIgnored);
  EXPECT_EQ(queue.Close(1000, "again"), Outcome::kIgnored);
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"a", "close 1002 broken"}));
  EXPECT_FALSE(queue.Writing());
}

TEST(OutboundQueue, MoreThanTheLimitWaitingDropsEverythingUnwritten) {
  struct Case {
    const char* name;
    std::vector<std::size_t> queued;  // sizes pushed before the last one
    std::size_t taken;                // of them, taken by the writer and not yet written
    std::size_t last;
    Outcome outcome;
  };
  const Case cases[] = {
      {"a single message of any size", {}, 0, 50, Outcome::kStartWriter},
      {"up to the limit", {12}, 0, 8, Outcome::kQueued},
      {"one byte over it", {12}, 0, 9, Outcome::kOverflow},
      {"over it behind the one being written", {15}, 1, 15, Outcome::kQueued},
      {"over it with the one being written", {15, 1}, 1, 5, Outcome::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutboundQueue queue(kLimits);
    for (const std::size_t size : c.queued) {
      ASSERT_NE(queue.Push(Message(std::string(size, 'x'))), Outcome::kOverflow);
    }
    std::vector<Item> taken;
    for (std::size_t i = 0; i < c.taken; ++i) {
      taken.push_back(*queue.TakeNext());
    }
    EXPECT_EQ(queue.Push(Message(std::string(c.last, 'y'))), c.outcome);
    if (c.outcome != Outcome::kOverflow) {
      EXPECT_FALSE(queue.Closing());
      continue;
    }
    EXPECT_TRUE(queue.Closing());
    EXPECT_FALSE(queue.TakeNext().has_value());
    EXPECT_FALSE(queue.Writing());
    EXPECT_EQ(queue.Push(Message("z")), Outcome::kIgnored);
    EXPECT_EQ(queue.Close(1000, "bye"), Outcome::kIgnored);
  }
}

TEST(OutboundQueue, TheReaderWaitsWhileTooMuchWaitsOrTooManyOperationsRun) {
  struct Case {
    const char* name;
    std::size_t queued;
    std::size_t running;
    bool waits;
  };
  const Case cases[] = {
      {"nothing waits", 0, 0, false},
      {"the pause's bytes wait", 10, 1, false},
      {"one byte more waits", 11, 0, true},
      {"the most operations run", 0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutboundQueue queue(kLimits);
    if (c.queued > 0) {
      queue.Push(Message(std::string(c.queued, 'x')));
    }
    EXPECT_EQ(queue.ReaderMustWait(c.running), c.waits);
  }
}

TEST(OutboundQueue, AWaitingReaderIsWokenOnceItMayGoOn) {
  // By a write that brings the bytes under the pause.
  OutboundQueue bytes(kLimits);
  bytes.Push(Message(std::string(6, 'x')));
  bytes.Push(Message(std::string(6, 'x')));
  ASSERT_TRUE(bytes.ReaderMustWait(0));
  EXPECT_FALSE(bytes.ShouldWakeReader(0));
  std::optional<Item> item = bytes.TakeNext();
  EXPECT_FALSE(bytes.ShouldWakeReader(0));  // taken, still waiting to be written
  bytes.Written(*item);
  EXPECT_TRUE(bytes.ShouldWakeReader(0));
  // Not by the operations while they are at the most.
  EXPECT_FALSE(bytes.ShouldWakeReader(2));

  // By a finished operation.
  OutboundQueue operations(kLimits);
  ASSERT_TRUE(operations.ReaderMustWait(2));
  EXPECT_FALSE(operations.ShouldWakeReader(2));
  EXPECT_TRUE(operations.ShouldWakeReader(1));

  // A reader that does not wait is not woken.
  OutboundQueue reading(kLimits);
  ASSERT_FALSE(reading.ReaderMustWait(0));
  EXPECT_FALSE(reading.ShouldWakeReader(0));
}

TEST(OutboundQueue, ClosingReleasesTheWaitingReader) {
  // By a close, and by an overflow, with the reader waiting for either reason.
  for (const bool overflow : {false, true}) {
    SCOPED_TRACE(overflow ? "overflow" : "close");
    OutboundQueue queue(kLimits);
    queue.Push(Message(std::string(15, 'x')));
    queue.Push(Message(std::string(1, 'x')));
    ASSERT_TRUE(queue.ReaderMustWait(2));
    if (overflow) {
      ASSERT_EQ(queue.Push(Message(std::string(15, 'x'))), Outcome::kOverflow);
    } else {
      ASSERT_EQ(queue.Close(1000, "bye"), Outcome::kQueued);
    }
    EXPECT_TRUE(queue.ShouldWakeReader(2));
    EXPECT_FALSE(queue.ReaderMustWait(2));
  }
}

// An idle connection keeps room for an operation's few messages, so that the
// next one allocates none, and gives back what a backlog took; a writer that
// never catches up still frees the items it has taken.
TEST(OutboundQueue, GivesBackTheRoomOfABacklogOnceItHasGoneOut) {
  OutboundQueue queue(OutboundLimits{
      .pause_reading_bytes = 1 << 20, .max_running_operations = 2, .max_queued_bytes = 1 << 20});
  queue.Push(Message("data"));
  queue.Push(Message("complete"));
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"data", "complete"}));
  const std::size_t kept = queue.Capacity();
  EXPECT_GE(kept, 2U);
  EXPECT_LE(kept, 4U);
  queue.Push(Message("again"));
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"again"}));
  EXPECT_EQ(queue.Capacity(), kept);

  for (int i = 0; i < 1000; ++i) queue.Push(Message(std::to_string(i)));
  EXPECT_GE(queue.Capacity(), 1000U);
  EXPECT_EQ(Drain(queue).size(), 1000U);
  EXPECT_EQ(queue.Capacity(), 0U);

  // Taken as fast as they come, one behind: the taken ones do not pile up.
  queue.Push(Message("first"));
  for (int i = 0; i < 1000; ++i) {
    queue.Push(Message(std::to_string(i)));
    std::optional<Item> item = queue.TakeNext();
    ASSERT_TRUE(item);
    queue.Written(*item);
  }
  EXPECT_LE(queue.Capacity(), 256U);
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"999"}));
}

}  // namespace
}  // namespace orv::endpoint
