/*
 * Sends the server the blobs named by file-create operations. The ids are collected sorted and
 * distinct, then each blob goes one of two ways: a large object file in pieces when the connection
 * supports it, otherwise as base64 text gathered into batches. A batch is sent when the next text
 * would overfill it; if that never happens, the texts are handed back unsent and delivering them
 * is left to the caller.
 */
#include "norle/server/blob_batches.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "norle/base/base64.h"
#include "norle/platform/files.h"
#include "norle/server/large_blobs.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;

std::vector<protocol::Hash> blobs_of(std::span<const protocol::Operation> ops) {
  std::vector<protocol::Hash> ids;
  for (const protocol::Operation& op : ops) {
    const auto* create = std::get_if<protocol::Operation::FileCreate>(&op.v);
    if (create != nullptr && create->blob) ids.push_back(*create->blob);
  }
  // unique drops only adjacent repeats, so the sort must come first; ids b, a, b become a, b.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The blob's object file when it is large enough to go in pieces.
std::optional<std::filesystem::path> piece_upload_file(const store::FsStore& store,
                                                       const protocol::Hash& blob) {
  std::filesystem::path file = store::blob_object_path(store.root(), blob);
  const base::Result<platform::FileInfo> info = platform::files().info(file);
  // A file that cannot be examined also gives nullopt and so takes the whole-blob path; a size of
  // exactly kPieceUploadBytes does go in pieces.
  if (!info.ok() || info->kind != platform::FileKind::Regular || info->size < kPieceUploadBytes) {
    return std::nullopt;
  }
  return file;
}

// Small blobs gathered into put_blobs batches.
class Batches {
 public:
  explicit Batches(ServerConnection& connection) : connection_(connection) {}

  base::Status add(const protocol::Hash& blob, std::string text) {
    // Checked before adding: with a limit of 100 and 80 held, a text of 30 sends the 80 first. An
    // empty batch is never sent, so one oversized text is still accepted, into a batch of its own.
    const bool full =
        batch_text_bytes_ + text.size() > kBatchTextBytes || batch_.size() >= kBatchBlobs;
    if (!batch_.empty() && full) {
      NORLE_TRY(put_blobs(connection_, std::exchange(batch_, {})));
      batch_text_bytes_ = 0;
      sent_any_ = true;
    }
    batch_text_bytes_ += text.size();
    batch_.insert_or_assign(blob, std::move(text));
    return {};
  }

  // The texts left for the caller; none once any batch went on its own.
  base::Result<BlobTexts> finish() && {
    if (!sent_any_) return std::move(batch_);
    if (!batch_.empty()) NORLE_TRY(put_blobs(connection_, std::move(batch_)));
    return BlobTexts{};
  }

 private:
  ServerConnection& connection_;
  BlobTexts batch_;
  std::uint64_t batch_text_bytes_ = 0;
  bool sent_any_ = false;
};

}  // namespace

base::Status put_blobs(ServerConnection& connection, BlobTexts texts) {
  std::uint64_t text_bytes = 0;
  // Summed before the map is moved into the request, since the timeout is sized from it.
  for (const auto& [blob, text] : texts) text_bytes += text.size();
  protocol::NorleResponse reply = NORLE_TRY(connection.request_within(
      protocol::NorleRequest{rq::PutBlobs{std::move(texts)}}, sized_timeout(text_bytes)));
  if (!std::holds_alternative<rs::Stored>(reply.v)) {
    return base::Error(protocol::unexpected_reply_text(reply));
  }
  return {};
}

base::Result<BlobTexts> upload_missing_blobs(ServerConnection& connection,
                                             const store::FsStore& store,
                                             std::span<const protocol::Operation> ops) {
  const std::vector<protocol::Hash> ids = blobs_of(ops);
  if (ids.empty()) return BlobTexts{};
  const bool pieces = connection.supports("blob_pieces");
  Batches batches(connection);
  for (const protocol::Hash& blob : ids) {
    if (pieces) {
      if (std::optional<std::filesystem::path> file = piece_upload_file(store, blob)) {
        NORLE_TRY(large_blobs::upload(connection, blob, *file));
        continue;
      }
    }
    // Reached by small blobs, and by blobs of every size when pieces are unsupported; the whole
    // content is held in memory.
    std::optional<std::string> bytes = NORLE_TRY(engine::get_blob(store, blob));
    if (!bytes) return base::Error("blob " + large_blobs::short_blob_id(blob) + " missing locally");
    NORLE_TRY(batches.add(blob, base::base64_encode(*bytes)));
  }
  return std::move(batches).finish();
}

}  // namespace norle::server
