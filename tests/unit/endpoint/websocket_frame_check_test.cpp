// The frame check on the bytes a WebSocket client sends: it must find every
// frame header however the stream is cut into reads, zero only a 64-bit
// length with its top bit set, and leave every other byte alone.

#include "endpoint/websocket_frame_check.h"

#include <gtest/gtest.h>

#include <cstddef>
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

}  // namespace
}  // namespace orv::endpoint
