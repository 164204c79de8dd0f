#pragma once

// The socket under the WebSocket stream of a connection taken over from the
// HTTP server; used by websocket_connection.cpp only. It brings in Asio and
// Beast.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/append.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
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
  // answer), or gathered, so that they go out after the frames of the batch
  // under way, in the same socket write. A gathered write counts as done at
  // once, so the stream knows no write of its own is in flight once its calls
  // complete. A sent write goes out whole before it completes, so a batch
  // never lands inside a frame of the stream's.
  enum class WriteMode : std::uint8_t { kSend, kDiscard, kGather };
  // With kGather, room for `expected_bytes` is made at once, so that a batch
  // is gathered in one allocation.
  void SetWriteMode(WriteMode mode, std::size_t expected_bytes = 0) {
    mode_ = mode;
    if (mode == WriteMode::kGather) {
      gathered_.reserve(expected_bytes);
    }
  }

  // With kGather: appends a text message framed as the stream frames it with
  // auto-fragmentation on and nothing masked: frames of at most
  // `fragment_bytes` payload bytes, the first of them "text", the others
  // continuations, the last one final (RFC 6455 5.2).
  void GatherText(std::string_view message, std::size_t fragment_bytes) {
    std::size_t at = 0;
    do {
      const std::size_t size = std::min(fragment_bytes, message.size() - at);
      const bool last = at + size == message.size();
      gathered_.push_back(static_cast<char>((last ? 0x80 : 0x00) | (at == 0 ? 0x01 : 0x00)));
      if (size <= 125) {
        gathered_.push_back(static_cast<char>(size));
      } else if (size <= 0xFFFF) {
        gathered_.push_back(static_cast<char>(126));
        gathered_.push_back(static_cast<char>(size >> 8));
        gathered_.push_back(static_cast<char>(size & 0xFF));
      } else {
        gathered_.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
          gathered_.push_back(static_cast<char>((std::uint64_t{size} >> shift) & 0xFF));
        }
      }
      gathered_.append(message.substr(at, size));
      at += size;
    } while (at < message.size());
  }

  // Writes what was gathered, once a write of the stream's that is under way
  // has gone out, and whatever the stream writes meanwhile (a pong, a close
  // echo), then sends writes on again. The socket close that ends a closing
  // handshake waits for it. A failure ends the connection; what is left is
  // dropped. Completes with no arguments.
  template <class Token = asio::use_awaitable_t<>>
  auto Flush(Token&& token = {}) {
    return asio::async_compose<Token, void()>(FlushOp{*this}, token, socket_);
  }

  // The room of the buffer that gathers (that of an empty string between batches).
  std::size_t GatheredCapacity() const { return gathered_.capacity(); }

  // Calls `handler` once what was gathered has been written: the batch's
  // flush starts as it is gathered, so a gathered write only waits for it.
  template <class Handler>
  void AsyncWhenFlushed(Handler&& handler) {
    if (mode_ != WriteMode::kGather) {
      std::forward<Handler>(handler)();
      return;
    }
    // Called with an error only if a cancellation reached it, which none does.
    flushed_.emplace(
        [handler = std::forward<Handler>(handler)](beast::error_code = {}) mutable { handler(); });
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
    return asio::async_compose<Token, void(beast::error_code, std::size_t)>(
        [this, buffers, started = false, sent = false](auto& self, beast::error_code ec = {},
                                                       std::size_t size = 0) mutable {
          if (!started) {
            started = true;
            if (mode_ == WriteMode::kSend) {
              sent = true;
              sending_ = true;
              asio::async_write(socket_, buffers, std::move(self));
              return;
            }
            size = asio::buffer_size(buffers);
            if (mode_ == WriteMode::kGather) {
              const std::size_t at = gathered_.size();
              gathered_.resize(at + size);
              asio::buffer_copy(asio::buffer(gathered_.data() + at, size), buffers);
            }
            asio::post(asio::append(std::move(self), beast::error_code(), size));
            return;
          }
          if (sent) {
            sending_ = false;
            // A batch that waited for this write goes out now, before the
            // stream (which may write again at once, gathered) hears of it.
            if (flush_waiting_.has_value()) {
              flush_waiting_.invoke();
            }
          }
          self.complete(ec, size);
        },
        token, socket_);
  }

 private:
  struct FlushOp {
    TakenSocket& socket;
    bool started = false;
    bool failed = false;

    template <class Self>
    void operator()(Self& self, beast::error_code ec = {}, std::size_t /*written*/ = 0) {
      TakenSocket& s = socket;
      if (!started) {
        started = true;
        if (s.sending_) {
          s.flush_waiting_.emplace(std::move(self));
          return;
        }
      } else {
        failed = failed || static_cast<bool>(ec);
      }
      // What the stream writes meanwhile is gathered afresh.
      if (!s.gathered_.empty() && !failed) {
        s.writing_ = std::exchange(s.gathered_, std::string());
        asio::async_write(s.socket_, asio::buffer(s.writing_), std::move(self));
        return;
      }
      // No buffer is kept for the next batch: an idle connection holds none.
      std::string().swap(s.gathered_);
      std::string().swap(s.writing_);
      s.mode_ = WriteMode::kSend;
      if (s.flushed_.has_value()) {
        s.flushed_.invoke();
      }
      self.complete();
    }
  };

  tcp::socket socket_;
  WriteMode mode_ = WriteMode::kSend;
  std::string gathered_;
  // What the flush under way writes.
  std::string writing_;
  // A write of the stream's goes straight to the socket.
  bool sending_ = false;
  // The flush that waits for that write to go out.
  beast::saved_handler flush_waiting_;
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
