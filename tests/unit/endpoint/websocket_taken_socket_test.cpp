// The socket under a taken-over WebSocket stream: the frames of a batch are
// gathered and go out in one write, and the buffer that gathered them is
// given back once they have (a connection that once sent a big batch must not
// keep its bytes while it idles).

#include "endpoint/websocket_taken_socket.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>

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

}  // namespace
}  // namespace orv::endpoint::websocket_detail
