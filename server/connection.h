#pragma once

// The server's connection task; used by server.cpp only.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "server/http.h"

namespace orv::server {

// Serves requests on one accepted connection until either side closes it or a
// handler takes it over. Never throws.
boost::asio::awaitable<void> ServeConnection(boost::asio::ip::tcp::socket socket,
                                             const Handler& handler);

}  // namespace orv::server
