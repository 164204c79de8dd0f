#pragma once

// The socket under the WebSocket stream of a connection taken over from the
// HTTP server; used by websocket_connection.cpp only. It brings in Asio and
// Beast.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/saved_handler.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "endpoint/websocket_frame_check.h"

namespace orv::endpoint::websocket_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The taken-over socket as the WebSocket stream sees it. The 101 answer is
// written by hand (its header fields are fixed to the byte), and the
// stream's own accept then runs on a request it cannot refuse with its
// answer discarded: that is what moves the stream into its open state.
class TakenSocket {
 public:
  using executor_type = tcp::socket::executor_type;
  using next_layer_type = tcp::socket;

  explicit TakenSocket(tcp::socket socket) : socket_(std::move(socket)) {}

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  tcp::socket& next_layer() noexcept { return socket_; }
  const tcp::socket& next_layer() const noexcept { return socket_; }

  // What becomes of the stream's writes: sent, discarded (the accept's
  // answer), or gathered, so that the frames of several messages go out in
  // one socket write by Flush. A gathered write counts as done at once, so the
  // stream knows no write of its own is in flight once its calls complete.
  enum class WriteMode : std::uint8_t { kSend, kDiscard, kGather };
  // With kGather, room for `expected_bytes` is made at once, so that a batch
  // is gathered in one allocation.
  void SetWriteMode(WriteMode mode, std::size_t expected_bytes = 0) {
    mode_ = mode;
    if (mode == WriteMode::kGather) {
      gathered_.reserve(expected_bytes);
    }
  }

  // Writes what was gathered, and whatever the stream writes meanwhile (a
  // pong, a close echo), then sends writes on again. The socket close that
  // ends a closing handshake waits for it.
  // A failure ends the connection; what is left is dropped.
  asio::awaitable<void> Flush() {
    flushing_ = true;
    bool failed = false;
    while (!gathered_.empty() && !failed) {
      // What the stream writes meanwhile is gathered afresh.
      const std::string writing = std::exchange(gathered_, std::string());
      const auto [ec, written] = co_await asio::async_write(socket_, asio::buffer(writing),
                                                            asio::as_tuple(asio::deferred));
      failed = static_cast<bool>(ec);
    }
    // No buffer is kept for the next batch: an idle connection holds none.
    std::string().swap(gathered_);
    mode_ = WriteMode::kSend;
    flushing_ = false;
    if (flushed_.has_value()) {
      flushed_.invoke();
    }
  }

  // The room of the buffer that gathers (that of an empty string between batches).
  std::size_t GatheredCapacity() const { return gathered_.capacity(); }

  // Calls `handler` once what was gathered has been written. While Flush
  // runs it writes the rest too; before that, the writer is between the
  // messages of its batch, and its next message waits for the very close
  // that asks, so what was gathered goes out at once (the writer's later
  // writes then fail on the closed stream).
  template <class Handler>
  void AsyncWhenFlushed(Handler&& handler) {
    if (mode_ != WriteMode::kGather) {
      std::forward<Handler>(handler)();
      return;
    }
    if (flushing_) {
      // Called with an error only if a cancellation reached it, which none does.
      flushed_.emplace([handler = std::forward<Handler>(handler)](beast::error_code = {}) mutable {
        handler();
      });
      return;
    }
    auto bytes = std::make_shared<std::string>(std::exchange(gathered_, std::string()));
    asio::async_write(socket_, asio::buffer(*bytes),
                      [bytes, handler = std::forward<Handler>(handler)](
                          beast::error_code, std::size_t) mutable { handler(); });
  }

  // Whether every byte read so far belongs to the first `messages` messages:
  // once the stream has handed those out, it holds none of the next one.
  bool NothingBuffered(std::uint64_t messages) const {
    return frame_check_.AtMessageEnd() && frame_check_.MessagesEnded() == messages;
  }

  // Every byte the stream reads passes the frame check before the stream sees it.
  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_compose<Token, void(beast::error_code, std::size_t)>(
        [this, buffers, started = false](auto& self, beast::error_code ec = {},
                                         std::size_t received = 0) mutable {
          if (!started) {
            started = true;
            socket_.async_read_some(buffers, std::move(self));
            return;
          }
          std::size_t left = received;
          for (auto piece = asio::buffer_sequence_begin(buffers);
               left > 0 && piece != asio::buffer_sequence_end(buffers); ++piece) {
            const asio::mutable_buffer bytes(*piece);
            const std::size_t size = std::min(bytes.size(), left);
            frame_check_.Scan({static_cast<unsigned char*>(bytes.data()), size});
            left -= size;
          }
          self.complete(ec, received);
        },
        token, socket_);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& pieces) {
          if (mode_ == WriteMode::kSend) {
            socket_.async_write_some(pieces, std::move(handler));
            return;
          }
          const std::size_t size = asio::buffer_size(pieces);
          if (mode_ == WriteMode::kGather) {
            const std::size_t at = gathered_.size();
            gathered_.resize(at + size);
            asio::buffer_copy(asio::buffer(gathered_.data() + at, size), pieces);
          }
          const auto executor = asio::get_associated_executor(handler, socket_.get_executor());
          asio::post(executor, [handler = std::move(handler), size]() mutable {
            std::move(handler)(beast::error_code(), size);
          });
        },
        token, buffers);
  }

 private:
  tcp::socket socket_;
  WriteMode mode_ = WriteMode::kSend;
  std::string gathered_;
  bool flushing_ = false;
  // What waits for the flush under way (a teardown); called when it ends.
  beast::saved_handler flushed_;
  FrameLengthCheck frame_check_;
};

// The closing handshake ends as it does on a plain TCP socket, once what was
// gathered before it has been written.
inline void teardown(beast::role_type role, TakenSocket& socket, beast::error_code& ec) {
  websocket::teardown(role, socket.next_layer(), ec);
}

template <class Handler>
void async_teardown(beast::role_type role, TakenSocket& socket, Handler&& handler) {
  socket.AsyncWhenFlushed([role, &socket, handler = std::forward<Handler>(handler)]() mutable {
    websocket::async_teardown(role, socket.next_layer(), std::move(handler));
  });
}

}  // namespace orv::endpoint::websocket_detail
