/*
 * Fetches one blob in byte ranges, appends them to a part file, then has the store check and adopt
 * that file. `download` hands `Download::attempt` to `run_attempts`, which may call it again after
 * an interruption. No offset is remembered between attempts: each reads it from the part file's
 * length, so bytes already written are not fetched twice. Several requests may be in flight, but
 * their replies are taken in sending order, because the file is written by appending.
 */
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "norle/platform/files.h"
#include "norle/server/large_blobs.h"
#include "transfer_attempts.h"

namespace norle::server::large_blobs {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;

// `len` is the length asked for; the reply must carry exactly that many bytes.
struct Range {
  std::uint64_t len = 0;
  PendingReply reply;
};

class Download {
 public:
  Download(ServerConnection& connection, const protocol::Hash& blob, std::uint64_t size,
           const store::FsStore& store)
      : connection_(connection),
        blob_(blob),
        size_(size),
        store_(store),
        part_(store.blob_part_path(blob)) {}

  base::Status attempt() {
    platform::Files& files = platform::files();
    // The blob is taken in beside its part: its folder must last a crash.
    NORLE_TRY(platform::sync_new_folders(NORLE_TRY(files.create_folders(part_.parent_path()))));
    std::unique_ptr<platform::File> part = NORLE_TRY(files.open(part_, platform::OpenFor::Append));
    std::uint64_t offset = NORLE_TRY(part->info()).size;
    // A part longer than the blob cannot be its beginning, so it is emptied. One of exactly
    // `size_` bytes goes to the store without a request.
    if (offset > size_) {
      NORLE_TRY(part->truncate(0));
      offset = 0;
    }
    NORLE_TRY(fetch_ranges(*part, offset));
    NORLE_TRY(part->close());
    return hand_to_store();
  }

 private:
  base::Status fetch_ranges(platform::File& part, std::uint64_t offset) {
    Progress progress("Downloading", blob_, size_, offset);
    const std::size_t limit = pieces_in_flight();
    std::deque<Range> in_flight;
    while (offset < size_ || !in_flight.empty()) {
      while (offset < size_ && in_flight.size() < limit) {
        const std::uint64_t len = std::min(size_ - offset, kRangeBytes);
        PendingReply reply =
            NORLE_TRY(connection_.send(protocol::NorleRequest{rq::ReadBlob{blob_, offset, len}}));
        in_flight.push_back(Range{len, std::move(reply)});
        offset += len;
      }
      // Oldest first: `write` is given no offset, so another order would put bytes in the wrong
      // place.
      Range range = std::move(in_flight.front());
      in_flight.pop_front();
      protocol::NorleResponse got =
          NORLE_TRY(std::move(range.reply).wait(connection_.settings().server_url, kPieceTimeout));
      auto* data = std::get_if<rs::BlobData>(&got.v);
      if (data == nullptr) return unexpected_transfer_reply(got);
      // Checked before writing, since later ranges were requested as if this one were complete. A
      // short reply would shift everything after it.
      if (data->data.size() != range.len) {
        return base::Error("the Norle server sent " + std::to_string(data->data.size()) +
                           " bytes of blob " + short_blob_id(blob_) + ", not " +
                           std::to_string(range.len));
      }
      const std::string_view bytes(reinterpret_cast<const char*>(data->data.data()),
                                   data->data.size());
      NORLE_TRY(part.write(bytes));
      progress.advance(range.len);
    }
    return {};
  }

  // The store checks the whole part file against the blob's hash as it
  // takes it in.
  base::Status hand_to_store() {
    base::Status adopted = store_.adopt_blob(part_, blob_);
    if (adopted) return adopted;
    const engine::StoreError* error = engine::find_store_error(adopted.error());
    // Corrupt content gets a message naming the server; other store errors pass through unchanged.
    if (error != nullptr && std::holds_alternative<engine::StoreError::Corrupt>(error->v)) {
      return base::Error("blob " + short_blob_id(blob_) +
                         " from the Norle server does not match its hash");
    }
    return adopted;
  }

  ServerConnection& connection_;
  // Held by reference, like the connection and the store, so the arguments of `download` must
  // outlive this object.
  const protocol::Hash& blob_;
  const std::uint64_t size_;
  const store::FsStore& store_;
  const std::filesystem::path part_;
};

}  // namespace

base::Status download(ServerConnection& connection, const protocol::Hash& blob, std::uint64_t size,
                      const store::FsStore& store, const Pause& pause) {
  Download download(connection, blob, size, store);
  return run_attempts("downloading blob " + short_blob_id(blob), pause,
                      [&] { return download.attempt(); });
}

}  // namespace norle::server::large_blobs
