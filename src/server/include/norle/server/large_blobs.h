// Large blobs in pieces: uploads as binary blob frames, several in flight,
// and downloads in ranges into a ".part" file that the object store takes
// in once it hashes to the blob's id.
//
// Both run on the caller's thread and block it while they wait for replies
// and while they pause before a resumed attempt. A lost connection or a
// retryable refusal resumes the transfer where the server (upload) or the
// part file (download) left off, at most kAttempts attempts in all.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/protocol/values/hash.h"
#include "norle/server/reply_channel.h"
#include "norle/server/server_connection.h"
#include "norle/store/objects/fs_store.h"

namespace norle::server::large_blobs {

// The largest piece a server may ask for.
inline constexpr std::uint64_t kMaxPieceBytes = 16777216;
// The largest range one read_blob asks for.
inline constexpr std::uint64_t kRangeBytes = 8388608;
// Transfers this large show progress on a terminal.
inline constexpr std::uint64_t kProgressBytes = 67108864;
inline constexpr int kAttempts = 6;
inline constexpr std::size_t kDefaultPiecesInFlight = 4;
inline constexpr std::size_t kMostPiecesInFlight = 64;

// The wait for one piece's or one range's reply.
inline constexpr Timeout kPieceTimeout = std::chrono::seconds(120);

// The first 10 hex digits of the blob id, as messages show it.
std::string short_blob_id(const protocol::Hash& blob);

// NORLE_PIECES_IN_FLIGHT through the run-time context: an optional '+' and
// decimal digits from 1 to 64; any other value, and none, give 4. Serves
// uploads and downloads alike.
std::size_t pieces_in_flight();

// The progress line of one transfer, "<label> <short id> (<MiB> MB): <p>%"
// on the error stream at every further 10 %. Shown only for kProgressBytes
// and more, while standard output is not redirected to the error stream
// and the error stream is a terminal.
class Progress {
 public:
  // `label` is "Uploading" or "Downloading"; `done` the bytes already there.
  Progress(std::string_view label, const protocol::Hash& blob, std::uint64_t total,
           std::uint64_t done);

  void advance(std::uint64_t bytes);

 private:
  std::string label_;
  std::string short_id_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t last_percent_ = 0;
  bool shown_ = false;
};

// How the caller's thread waits before a resumed attempt.
using Pause = std::function<void(std::chrono::seconds)>;
void sleep_on_this_thread(std::chrono::seconds pause);

// Uploads the blob file at `file` (its object-store file) in the pieces the
// server asks for, skipping those it has. Fails with "blob <short id>
// missing locally" when the file's length cannot be read, "reading blob
// <short id> from <path>" when a piece cannot be read, "the Norle server
// asked for pieces of <n> bytes" outside 1 to kMaxPieceBytes, and
// "unexpected reply from the Norle server: <reply>" for a reply of the
// wrong kind; the connection's error after the last attempt.
base::Status upload(ServerConnection& connection, const protocol::Hash& blob,
                    const std::filesystem::path& file, const Pause& pause = sleep_on_this_thread);

// Waits for one piece's reply (kPieceTimeout) and counts `piece_bytes` as
// done on `progress`.
base::Status await_piece(ServerConnection& connection, PendingReply reply,
                         std::uint64_t piece_bytes, Progress& progress);

// Downloads the blob of `size` bytes into `store`, through its part file
// (FsStore::blob_part_path), resuming at the part file's length, and hands
// the whole file to the store, which takes it in only when it hashes to
// `blob`; one that does not is deleted with "blob <short id> from the Norle
// server does not match its hash". Also fails with "the Norle server sent
// <n> bytes of blob <short id>, not <len>", the unexpected-reply error and
// the store's error.
base::Status download(ServerConnection& connection, const protocol::Hash& blob, std::uint64_t size,
                      const store::FsStore& store, const Pause& pause = sleep_on_this_thread);

}  // namespace norle::server::large_blobs
