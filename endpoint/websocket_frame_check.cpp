/*
 * Follows client frames through bytes that arrive in pieces of any size, so the members carry the
 * position from one Scan to the next. Header bytes are taken one at a time, while payload is
 * skipped in bulk, and EndFrame runs once a frame's last byte has passed.
 */
#include "endpoint/websocket_frame_check.h"

#include <algorithm>

namespace orv::endpoint {
namespace {

constexpr unsigned char kFinBit = 0x80;
constexpr unsigned char kOpcodeBits = 0x0f;
constexpr unsigned char kFirstControlOpcode = 0x08;
constexpr unsigned char kMaskBit = 0x80;
constexpr unsigned char kLengthBits = 0x7f;
constexpr unsigned char k16BitLength = 126;
constexpr unsigned char k64BitLength = 127;

}  // namespace

void FrameLengthCheck::Scan(std::span<unsigned char> bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (payload_left_ > 0) {
      const std::size_t skipped =
          static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, bytes.size() - at));
      payload_left_ -= skipped;
      at += skipped;
      if (payload_left_ == 0) {
        EndFrame();
      }
      continue;
    }
    unsigned char& byte = bytes[at++];
    const std::size_t position = header_seen_++;
    if (position == 0) {
      // Control frames may come between the fragments of a message, so a ping with FIN set ends no
      // message.
      ends_message_ = (byte & kFinBit) != 0 && (byte & kOpcodeBits) < kFirstControlOpcode;
      at_message_end_ = false;
    } else if (position == 1) {
      const unsigned char code = byte & kLengthBits;
      length_bytes_ = code == k16BitLength ? 2 : code == k64BitLength ? 8 : 0;
      length_ = length_bytes_ == 0 ? code : 0;
      // A second byte of 0xFE has the mask bit and code 126, so the header takes 2 + 2 + 4 = 8
      // bytes.
      header_size_ = 2 + length_bytes_ + ((byte & kMaskBit) != 0 ? 4 : 0);
    } else if (position >= 2 && position < 2 + length_bytes_) {
      if (position == 2 && length_bytes_ == 8 && (byte & 0x80) != 0) refused_ = true;
      if (refused_) byte = 0;
      length_ = (length_ << 8) | byte;
    }
    if (header_seen_ >= 2 && header_seen_ == header_size_) {
      payload_left_ = length_;
      header_seen_ = 0;
      refused_ = false;
      // An empty frame has no payload byte that could end it in the branch above.
      if (payload_left_ == 0) {
        EndFrame();
      }
    }
  }
}

void FrameLengthCheck::EndFrame() {
  if (ends_message_) {
    ++messages_ended_;
    at_message_end_ = true;
  }
}

}  // namespace orv::endpoint
