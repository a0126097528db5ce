// Blob transfers against the test server's blob store.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection_test_support.h"
#include "norle/protocol/requests/norle_request.h"
#include "norle/server/large_blobs.h"
#include "norle/test_server/blob_model.h"

namespace norle::server::test_support {

// `size` bytes that differ from one seed to the next and repeat nowhere
// near a piece's length.
inline std::string pattern_bytes(std::size_t size, std::uint32_t seed = 1) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

class BlobTransferTest : public ConnectionTest {
 protected:
  // The test server with a blob store asking for pieces of `piece_bytes`.
  test_server::TestServer& serve_blobs(std::uint64_t piece_bytes,
                                       std::vector<std::string> features = {"blob_pieces"},
                                       test_server::Script script = {}) {
    blobs_ = std::make_shared<test_server::BlobModel>(piece_bytes);
    test_server::TestServerOptions options;
    options.blobs = blobs_;
    options.features = std::move(features);
    options.script = std::move(script);
    test_server::TestServer& server = serve(std::move(options));
    connect();
    return server;
  }

  // Writes `bytes` to a file below the checkout and returns its path.
  std::filesystem::path local_file(std::string_view name, const std::string& bytes) {
    const std::filesystem::path path = root_ / name;
    write_text(path, bytes);
    return path;
  }

  // Records the pauses instead of sleeping them.
  large_blobs::Pause recorded_pause() {
    return [this](std::chrono::seconds pause) { pauses_.push_back(pause.count()); };
  }

  std::shared_ptr<test_server::BlobModel> blobs_;
  std::vector<std::int64_t> pauses_;
};

}  // namespace norle::server::test_support
