// What the test server answers to each whole message after the handshake:
// the script's next exchange, then the fallback, then an error reply.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "server_core.h"

namespace norle::test_server {

// Outgoing messages, replies among them addressed to `request_id`.
struct Answers {
  std::uint64_t request_id = 0;
  std::vector<Outgoing> items;
};

// A text message (or one put together from part frames).
Answers answer_text(TestServer::Core& core, std::size_t connection, std::string_view text);

// A binary NLB1 blob-piece frame; held piece replies may go with it.
std::vector<Answers> answer_blob_frame(TestServer::Core& core, std::string_view frame);

}  // namespace norle::test_server
