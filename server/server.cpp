#include "server/server.h"

#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <exception>
#include <memory>
#include <memory_resource>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/access_log_handler.h"
#include "server/connection.h"
#include "server/messages.h"
#include "support/failure.h"
#include "support/logger.h"
#include "support/thread_slot.h"

namespace orv::server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
constexpr milliseconds kFirstBackOff{5};
constexpr milliseconds kLongestBackOff{1000};
constexpr auto kQuietBeforeNextLog = std::chrono::seconds(10);
constexpr int kKeepAliveSeconds = 15;
// Descriptors the process may open for each io thread it runs by default.
constexpr rlim_t kDescriptorsPerLoop = 16;

// The allocator keeps what closed connections freed, scattered between blocks
// still in use, for the next ones; after many have closed, the free pages go
// back to the system.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_SANITIZED_ALLOCATOR
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_SANITIZED_ALLOCATOR
#endif
#endif
#ifdef ORV_SANITIZED_ALLOCATOR
// Under a sanitizer the memory is its allocator's: the C library's has none
// to give back, and trimming it from two threads at once, before anything
// had set it up, crashed the process.
void ReturnFreedMemory() {}
#else
void ReturnFreedMemory() {
  ::malloc_trim(0);
}
#endif

// The machine is short of descriptors or memory: wait before the next accept.
bool IsResourceShortage(const boost::system::error_code& ec) {
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
      return ec.category() == boost::system::system_category();
    default:
      return false;
  }
}

// One connection failed before it was accepted; the listener is fine.
bool IsConnectionError(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
    case ECONNRESET:
    case ETIMEDOUT:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case EOPNOTSUPP:
      return true;
    default:
      return false;
  }
}

// One event loop per io thread: a connection stays on the loop it was handed
// when it was accepted, so nothing of it runs on two threads at once and no
// other thread polls its socket.
class Loop : public asio::io_context {
 public:
  Loop() : asio::io_context(1) {
    // The poller's descriptors are taken now, not by the loop's first
    // connection, which may come while the process has none left.
    asio::steady_timer poller(*this);
  }
  using asio::io_context::shutdown;
};

// One per CPU, as long as the descriptors the loops hold leave most of the
// process's to its connections.
unsigned DefaultThreads() {
  const unsigned cpus = AvailableCpus();
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return cpus;
  return static_cast<unsigned>(std::clamp<rlim_t>(limit.rlim_cur / kDescriptorsPerLoop, 1, cpus));
}

// The server's loops: one per io thread and, with more than one, a first one
// that only accepts and hands the connections to the others in turn. The
// accepting thread makes each socket's reactor entry, which the reactor keeps
// for the next socket once this one has closed; made between a connection's
// own blocks, as on a thread that serves connections too, those entries would
// keep the connections' pages in use after they had closed.
//
// Their handlers may hold what belongs to another loop (a WebSocket
// connection's writer, started by an operation that ran elsewhere, holds the
// connection), so every loop is shut down, which destroys the handlers it
// still holds, before any is destroyed.
class Loops {
 public:
  explicit Loops(unsigned threads) : first_serving_(threads > 1 ? 1 : 0) {
    const unsigned count = threads + first_serving_;
    loops_.reserve(count);
    for (unsigned i = 0; i < count; ++i) loops_.push_back(std::make_unique<Loop>());
  }
  ~Loops() {
    for (const std::unique_ptr<Loop>& loop : loops_) loop->shutdown();
  }
  Loops(const Loops&) = delete;
  Loops& operator=(const Loops&) = delete;

  std::size_t Size() const { return loops_.size(); }
  // The loops that serve connections: FirstServing() to Size() - 1.
  std::size_t FirstServing() const { return first_serving_; }
  std::size_t Serving() const { return loops_.size() - first_serving_; }
  Loop& operator[](std::size_t i) const { return *loops_[i]; }
  void Stop() const {
    for (const std::unique_ptr<Loop>& loop : loops_) loop->stop();
  }

 private:
  std::size_t first_serving_;
  std::vector<std::unique_ptr<Loop>> loops_;
};

// Threads for the operations of taken-over connections (Takeover::operations),
// as many as the io threads and numbered as they are (support::ThreadSlot),
// sharing one queue: an operation that waits holds up one of them and no
// connection. Destroying the pool waits for the operations that run and drops
// the others.
class OperationPool {
 public:
  explicit OperationPool(std::size_t threads)
      : context_(static_cast<int>(threads)), busy_(context_.get_executor()) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this, i] {
        support::SetThreadSlot(i);
        for (;;) {
          try {
            context_.run();
            return;
          } catch (...) {
            support::Logf(messages::kServingFailed, support::FailureText(std::current_exception()));
          }
        }
      });
    }
  }
  ~OperationPool() {
    busy_.reset();
    context_.stop();
    for (std::thread& thread : threads_) thread.join();
  }
  OperationPool(const OperationPool&) = delete;
  OperationPool& operator=(const OperationPool&) = delete;

  asio::any_io_executor Executor() { return context_.get_executor(); }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> busy_;
  std::vector<std::thread> threads_;
};

void ConfigureConnection(DirectSocket& socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // Peers that vanish without a word are noticed even on idle connections.
  socket.set_option(asio::socket_base::keep_alive(true), ignored);
  const int seconds = kKeepAliveSeconds;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

// Splits "host:port" ("[v6]:port" for IPv6).
bool SplitHostPort(std::string_view address, std::string_view& host, std::string_view& port) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return true;
}

}  // namespace

unsigned AvailableCpus() {
  for (std::size_t cpus = 1024; cpus <= 1 << 20; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (::sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return static_cast<unsigned>(std::max(count, 1));
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;  // EINVAL: the mask is larger than the set
  }
  return std::max(std::thread::hardware_concurrency(), 1U);
}

struct Server::Impl {
  Impl(const Handler& handler, ServerOptions options)
      : logged(options.access_log ? std::make_unique<AccessLogHandler>(handler, *options.access_log)
                                  : nullptr),
        handler(logged ? *logged : handler),
        options(std::move(options)),
        loops(this->options.threads != 0 ? this->options.threads : DefaultThreads()),
        acceptor(loops[0]),
        shutdown_timer(loops[0]) {
    if (loops.Serving() > 1) operations.emplace(loops.Serving());
    // On the accepting loop when it serves no connection, which starts no
    // thread for it; else off the one loop, which serves them all.
    connections.OnShrunk([this] {
      if (loops.FirstServing() > 0) {
        asio::post(loops[0], ReturnFreedMemory);
      } else {
        workers.Post(ReturnFreedMemory);
      }
    });
    connections.SetMetrics(this->options.metrics);
  }
  // Connections dropped with the loops leave the set without a shutdown
  // to report to.
  ~Impl() { connections.Abandon(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::optional<std::string> Listen(std::string_view address);
  std::string Serve();
  asio::awaitable<std::string> Accept();
  void Shutdown();
  // On the first loop: the end of a shutdown, with `abandoned` connections still open.
  void EndShutdown(std::size_t abandoned);
  void WaitForSignal(asio::signal_set& signals);

  // Wraps the handler when the access log is on.
  const std::unique_ptr<AccessLogHandler> logged;
  const Handler& handler;
  const ServerOptions options;
  const ReadTimeouts timeouts{options.header_timeout, options.idle_timeout, options.body_timeout};
  // Before the loops: the connections they drop on destruction leave it.
  ConnectionSet connections;
  // The tasks that carry accepted sockets to their loops (StartConnection);
  // before the loops, which drop those not run yet.
  std::pmr::synchronized_pool_resource handoffs;
  Loops loops;
  // On the first loop: the listener, the shutdown's steps and its timer.
  tcp::acceptor acceptor;
  asio::steady_timer shutdown_timer;
  bool shutdown_ended = false;
  std::size_t next_loop = loops.FirstServing();  // of the next connection accepted
  std::string address_text;
  // Destroyed before the loops, while every one is still whole: the work
  // they hold and drop holds connections.
  std::optional<OperationPool> operations;
  // A task that ends posts its connection's resumption to the connection's loop.
  Workers workers;
};

std::optional<std::string> Server::Impl::Listen(std::string_view address) {
  address_text.assign(address);
  std::string_view host_text;
  std::string_view port_text;
  if (!SplitHostPort(address, host_text, port_text)) {
    return fmt::format(messages::kInvalidAddress, address);
  }

  std::uint16_t port = 0;
  if (!port_text.empty() && std::all_of(port_text.begin(), port_text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (error != std::errc() || end != port_text.data() + port_text.size() || value > 65535) {
      return fmt::format(messages::kInvalidPort, address);
    }
    port = static_cast<std::uint16_t>(value);
  } else {
    // A service name from the system's services database ("http").
    const std::string name(port_text);
    servent entry{};
    servent* found = nullptr;
    char scratch[1024];
    if (::getservbyname_r(name.c_str(), "tcp", &entry, scratch, sizeof scratch, &found) != 0 ||
        found == nullptr) {
      return fmt::format(messages::kUnknownPort, address);
    }
    port = ntohs(static_cast<std::uint16_t>(found->s_port));
  }

  boost::system::error_code ec;
  tcp::endpoint endpoint;
  if (host_text.empty()) {
    endpoint = tcp::endpoint(tcp::v6(), port);
  } else {
    const asio::ip::address host = asio::ip::make_address(std::string(host_text), ec);
    if (ec) return fmt::format(messages::kInvalidAddress, address);
    endpoint = tcp::endpoint(host, port);
  }

  acceptor.open(endpoint.protocol(), ec);
  if (ec && host_text.empty() && ec == asio::error::address_family_not_supported) {
    endpoint = tcp::endpoint(tcp::v4(), port);  // a machine without IPv6
    acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) return fmt::format(messages::kListenFailed, address, "socket", ec.message());
  if (endpoint.protocol() == tcp::v6() && host_text.empty()) {
    acceptor.set_option(asio::ip::v6_only(false), ec);
  }
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) {
    acceptor.close();
    return fmt::format(messages::kListenFailed, address, "bind", ec.message());
  }
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close();
    return fmt::format(messages::kListenFailed, address, "listen", ec.message());
  }
  return std::nullopt;
}

asio::awaitable<std::string> Server::Impl::Accept() {
  asio::steady_timer timer(loops[0]);
  milliseconds back_off{0};
  // When the last shortage was seen; a new spell of them is logged only after
  // a quiet while, as one freed descriptor lets one accept through between two.
  std::optional<std::chrono::steady_clock::time_point> last_shortage;
  for (;;) {
    // The loops take the connections in turn.
    const std::size_t loop = next_loop;
    DirectSocket socket(loops[loop].get_executor());
    const auto [ec] = co_await acceptor.async_accept(socket, kUseTuple);
    // Shutting down: the listener is closing, and a connection accepted just
    // now has sent nothing it could lose.
    if (connections.Draining()) co_return std::string();
    if (!ec) {
      next_loop = loop + 1 < loops.Size() ? loop + 1 : loops.FirstServing();
      back_off = milliseconds{0};
      ConfigureConnection(socket);
      StartConnection(std::move(socket),
                      operations ? operations->Executor() : loops[loop].get_executor(), handler,
                      workers, connections, timeouts, handoffs);
      continue;
    }
    if (IsConnectionError(ec)) continue;
    if (!IsResourceShortage(ec)) {
      co_return fmt::format(messages::kAcceptFailed, address_text, ec.message());
    }
    back_off = back_off.count() == 0 ? kFirstBackOff : std::min(back_off * 2, kLongestBackOff);
    const auto now = std::chrono::steady_clock::now();
    if (!last_shortage || now - *last_shortage > kQuietBeforeNextLog) {
      support::Logf(messages::kAcceptRetrying, ec.message(), back_off.count());
    }
    last_shortage = now;
    timer.expires_after(back_off);
    co_await timer.async_wait(kUseTuple);
  }
}

std::string Server::Impl::Serve() {
  if (!acceptor.is_open()) return fmt::format(messages::kInvalidAddress, address_text);
  std::string failure;
  const auto on_end = [this, &failure](const std::exception_ptr& thrown, std::string error) {
    failure = thrown ? support::FailureText(thrown) : std::move(error);
    // An empty text: a shutdown closed the listener and ends serving itself.
    if (!failure.empty()) loops.Stop();
  };
  asio::co_spawn(loops[0], Accept(), on_end);
  std::optional<asio::signal_set> signals;
  if (options.shutdown_on_signals) {
    signals.emplace(loops[0], SIGTERM, SIGINT);
    WaitForSignal(*signals);
  }
  // Each loop runs until the server stops them, also while it has no connection.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
  busy.reserve(loops.Size());
  for (std::size_t i = 0; i < loops.Size(); ++i) busy.push_back(asio::make_work_guard(loops[i]));
  const auto run = [this](std::size_t i) {
    support::SetThreadSlot(i);
    for (;;) {
      try {
        loops[i].run();
        return;
      } catch (...) {
        support::Logf(messages::kServingFailed, support::FailureText(std::current_exception()));
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(loops.Size() - 1);
  for (std::size_t i = 1; i < loops.Size(); ++i) pool.emplace_back(run, i);
  run(0);
  for (std::thread& thread : pool) thread.join();
  return failure;
}

void Server::Impl::WaitForSignal(asio::signal_set& signals) {
  signals.async_wait([this, &signals](const boost::system::error_code& ec, int number) {
    if (ec) return;
    if (!connections.Draining()) {
      Shutdown();
      WaitForSignal(signals);
      return;
    }
    support::Logf(messages::kSecondSignal, number == SIGINT ? "SIGINT" : "SIGTERM");
    std::signal(number, SIG_DFL);
    std::raise(number);
  });
}

void Server::Impl::Shutdown() {
  if (!connections.Drain([this] { asio::post(loops[0], [this] { EndShutdown(0); }); })) return;
  asio::post(loops[0], [this] {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (shutdown_ended) return;
    shutdown_timer.expires_after(options.shutdown_timeout);
    shutdown_timer.async_wait([this](const boost::system::error_code& ec) {
      if (!ec) EndShutdown(connections.Abandon());
    });
  });
}

void Server::Impl::EndShutdown(std::size_t abandoned) {
  if (shutdown_ended) return;
  shutdown_ended = true;
  shutdown_timer.cancel();
  // Ended before the step above that closes the listener may have run.
  boost::system::error_code ignored;
  acceptor.close(ignored);
  if (abandoned == 0) {
    support::Log(messages::kShutdownDone);
  } else {
    support::Logf(messages::kShutdownTimedOut,
                  std::chrono::duration<double>(options.shutdown_timeout).count(), abandoned);
  }
  loops.Stop();
}

Server::Server(const Handler& handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(handler, options)) {}

Server::~Server() = default;

std::optional<std::string> Server::Listen(std::string_view address) {
  return impl_->Listen(address);
}

std::uint16_t Server::Port() const {
  boost::system::error_code ec;
  const tcp::endpoint endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

std::optional<std::string> Server::Listen() {
  return impl_->Listen(impl_->options.listen_address);
}

std::string Server::Serve() {
  return impl_->Serve();
}

void Server::Shutdown() {
  impl_->Shutdown();
}

bool Server::Draining() const {
  return impl_->connections.Draining();
}

void Server::Close() {
  asio::post(impl_->loops[0], [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
  });
}

}  // namespace orv::server
