/*
 * Sends a local file to the server as numbered pieces. `upload` checks the file and fixes its
 * size, then `run_attempts` calls `Upload::attempt`, which announces the blob, sends the pieces
 * the server lacks and asks it to finish. The server's answer to the announcement sets the piece
 * size and lists the pieces it holds, so a repeated attempt resumes from that answer and not from
 * state kept here. Piece replies are awaited oldest first, and the finish request goes out after
 * the last of them.
 */
#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "norle/platform/files.h"
#include "norle/server/large_blobs.h"
#include "transfer_attempts.h"

namespace norle::server::large_blobs {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;

constexpr std::uint64_t kFinishBytesPerSecond = 26214400;  // 25 MiB

// The pieces the server holds below `count`: sorted, each once.
std::vector<std::uint32_t> held_pieces(std::uint64_t count, std::vector<std::uint32_t> have) {
  // Sorting comes first because `unique` drops only neighbouring repeats and `lower_bound` needs
  // order. With `count` 5, {1, 9, 2, 0} becomes {0, 1, 2, 9} and then loses the 9. `send_pieces`
  // relies on this when it compares the size with `count` and searches the list.
  std::sort(have.begin(), have.end());
  have.erase(std::unique(have.begin(), have.end()), have.end());
  have.erase(std::lower_bound(have.begin(), have.end(), count), have.end());
  return have;
}

// "reading blob <id> from <file>: <error>", the errno kept.
base::Error read_error(const protocol::Hash& blob, const std::filesystem::path& file, int err) {
  return platform::file_error(err, "reading blob " + short_blob_id(blob) + " from", file);
}

// Exactly `length` bytes at `offset` of the blob's file; a file that ends
// early is EIO.
base::Result<std::string> read_piece(const protocol::Hash& blob, const std::filesystem::path& path,
                                     platform::File& file, std::uint64_t offset,
                                     std::uint64_t length) {
  base::Result<std::string> bytes = file.read_at(offset, length);
  if (!bytes.ok()) return read_error(blob, path, platform::error_code_of(bytes.error()));
  if (bytes->size() < length) return read_error(blob, path, EIO);
  return bytes;
}

class Upload {
 public:
  Upload(ServerConnection& connection, const protocol::Hash& blob,
         const std::filesystem::path& file, std::uint64_t size)
      : connection_(connection), blob_(blob), file_(file), size_(size) {}

  base::Status attempt() {
    protocol::NorleResponse reply =
        NORLE_TRY(connection_.request(protocol::NorleRequest{rq::BlobUploadStart{blob_, size_}}));
    auto* started = std::get_if<rs::BlobUpload>(&reply.v);
    if (started == nullptr) return unexpected_transfer_reply(reply);
    // The server already has the whole blob: no piece and no finish request is sent.
    if (started->stored) return {};
    const std::uint64_t piece = started->piece_bytes;
    // Zero must be refused before the division below.
    if (piece == 0 || piece > kMaxPieceBytes) {
      return base::Error("the Norle server asked for pieces of " + std::to_string(piece) +
                         " bytes");
    }
    // Rounded up so that a shorter last piece counts: 10 bytes in pieces of 4 give (10 + 3) / 4 =
    // 3. An empty blob gives 0.
    const std::uint64_t count = (size_ + piece - 1) / piece;
    // Piece indexes are 32-bit: a blob of more pieces cannot be sent.
    if (count > std::uint64_t{1} << 32) {
      return base::Error("the Norle server asked for pieces of " + std::to_string(piece) +
                         " bytes");
    }
    // When no piece is missing this returns at once, and the finish request is still sent.
    NORLE_TRY(send_pieces(piece, count, held_pieces(count, std::move(started->have))));
    return finish();
  }

 private:
  base::Status send_pieces(std::uint64_t piece, std::uint64_t count,
                           const std::vector<std::uint32_t>& held) {
    // `held` has no repeats and nothing from `count` up, so equal sizes mean that every piece is
    // there. The file is then not opened.
    if (held.size() == count) return {};
    base::Result<std::unique_ptr<platform::File>> opened =
        platform::files().open(file_, platform::OpenFor::Read);
    if (!opened.ok()) return read_error(blob_, file_, platform::error_code_of(opened.error()));
    platform::File& file = **opened;
    Progress progress("Uploading", blob_, size_, piece * held.size());
    const std::size_t limit = pieces_in_flight();
    std::deque<PendingReply> in_flight;
    // Counted in 64 bits because `count` may be 2^32, a value a 32-bit counter never reaches.
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto index = static_cast<std::uint32_t>(i);
      if (std::binary_search(held.begin(), held.end(), index)) continue;
      const std::uint64_t offset = i * piece;
      // The last piece takes what remains: for 10 bytes in pieces of 4, index 2 starts at 8 and
      // has 2 bytes. If the file has shrunk since its size was taken, `read_piece` fails with EIO
      // instead of sending a short piece.
      std::string bytes =
          NORLE_TRY(read_piece(blob_, file_, file, offset, std::min(piece, size_ - offset)));
      in_flight.push_back(NORLE_TRY(connection_.send_blob_piece(blob_, index, std::move(bytes))));
      // Once `limit` pieces are unanswered, the oldest reply is awaited before the next piece is
      // read. A limit of 1 sends piece by piece.
      if (in_flight.size() < limit) continue;
      NORLE_TRY(await_piece(connection_, std::move(in_flight.front()), piece, progress));
      in_flight.pop_front();
    }
    // Collects the remaining replies, so that finishing is not requested while a piece is
    // unconfirmed.
    for (; !in_flight.empty(); in_flight.pop_front()) {
      NORLE_TRY(await_piece(connection_, std::move(in_flight.front()), piece, progress));
    }
    return {};
  }

  base::Status finish() {
    // The wait grows with the blob, by one second for each full 25 MiB: 1 GiB gives 120 + 40 = 160
    // seconds.
    const Timeout timeout =
        std::chrono::seconds(120) + std::chrono::seconds(size_ / kFinishBytesPerSecond);
    protocol::NorleResponse reply = NORLE_TRY(
        connection_.request_within(protocol::NorleRequest{rq::BlobUploadFinish{blob_}}, timeout));
    if (!std::holds_alternative<rs::Stored>(reply.v)) return unexpected_transfer_reply(reply);
    return {};
  }

  ServerConnection& connection_;
  const protocol::Hash& blob_;
  const std::filesystem::path& file_;
  const std::uint64_t size_;
};

}  // namespace

base::Status await_piece(ServerConnection& connection, PendingReply reply,
                         std::uint64_t piece_bytes, Progress& progress) {
  protocol::NorleResponse got =
      NORLE_TRY(std::move(reply).wait(connection.settings().server_url, kPieceTimeout));
  if (!std::holds_alternative<rs::BlobPieceStored>(got.v)) return unexpected_transfer_reply(got);
  // Progress moves when the server confirms a piece, not when the piece is sent.
  progress.advance(piece_bytes);
  return {};
}

base::Status upload(ServerConnection& connection, const protocol::Hash& blob,
                    const std::filesystem::path& file, const Pause& pause) {
  const base::Result<platform::FileInfo> info = platform::files().info(file);
  // Checked outside `run_attempts`, so a missing file or a folder is reported at once, with no
  // request and no pause.
  if (!info.ok() || info->kind != platform::FileKind::Regular) {
    const int err = info.ok() ? (info->kind == platform::FileKind::Folder ? EISDIR : ENOTSUP)
                              : platform::error_code_of(info.error());
    return base::errno_error(err, file.string())
        .context("blob " + short_blob_id(blob) + " missing locally");
  }
  Upload upload(connection, blob, file, info->size);
  return run_attempts("uploading blob " + short_blob_id(blob), pause,
                      [&] { return upload.attempt(); });
}

}  // namespace norle::server::large_blobs
