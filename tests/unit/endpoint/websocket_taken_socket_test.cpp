// The socket under a taken-over WebSocket stream: the frames of a batch are
// gathered and go out in one write, and the buffer that gathered them is
// given back once they have (a connection that once sent a big batch must not
// keep its bytes while it idles); the frames it makes itself are the stream's
// to the byte.

#include "endpoint/websocket_taken_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace orv::endpoint::websocket_detail {
namespace {

TEST(TakenSocket, GivesBackTheGatheredBytesOnceTheyAreWritten) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  TakenSocket taken(acceptor.accept());

  const std::string first(100000, 'a');
  const std::string second(50000, 'b');
  // The second batch would find what the first left behind.
  for (int batch = 1; batch <= 2; ++batch) {
    SCOPED_TRACE(batch);
    // Two writes of a batch: nothing reaches the socket before the flush.
    taken.SetWriteMode(TakenSocket::WriteMode::kGather, first.size() + second.size());
    std::size_t gathered = 0;
    asio::async_write(taken, asio::buffer(first), [&](beast::error_code ec, std::size_t size) {
      ASSERT_FALSE(ec);
      gathered += size;
      asio::async_write(taken, asio::buffer(second), [&](beast::error_code ec2, std::size_t size2) {
        ASSERT_FALSE(ec2);
        gathered += size2;
      });
    });
    io.restart();
    io.run();
    EXPECT_EQ(gathered, first.size() + second.size());
    EXPECT_EQ(client.available(), 0U);

    asio::co_spawn(io, taken.Flush(), asio::detached);
    std::string received(first.size() + second.size(), '\0');
    asio::async_read(client, asio::buffer(received),
                     [](beast::error_code ec, std::size_t) { EXPECT_FALSE(ec); });
    io.restart();
    io.run();
    EXPECT_EQ(received, first + second);
    EXPECT_LE(taken.GatheredCapacity(), std::string().capacity());
  }
}

TEST(TakenSocket, FramesATextMessageAsTheStreamDoes) {
  constexpr std::size_t kFragmentBytes = 4096;
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  // The stream as a connection sets it up: opened by an accept whose answer is
  // discarded, writing text with auto-fragmentation.
  websocket::stream<TakenSocket, false> ws(acceptor.accept());
  ws.auto_fragment(true);
  ws.write_buffer_bytes(kFragmentBytes);
  ws.text(true);
  beast::http::request<beast::http::empty_body> request(beast::http::verb::get, "/", 11);
  request.set(beast::http::field::host, "localhost");
  request.set(beast::http::field::connection, "Upgrade");
  request.set(beast::http::field::upgrade, "websocket");
  request.set(beast::http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  request.set(beast::http::field::sec_websocket_version, "13");
  TakenSocket& taken = ws.next_layer();
  taken.SetWriteMode(TakenSocket::WriteMode::kDiscard);
  ws.async_accept(request, [](beast::error_code ec) { ASSERT_FALSE(ec); });
  io.run();
  ASSERT_TRUE(ws.is_open());

  // Each length code (7-bit, 16-bit) at its edges, one frame and several.
  for (const std::size_t size : {0, 1, 125, 126, 127, 4095, 4096, 4097, 8193}) {
    SCOPED_TRACE(size);
    std::string message(size, '\0');
    for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<char>('a' + i % 26);
    // The stream's frames, then the same message framed by hand, in one write.
    taken.SetWriteMode(TakenSocket::WriteMode::kGather);
    ws.async_write(asio::buffer(message),
                   [](beast::error_code ec, std::size_t) { ASSERT_FALSE(ec); });
    io.restart();
    io.run();
    taken.GatherText(message, kFragmentBytes);
    asio::co_spawn(io, taken.Flush(), asio::detached);
    io.restart();
    io.run();
    // Frames of at most 4096 bytes, each with a header of 2 bytes, 4 above 125.
    std::size_t framed = 0;
    std::size_t left = size;
    do {
      const std::size_t piece = std::min(left, kFragmentBytes);
      framed += piece + (piece > 125 ? 4 : 2);
      left -= piece;
    } while (left > 0);
    // Over loopback the bytes have arrived once the write is done.
    std::string received(client.available(), '\0');
    asio::read(client, asio::buffer(received));
    ASSERT_EQ(received.size(), 2 * framed);
    EXPECT_EQ(received.substr(0, framed), received.substr(framed));
  }
}

}  // namespace
}  // namespace orv::endpoint::websocket_detail
