#include "endpoint/websocket_outbound.h"

#include <utility>

namespace orv::endpoint {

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
  if (!queue_.empty() && queued_bytes_ + item.text.size() > limits_.max_queued_bytes) {
    closing_ = true;
    for (const Item& dropped : queue_) {
      queued_bytes_ -= dropped.text.size();
    }
    queue_.clear();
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
  if (queue_.empty()) {
    writing_ = false;
    return std::nullopt;
  }
  std::optional<Item> item(std::move(queue_.front()));
  queue_.pop_front();
  return item;
}

std::optional<OutboundQueue::Item> OutboundQueue::TakeMore(std::size_t room) {
  if (queue_.empty() || queue_.front().kind == ItemKind::kClose ||
      queue_.front().text.size() > room) {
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
