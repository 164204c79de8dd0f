#pragma once

// A check of the frame headers a WebSocket client sends, for the one rule of
// RFC 6455 5.2 that Beast's stream does not enforce: a 64-bit payload length
// must have its most significant bit clear. Beast takes such a length as it is
// and waits for a payload that never ends.

#include <cstddef>
#include <cstdint>
#include <span>

namespace orv::endpoint {

// Follows the frame boundaries in the bytes read from a client, in order, in
// pieces of any size. A 64-bit length with its top bit set is zeroed as it
// passes: a 64-bit length under 65536 is one Beast refuses itself, so the
// stream fails the connection with 1002 (protocol error), as it does for
// every other malformed header.
//
// It also counts the messages whose last frame has passed, and tells whether
// the bytes so far end with one: then a stream that has handed out that many
// messages holds no byte that was read, and its reader may wait for the socket
// to become readable without lending the stream a buffer.
class FrameLengthCheck {
 public:
  // The next bytes from the client; a length to refuse is changed in place.
  void Scan(std::span<unsigned char> bytes);

  // Data frames with the FIN bit (text, binary, continuation) whose last byte has passed.
  std::uint64_t MessagesEnded() const { return messages_ended_; }
  // Whether nothing has passed, or the last byte that passed ended such a frame.
  bool AtMessageEnd() const { return at_message_end_; }

 private:
  void EndFrame();

  std::uint64_t payload_left_ = 0;  // of the frame whose header was read last
  std::size_t header_seen_ = 0;     // bytes of the current header read so far
  std::size_t header_size_ = 0;     // known once its second byte is read
  std::size_t length_bytes_ = 0;    // of the extended length: 0, 2 or 8
  std::uint64_t length_ = 0;
  bool refused_ = false;       // the current header's length is being zeroed
  bool ends_message_ = false;  // the current frame is a message's last
  bool at_message_end_ = true;
  std::uint64_t messages_ended_ = 0;
};

}  // namespace orv::endpoint
