#include "endpoint/websocket_outbound.h"

#include <cstddef>
#include <utility>

namespace orv::endpoint {
namespace {

// Room kept for the messages of one operation and its "complete".
constexpr std::size_t kKeptItems = 4;
// Taken items are dropped from the front once they are this many and at least
// half of the queue (a writer that never catches up still frees them).
constexpr std::size_t kCompactItems = 64;

}  // namespace

OutboundQueue::Outcome OutboundQueue::Push(Item&& item) {
  if (closing_) {
    return Outcome::kIgnored;
  }
  if (item.kind == ItemKind::kKeepAlive) {
    // One unwritten keep-alive says as much as many.
    if (pending_keep_alives_ > 0) {
      return Outcome::kIgnored;
    }
    ++pending_keep_alives_;
  }
  if (head_ != queue_.size() && queued_bytes_ + item.text.size() > limits_.max_queued_bytes) {
    closing_ = true;
    for (auto dropped = queue_.begin() + static_cast<std::ptrdiff_t>(head_);
         dropped != queue_.end(); ++dropped) {
      queued_bytes_ -= dropped->text.size();
    }
    queue_ = std::vector<Item>();
    head_ = 0;
    return Outcome::kOverflow;
  }
  queued_bytes_ += item.text.size();
  return Append(std::move(item));
}

OutboundQueue::Outcome OutboundQueue::Close(std::uint16_t code, std::string_view reason) {
  if (closing_) {
    return Outcome::kIgnored;
  }
  closing_ = true;
  // The close frame's bytes are not counted: nothing is queued after it.
  return Append(Item{ItemKind::kClose, std::string(reason), code});
}

OutboundQueue::Outcome OutboundQueue::Append(Item&& item) {
  queue_.push_back(std::move(item));
  if (writing_) {
    return Outcome::kQueued;
  }
  writing_ = true;
  return Outcome::kStartWriter;
}

std::optional<OutboundQueue::Item> OutboundQueue::TakeNext() {
  if (head_ == queue_.size()) {
    writing_ = false;
    if (queue_.capacity() > kKeptItems) {
      queue_ = std::vector<Item>();
    } else {
      queue_.clear();
    }
    head_ = 0;
    return std::nullopt;
  }
  std::optional<Item> item(std::move(queue_[head_]));
  ++head_;
  if (head_ >= kCompactItems && head_ * 2 >= queue_.size()) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  return item;
}

std::optional<OutboundQueue::Item> OutboundQueue::TakeMore(std::size_t room) {
  if (head_ == queue_.size() || queue_[head_].kind == ItemKind::kClose ||
      queue_[head_].text.size() > room) {
    return std::nullopt;
  }
  return TakeNext();
}

void OutboundQueue::Written(const Item& item) {
  queued_bytes_ -= item.text.size();
  if (item.kind == ItemKind::kKeepAlive) {
    --pending_keep_alives_;
  }
}

bool OutboundQueue::ReaderMustWait(std::size_t running_operations) {
  reader_waiting_ = Paused(running_operations);
  return reader_waiting_;
}

bool OutboundQueue::ShouldWakeReader(std::size_t running_operations) const {
  return reader_waiting_ && !Paused(running_operations);
}

bool OutboundQueue::Paused(std::size_t running_operations) const {
  return !closing_ && (queued_bytes_ > limits_.pause_reading_bytes ||
                       running_operations >= limits_.max_running_operations);
}

}  // namespace orv::endpoint
