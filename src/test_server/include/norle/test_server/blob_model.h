// The test server's blob store: uploads in pieces of the size it chooses,
// ranged reads answered as raw reply frames, base64 batches, and two knobs
// for tests: a connection dropped in the middle of a transfer, and piece
// replies held back until several pieces are in flight.
// Thread-safe: the server's thread answers while a test adds or looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/values/hash.h"
#include "norle/test_server/script.h"

namespace norle::test_server {

// A message for the reply to request `reply_id`.
struct Addressed {
  std::uint64_t reply_id = 0;
  Outgoing message;
};

class BlobModel {
 public:
  // `piece_bytes` is what blob_upload asks for, sent as it is (out of range
  // too).
  explicit BlobModel(std::uint64_t piece_bytes) : piece_bytes_(piece_bytes) {}

  // Keeps `bytes` for downloads under their hash, or under any id.
  protocol::Hash add_blob(std::string bytes);
  void add_blob_as(const protocol::Hash& id, std::string bytes);

  // The next `count` pieces and ranges are answered; the one after them
  // drops the connection instead (it is not stored). Once.
  void drop_connection_after(std::uint64_t count);
  // Piece replies wait until `count` are waiting, or until the blob's
  // pieces are all there.
  void hold_piece_replies(std::size_t count);

  // The whole blob as stored (finished uploads, put_blobs, add_blob).
  std::optional<std::string> blob(const protocol::Hash& id) const;
  // The piece indexes stored for `id`, in arrival order.
  std::vector<std::uint32_t> pieces_received(const protocol::Hash& id) const;
  // The most piece replies that were held back at once.
  std::size_t most_replies_held() const;

  // The answer to blob_upload_start, blob_upload_finish, blob_sizes,
  // read_blob and put_blobs; none for any other request.
  std::optional<std::vector<Outgoing>> answer(const protocol::NorleRequest& request);
  // The answers to one blob frame (held replies among them).
  std::vector<Addressed> take_piece(std::uint64_t request_id, const protocol::Hash& id,
                                    std::uint32_t index, std::string_view bytes);

 private:
  struct Upload {
    std::uint64_t size = 0;
    // The length of each piece received, by index.
    std::map<std::uint32_t, std::uint64_t> lengths;
    // The blob's bytes, each piece of its expected length at its place, as
    // far as the furthest one placed (room for the whole blob reserved);
    // empty until the first piece, and once a finished upload hands them on.
    std::string bytes;
    // Pieces of another length than their index takes, or past the end.
    std::map<std::uint32_t, std::string> odd;
    std::vector<std::uint32_t> arrival;
  };

  // Whether this blob message is the one that drops the connection.
  bool drops_now();
  std::uint64_t piece_count(const Upload& upload) const;
  // The length piece `index` of `upload` must have to be placed; 0 for none.
  std::uint64_t expected_length(const Upload& upload, std::uint32_t index) const;
  // Makes `upload.bytes` reach `end`: the bytes a finished upload handed on
  // when they are gone, else zeros from where they end. Pages are touched
  // piece by piece as the upload goes, not for the whole blob at its start.
  void extend_bytes(const protocol::Hash& id, Upload& upload, std::uint64_t end) const;
  // The answer to blob_upload_finish for the upload of `id`.
  Outgoing finish_upload(const protocol::Hash& id, Upload& upload);

  const std::uint64_t piece_bytes_;
  mutable std::mutex mutex_;
  // Shared with the reply frames that send ranges of them.
  std::map<protocol::Hash, std::shared_ptr<const std::string>> blobs_;
  std::map<protocol::Hash, Upload> uploads_;
  std::optional<std::uint64_t> drop_after_;
  std::size_t hold_ = 0;
  std::vector<Addressed> held_;
  std::size_t most_held_ = 0;
};

}  // namespace norle::test_server
