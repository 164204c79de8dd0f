// The frame check on the bytes a WebSocket client sends: it must find every
// frame header however the stream is cut into reads, zero only a 64-bit
// length with its top bit set, leave every other byte alone, and know when
// the bytes so far end with a message's last frame (the reader then waits for
// the socket with no buffer, so a wrong "yes" would leave a message unread).

#include "endpoint/websocket_frame_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::endpoint {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A masked frame header (mask key 1 2 3 4) with the given length bytes.
Bytes Header(unsigned char first, unsigned char code, Bytes length = {}) {
  return Concat({{first, static_cast<unsigned char>(0x80 | code)}, length, {1, 2, 3, 4}});
}

// Runs the check over `stream` in reads of `read_size` bytes.
Bytes Checked(Bytes stream, std::size_t read_size) {
  FrameLengthCheck check;
  for (std::size_t at = 0; at < stream.size(); at += read_size) {
    check.Scan(std::span(stream).subspan(at, std::min(read_size, stream.size() - at)));
  }
  return stream;
}

TEST(FrameLengthCheck, ZeroesOnlyA64BitLengthWithItsTopBitSet) {
  const Bytes top_bit = {0x80, 0, 0, 0, 0, 0, 0, 0x10};
  const Bytes zeroed(8, 0);
  // Payload bytes that would read as a refused header if taken for one.
  const Bytes lookalike = Concat({{0x81, 0xff}, top_bit});
  const Bytes big(70000, 0x7f);
  const struct {
    const char* name;
    Bytes stream;
    Bytes expected;
  } cases[] = {
      {"refused at the start", Concat({Header(0x81, 127, top_bit), {'x'}}),
       Concat({Header(0x81, 127, zeroed), {'x'}})},
      {"refused after a 7-bit frame",
       Concat({Header(0x82, 10), lookalike, Header(0x82, 127, top_bit)}),
       Concat({Header(0x82, 10), lookalike, Header(0x82, 127, zeroed)})},
      {"refused after a 16-bit frame",
       Concat({Header(0x01, 126, {0x01, 0x00}), Bytes(246, 'a'), lookalike,
               Header(0x80, 127, top_bit)}),
       Concat({Header(0x01, 126, {0x01, 0x00}), Bytes(246, 'a'), lookalike,
               Header(0x80, 127, zeroed)})},
      {"refused unmasked", Concat({{0x81, 127}, top_bit}), Concat({{0x81, 127}, zeroed})},
      {"valid 64-bit frame and payload kept",
       Concat({Header(0x82, 127, {0, 0, 0, 0, 0, 0x01, 0x11, 0x70}), big, Header(0x89, 0)}),
       Concat({Header(0x82, 127, {0, 0, 0, 0, 0, 0x01, 0x11, 0x70}), big, Header(0x89, 0)})},
      {"largest valid 64-bit length kept",
       Header(0x82, 127, {0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
       Header(0x82, 127, {0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"a 16-bit length with its top bit set is a length like any",
       Concat({Header(0x81, 126, {0x80, 0x00})}), Concat({Header(0x81, 126, {0x80, 0x00})})},
  };
  for (const auto& c : cases) {
    for (const std::size_t read_size :
         {std::size_t{1}, std::size_t{3}, std::size_t{4096}, c.stream.size()}) {
      EXPECT_EQ(Checked(c.stream, read_size), c.expected) << c.name << ", reads of " << read_size;
    }
  }
}

TEST(FrameLengthCheck, CountsTheMessagesWhoseLastFrameHasPassed) {
  const Bytes text = Concat({Header(0x81, 2), {'h', 'i'}});
  const Bytes empty_text = Header(0x81, 0);
  const Bytes first_part = Concat({Header(0x01, 1), {'a'}});
  const Bytes last_part = Concat({Header(0x80, 1), {'b'}});
  const Bytes ping = Concat({Header(0x89, 1), {'p'}});
  const Bytes big = Concat({Header(0x82, 126, {0x01, 0x00}), Bytes(256, 'x')});
  const struct {
    const char* name;
    Bytes stream;
    std::uint64_t messages;
    bool at_end;
  } cases[] = {
      {"nothing yet", {}, 0, true},
      {"one message", text, 1, true},
      {"an empty message", empty_text, 1, true},
      {"a message and the start of the next", Concat({text, {0x81}}), 1, false},
      {"a message cut in fragments", Concat({first_part, last_part}), 1, true},
      {"only the first fragment", first_part, 0, false},
      {"a ping between fragments", Concat({first_part, ping, last_part}), 1, true},
      // The stream may still hold the ping: the reader must read on.
      {"a ping after a message", Concat({text, ping}), 1, false},
      {"two messages", Concat({text, big}), 2, true},
      {"a 16-bit frame one byte short", Bytes(big.begin(), big.end() - 1), 0, false},
  };
  for (const auto& c : cases) {
    for (const std::size_t read_size : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      FrameLengthCheck check;
      Bytes stream = c.stream;
      for (std::size_t at = 0; at < stream.size(); at += read_size) {
        check.Scan(std::span(stream).subspan(at, std::min(read_size, stream.size() - at)));
      }
      EXPECT_EQ(check.MessagesEnded(), c.messages) << c.name << ", reads of " << read_size;
      EXPECT_EQ(check.AtMessageEnd(), c.at_end) << c.name << ", reads of " << read_size;
    }
  }
}

}  // namespace
}  // namespace orv::endpoint
