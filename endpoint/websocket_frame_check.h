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
class FrameLengthCheck {
 public:
  // The next bytes from the client; a length to refuse is changed in place.
  void Scan(std::span<unsigned char> bytes);

 private:
  std::uint64_t payload_left_ = 0;  // of the frame whose header was read last
  std::size_t header_seen_ = 0;     // bytes of the current header read so far
  std::size_t header_size_ = 0;     // known once its second byte is read
  std::size_t length_bytes_ = 0;    // of the extended length: 0, 2 or 8
  std::uint64_t length_ = 0;
  bool refused_ = false;  // the current header's length is being zeroed
};

}  // namespace orv::endpoint
