// What the test server saw: every frame in the order it arrived, each
// connection's upgrade request and end, and the requests read from the
// text messages (part frames put back together).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/protocol/requests/norle_request.h"

namespace norle::test_server {

enum class FrameKind : std::uint8_t { Text, Binary, Close };

struct ReceivedFrame {
  std::size_t connection = 0;  // index into Recording::connections
  FrameKind kind = FrameKind::Text;
  std::string bytes;  // the payload; for a close, the close reason
};

struct ConnectionRecord {
  std::string target;                     // path and query of the upgrade
  std::vector<std::string> header_names;  // of the upgrade request, as sent
  std::optional<std::string> token;       // from the handshake
  bool accepted = false;                  // the handshake was answered "Ok"
  bool ended = false;
  std::string end_reason;  // "closed by the client", or the read error
};

struct ReceivedRequest {
  std::size_t connection = 0;
  std::uint64_t id = 0;
  protocol::NorleRequest request;
};

struct Recording {
  std::vector<ConnectionRecord> connections;
  std::vector<ReceivedFrame> frames;
  std::vector<ReceivedRequest> requests;
  // Requests the script did not expect, and other faults of the peer.
  std::vector<std::string> faults;
};

// The requests of variant R the server read, in order.
template <class R>
std::vector<R> requests_of(const Recording& recording) {
  std::vector<R> out;
  for (const ReceivedRequest& received : recording.requests) {
    if (const R* request = std::get_if<R>(&received.request.v)) out.push_back(*request);
  }
  return out;
}

}  // namespace norle::test_server
