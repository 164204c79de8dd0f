#pragma once

// The server's connection task and the set of open connections; used by
// server.cpp only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "server/connection_set.h"
#include "server/http.h"
#include "server/read_deadline.h"
#include "server/workers.h"

namespace orv::server {

// A server with one thread runs its connections on the io_context itself:
// nothing else can run at the same time, so a strand would only add a hop
// through the scheduler to every completion. With more threads each
// connection has a strand of its own.
using DirectExecutor = boost::asio::io_context::executor_type;
using StrandExecutor = boost::asio::strand<DirectExecutor>;
using DirectSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, DirectExecutor>;
using StrandSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, StrandExecutor>;

// Serves requests on one accepted connection, on the socket's executor, until
// either side closes it, a handler takes it over, the set drains, or one of
// `timeouts` passes; the work of big requests runs on `workers` (which must
// outlive the connection).
// What runs there never throws; starting it may (out of memory).
void StartConnection(DirectSocket socket, const Handler& handler, Workers& workers,
                     ConnectionSet& connections, const ReadTimeouts& timeouts);
void StartConnection(StrandSocket socket, const Handler& handler, Workers& workers,
                     ConnectionSet& connections, const ReadTimeouts& timeouts);

}  // namespace orv::server
