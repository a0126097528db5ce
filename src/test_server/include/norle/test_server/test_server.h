// A Norle server for tests: a real WebSocket server on 127.0.0.1, on a port
// the system picks, plain or over TLS. It reads the handshake and the
// request envelopes, puts part frames back together, records every frame it
// receives and answers from a Script, then from the fallback.
//
// It runs on a thread of its own and stops by itself when nothing arrives
// for `idle_limit`, after `hard_limit` in any case, and in its destructor.
// Every method may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norle/base/error.h"
#include "norle/test_server/certificate.h"
#include "norle/test_server/recording.h"
#include "norle/test_server/script.h"

namespace norle::test_server {

// Answers a request the script has no exchange for; none leaves it to the
// test server's error reply.
class BlobModel;

using Fallback = std::function<std::optional<std::vector<Outgoing>>(const ReceivedRequest&)>;

struct TestServerOptions {
  // wss when set.
  std::optional<Certificate> tls;
  Script script;
  Fallback fallback;
  // Answers the blob requests and pieces the script does not (before the
  // fallback).
  std::shared_ptr<BlobModel> blobs;
  // The features of the reply to the capability announcement.
  std::vector<std::string> features;
  // Refuse handshakes with another token ("invalid token").
  std::optional<std::string> expected_token;
  // Whether each message received is kept in the recording, bytes and all
  // (close frames always are); a benchmark of large transfers leaves them
  // out.
  bool record_messages = true;
  // The largest message and frame read; a larger one ends the connection.
  std::uint64_t message_limit = 64ull << 20;
  std::chrono::milliseconds idle_limit{60000};
  std::chrono::milliseconds hard_limit{300000};
};

enum class StopReason : std::uint8_t { Running, Idle, HardLimit, Requested };

class TestServer {
 public:
  // Binds 127.0.0.1 on a free port and starts serving.
  static base::Result<std::unique_ptr<TestServer>> start(TestServerOptions options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "ws://127.0.0.1:<port>" or "wss://127.0.0.1:<port>".
  std::string url() const;

  Recording recording() const;
  // Waits until `done` holds for the recording or the server stops, for at
  // most `bound`; returns whether it held.
  bool wait_for(const std::function<bool(const Recording&)>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

  // Sends `message` on the newest open connection, a reply addressed to
  // `reply_id`; false when none is open.
  bool send(Outgoing message, std::uint64_t reply_id = 0);
  // Sends `message` on every open connection, as a server pushes an event
  // to all of a user's devices; returns how many it went to.
  std::size_t send_to_all(const Outgoing& message);
  // Sends `message` on connection `connection`, counted as the recording
  // counts them; false when it is not open.
  bool send_on(std::size_t connection, Outgoing message);

  void stop();
  // Waits up to `bound` for the server to stop; Running when it has not.
  StopReason wait_stopped(std::chrono::milliseconds bound) const;
  StopReason stop_reason() const;

  struct Core;

 private:
  explicit TestServer(std::unique_ptr<Core> core);

  std::unique_ptr<Core> core_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace norle::test_server
