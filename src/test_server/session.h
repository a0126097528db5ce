// Serves one accepted connection, plain or over TLS.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstddef>

#include "server_core.h"

namespace norle::test_server {

// Starts serving `socket` as connection `index` (on the server's thread).
void serve_connection(TestServer::Core& core, std::size_t index,
                      boost::asio::ip::tcp::socket socket);

}  // namespace norle::test_server
