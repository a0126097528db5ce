// A 200 MiB blob uploaded in pieces and downloaded in ranges through the
// test server on 127.0.0.1. The server runs in a forked child, so the peak
// resident size reported ("peak_rss_mib", counted from the start of the
// transfers) is the client's alone: a few pieces, never the whole blob.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "norle/protocol/values/content_hash.h"
#include "norle/server/connection_task.h"
#include "norle/server/large_blobs.h"
#include "norle/server/server_connection.h"
#include "norle/store/objects/fs_store.h"
#include "norle/test_server/blob_model.h"
#include "norle/test_server/test_server.h"
#include "process_status.h"

namespace {

namespace fs = std::filesystem;
using namespace norle;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kBlobBytes = 200 * kMiB;
constexpr std::uint64_t kPieceBytes = 8 * kMiB;

// Mebibyte `n` of the blob.
std::string blob_chunk(std::uint64_t n) {
  // The bytes depend on n alone, so the id this process works out and the blob the forked server
  // builds for itself match without being passed between them.
  std::string out(kMiB, '\0');
  // The plus one gives mebibyte 0 the seed 1; from a zero seed the shifts and XORs would yield
  // zeros throughout.
  std::uint64_t x = n * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return out;
}

// Writes the blob to `path` a mebibyte at a time and returns its id.
protocol::Hash write_blob(const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Hashes each chunk as it is written, so one mebibyte is held at a time.
  protocol::ContentHasher hasher;
  for (std::uint64_t n = 0; n < kBlobBytes / kMiB; ++n) {
    const std::string chunk = blob_chunk(n);
    out << chunk;
    hasher.update(chunk.data(), chunk.size());
  }
  return hasher.finish();
}

std::string whole_blob() {
  std::string out;
  out.reserve(kBlobBytes);
  for (std::uint64_t n = 0; n < kBlobBytes / kMiB; ++n) out += blob_chunk(n);
  return out;
}

// The test server in a child process, holding the blob when `holding`.
class ForkedServer {
 public:
  // The child builds the blob if asked, starts the server and sends its port through the pipe; the
  // parent waits for that, so the server has started, or failed to, when the constructor returns.
  // The port is 0 when the pipe, the fork or the start failed.
  explicit ForkedServer(bool holding) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      auto blobs = std::make_shared<test_server::BlobModel>(kPieceBytes);
      if (holding) blobs->add_blob(whole_blob());
      test_server::TestServerOptions options;
      options.blobs = blobs;
      options.features = {"blob_pieces"};
      options.record_messages = false;
      options.message_limit = 64 * kMiB;
      options.idle_limit = std::chrono::seconds(30);
      options.hard_limit = std::chrono::seconds(600);
      auto server = test_server::TestServer::start(std::move(options));
      const std::uint16_t port = server.ok() ? (*server)->port() : 0;
      (void)::write(ends[1], &port, sizeof port);
      ::close(ends[1]);
      if (server.ok()) (*server)->wait_stopped(std::chrono::seconds(600));
      ::_exit(0);
    }
    ::close(ends[1]);
    // With the parent's write end closed above, a child that dies early ends this read instead of
    // leaving it waiting, and the short read becomes port 0.
    if (::read(ends[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(ends[0]);
  }
  ~ForkedServer() {
    // pid_ is still -1 when the pipe or the fork failed, and kill with -1 would signal every
    // process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

struct Checkout {
  Checkout() {
    std::string pattern = (fs::temp_directory_path() / "norle-blob-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
  }
  ~Checkout() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

server::ConnectionPtr connect(const Checkout& checkout, std::uint16_t port) {
  ::setenv("NORLE_REPO_ID", "bench", 1);
  server::ServerSettings settings{"http://127.0.0.1:" + std::to_string(port), "http://127.0.0.1:1",
                                  "bench-token", checkout.root};
  auto started =
      server::ServerConnection::start(std::move(settings), false, server::run_server_connection);
  return started.ok() ? *started : nullptr;
}

void BM_UploadLargeBlob(benchmark::State& state) {
  // Locals are destroyed in reverse order, so this function's hold on the connection goes first,
  // then the folder, and the server child is stopped last.
  ForkedServer server(false);
  Checkout checkout;
  const fs::path file = checkout.root / "blob";
  const protocol::Hash id = write_blob(file);
  server::ConnectionPtr conn = connect(checkout, server.port());
  if (server.port() == 0 || !conn) return state.SkipWithError("no test server");
  // Done after the blob is written and the connection started, so the set-up doesn't count towards
  // the peak.
  bench::reset_peak_resident();
  for (auto _ : state) {
    base::Status uploaded = server::large_blobs::upload(*conn, id, file);
    if (!uploaded) return state.SkipWithError(uploaded.error().to_string().c_str());
  }
  state.counters["peak_rss_mib"] = bench::status_mib("VmHWM:");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobBytes));
}
// Wall time is reported, as the server's share of the work happens in another process and CPU time
// would miss it.
BENCHMARK(BM_UploadLargeBlob)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadLargeBlob(benchmark::State& state) {
  // The whole blob exists here only as a temporary, gone before the peak is reset below.
  const protocol::Hash id = protocol::hash_bytes(whole_blob());
  ForkedServer server(true);
  Checkout checkout;
  const store::FsStore objects(checkout.root / "objects");
  const fs::path target = store::blob_object_path(objects.root(), id);
  server::ConnectionPtr conn = connect(checkout, server.port());
  if (server.port() == 0 || !conn) return state.SkipWithError("no test server");
  bench::reset_peak_resident();
  for (auto _ : state) {
    base::Status downloaded = server::large_blobs::download(*conn, id, kBlobBytes, objects);
    if (!downloaded) return state.SkipWithError(downloaded.error().to_string().c_str());
    // The downloaded object is removed outside the timing, so a further iteration would start with
    // the blob absent from the store.
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
  }
  state.counters["peak_rss_mib"] = bench::status_mib("VmHWM:");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobBytes));
}
BENCHMARK(BM_DownloadLargeBlob)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
