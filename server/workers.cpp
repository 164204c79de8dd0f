/*
 * Starts the thread pool with the first task posted, just once even when several threads post at
 * the same moment, and queues tasks on it.
 */
#include "server/workers.h"

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/server.h"

namespace orv::server {

struct Workers::Pool {
  boost::asio::thread_pool threads{AvailableCpus()};
};

Workers::Workers() = default;

Workers::~Workers() = default;

void Workers::Post(std::function<void()> task) {
  std::call_once(started_, [this] { pool_ = std::make_unique<Pool>(); });
  boost::asio::post(pool_->threads, std::move(task));
}

}  // namespace orv::server
