#pragma once

// The server's connection task and the set of open connections; used by
// server.cpp only.

#include <memory_resource>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "server/connection_set.h"
#include "server/http.h"
#include "server/read_deadline.h"
#include "server/workers.h"

namespace orv::server {

// A connection runs on the event loop of the io thread it was given, which
// runs nothing else at the same time: it needs no strand.
using DirectExecutor = boost::asio::io_context::executor_type;
using DirectSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, DirectExecutor>;

// Serves requests on one accepted connection, on the socket's executor, until
// either side closes it, a handler takes it over, the set drains, or one of
// `timeouts` passes; the work of big requests runs on `workers` (which must
// outlive the connection). A takeover gets `operations` (Takeover::operations).
// Called on any thread: the connection starts on its loop, with the task that
// takes it there allocated from `handoff` (thread-safe, outliving the loops).
// What runs there never throws; starting it may (out of memory).
void StartConnection(DirectSocket socket, const boost::asio::any_io_executor& operations,
                     const Handler& handler, Workers& workers, ConnectionSet& connections,
                     const ReadTimeouts& timeouts, std::pmr::memory_resource& handoff);

}  // namespace orv::server
