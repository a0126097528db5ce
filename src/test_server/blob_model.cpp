/*
 * Serves blob requests from memory, under one mutex that the public methods take and the private
 * helpers expect to be held. BlobUploadStart sets an upload's size, take_piece puts each piece in
 * its buffer, and BlobUploadFinish checks the hash and moves the buffer into blobs_. The start has
 * to come first: while the size is 0 no piece has a place, and each one goes to odd. Stored blobs
 * are const strings behind shared pointers, so replacing one leaves the frames already made from
 * it alone.
 */
#include "norle/test_server/blob_model.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "norle/base/base64.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::test_server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::NorleResponse;

Outgoing refused(protocol::ErrorCode code, std::string message) {
  return reply(refusal(code, std::move(message)));
}

std::vector<Outgoing> one(NorleResponse response) { return {reply(std::move(response))}; }

}  // namespace

// Takes no lock itself: add_blob_as does, and the mutex is not recursive.
protocol::Hash BlobModel::add_blob(std::string bytes) {
  const protocol::Hash id = protocol::hash_bytes(bytes);
  add_blob_as(id, std::move(bytes));
  return id;
}

void BlobModel::add_blob_as(const protocol::Hash& id, std::string bytes) {
  std::lock_guard lock(mutex_);
  blobs_.insert_or_assign(id, std::make_shared<const std::string>(std::move(bytes)));
}

void BlobModel::drop_connection_after(std::uint64_t count) {
  std::lock_guard lock(mutex_);
  drop_after_ = count;
}

void BlobModel::hold_piece_replies(std::size_t count) {
  std::lock_guard lock(mutex_);
  hold_ = count;
}

std::optional<std::string> BlobModel::blob(const protocol::Hash& id) const {
  std::lock_guard lock(mutex_);
  auto found = blobs_.find(id);
  if (found == blobs_.end()) return std::nullopt;
  return *found->second;
}

std::vector<std::uint32_t> BlobModel::pieces_received(const protocol::Hash& id) const {
  std::lock_guard lock(mutex_);
  auto found = uploads_.find(id);
  if (found == uploads_.end()) return {};
  return found->second.arrival;
}

std::size_t BlobModel::most_replies_held() const {
  std::lock_guard lock(mutex_);
  return most_held_;
}

// Pieces and ranges count down the same number. After drop_connection_after(2), two calls lower it
// to 1 and 0, and the third clears it and returns true.
bool BlobModel::drops_now() {
  if (!drop_after_) return false;
  if (*drop_after_ > 0) {
    --*drop_after_;
    return false;
  }
  drop_after_.reset();
  return true;
}

// Rounds up: 10 bytes in pieces of 4 make (10 + 3) / 4 = 3 pieces. A piece size of 0 gives none
// instead of a division by zero.
std::uint64_t BlobModel::piece_count(const Upload& upload) const {
  if (piece_bytes_ == 0) return 0;
  return (upload.size + piece_bytes_ - 1) / piece_bytes_;
}

std::uint64_t BlobModel::expected_length(const Upload& upload, std::uint32_t index) const {
  // This check keeps the subtraction below from wrapping. For 10 bytes in pieces of 4, index 2
  // starts at 8 and takes min(4, 2) = 2 bytes, and index 3 takes none.
  if (index >= piece_count(upload)) return 0;
  const std::uint64_t offset = index * piece_bytes_;
  return std::min(piece_bytes_, upload.size - offset);
}

void BlobModel::extend_bytes(const protocol::Hash& id, Upload& upload, std::uint64_t end) const {
  if (upload.bytes.size() >= end) return;
  // An empty buffer may be one that a finish moved into blobs_ while lengths still lists its
  // pieces, so the bytes are copied back; zeros would spoil the next finish. The size is compared
  // because add_blob_as may have put something else under this id.
  if (upload.bytes.empty()) {
    const auto stored = blobs_.find(id);
    if (stored != blobs_.end() && stored->second->size() == upload.size) {
      upload.bytes = *stored->second;
      return;
    }
    upload.bytes.reserve(upload.size);
  }
  upload.bytes.resize(end);
}

Outgoing BlobModel::finish_upload(const protocol::Hash& id, Upload& upload) {
  const std::uint64_t count = piece_count(upload);
  // An upload of no pieces takes the branch that joins them and stays empty, so a blob of size 0
  // is stored if its id is the hash of no bytes.
  bool all_placed = count > 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::uint32_t>(i);
    if (!upload.lengths.contains(index)) {
      return refused(protocol::ErrorCode::BadRequest, "piece " + std::to_string(i) + " missing");
    }
    if (upload.odd.contains(index)) all_placed = false;
  }
  std::string whole;
  if (all_placed) {
    extend_bytes(id, upload, upload.size);
    whole = std::move(upload.bytes);
  } else {
    // When an odd piece follows a good finish, the buffer is empty but the other pieces are still
    // read from it, so it is filled again first.
    if (count > 0) extend_bytes(id, upload, upload.size);
    whole.reserve(upload.size);
    for (std::uint64_t i = 0; i < count; ++i) {
      // An odd piece wins over bytes placed earlier at its index and is joined without padding:
      // "0123", "456", "89" make 9 bytes, not 10, and are refused.
      const auto odd = upload.odd.find(static_cast<std::uint32_t>(i));
      whole += odd != upload.odd.end()
                   ? std::string_view(odd->second)
                   : std::string_view(upload.bytes)
                         .substr(i * piece_bytes_,
                                 expected_length(upload, static_cast<std::uint32_t>(i)));
    }
  }
  if (whole.size() != upload.size || protocol::hash_bytes(whole) != id) {
    // Puts the bytes back after a refusal, so that only the wrong piece has to be sent again.
    if (all_placed) upload.bytes = std::move(whole);
    return refused(protocol::ErrorCode::BadRequest, "blob does not match its hash");
  }
  blobs_.insert_or_assign(id, std::make_shared<const std::string>(std::move(whole)));
  return reply(NorleResponse{rs::Stored{{id}}});
}

std::optional<std::vector<Outgoing>> BlobModel::answer(const protocol::NorleRequest& request) {
  std::lock_guard lock(mutex_);
  if (const auto* start = std::get_if<rq::BlobUploadStart>(&request.v)) {
    rs::BlobUpload out{start->blob, start->size, piece_bytes_, {}, blobs_.contains(start->blob)};
    Upload& upload = uploads_[start->blob];
    // A start with the same size keeps the pieces received, so an upload can go on after a dropped
    // connection; another size forgets them all.
    if (upload.size != start->size) {
      upload = Upload();
      upload.size = start->size;
    }
    for (const auto& [index, length] : upload.lengths) out.have.push_back(index);
    return one(NorleResponse{std::move(out)});
  }
  if (const auto* finish = std::get_if<rq::BlobUploadFinish>(&request.v)) {
    auto found = uploads_.find(finish->blob);
    if (found == uploads_.end())
      return std::vector{refused(protocol::ErrorCode::NotFound, "no upload")};
    return std::vector{finish_upload(finish->blob, found->second)};
  }
  if (const auto* asked = std::get_if<rq::BlobSizes>(&request.v)) {
    rs::BlobSizes out;
    for (const protocol::Hash& id : asked->ids) {
      if (const auto found = blobs_.find(id); found != blobs_.end()) {
        out.sizes.emplace(id, found->second->size());
      } else {
        out.missing.push_back(id);
      }
    }
    return one(NorleResponse{std::move(out)});
  }
  if (const auto* read = std::get_if<rq::ReadBlob>(&request.v)) {
    if (drops_now()) return std::vector<Outgoing>{outgoing::Drop{}};
    auto found = blobs_.find(read->blob);
    if (found == blobs_.end())
      return std::vector{refused(protocol::ErrorCode::NotFound, "blob not found")};
    const std::string_view bytes(*found->second);
    // substr throws for a start past the end, so offset 12 in a blob of 10 bytes becomes 10 and
    // gives an empty range.
    const std::size_t from = std::min<std::uint64_t>(read->offset, bytes.size());
    return std::vector<Outgoing>{
        outgoing::ReplyFrame(found->second, bytes.substr(from, read->len))};
  }
  if (const auto* put = std::get_if<rq::PutBlobs>(&request.v)) {
    rs::Stored stored;
    for (const auto& [id, text] : put->blobs) {
      base::Result<std::string> bytes = base::base64_decode(text);
      if (!bytes || protocol::hash_bytes(*bytes) != id) {
        return std::vector{
            refused(protocol::ErrorCode::BadRequest, "blob " + id.to_hex() + " does not match")};
      }
      // Stored as the loop goes: blobs ahead of a refused one stay.
      blobs_.insert_or_assign(id, std::make_shared<const std::string>(std::move(*bytes)));
      stored.ids.push_back(id);
    }
    return one(NorleResponse{std::move(stored)});
  }
  return std::nullopt;
}

std::vector<Addressed> BlobModel::take_piece(std::uint64_t request_id, const protocol::Hash& id,
                                             std::uint32_t index, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (drops_now()) return {Addressed{request_id, outgoing::Drop{}}};
  Upload& upload = uploads_[id];
  const std::uint64_t expected = expected_length(upload, index);
  // An expected length of 0 means the index is past the end or no size is set yet, so even an
  // empty piece is odd there.
  if (expected != 0 && bytes.size() == expected) {
    const std::uint64_t offset = index * piece_bytes_;
    extend_bytes(id, upload, offset + expected);
    std::copy(bytes.begin(), bytes.end(), upload.bytes.begin() + offset);
    // Without this, an earlier wrong piece would still win over the right one in finish_upload.
    upload.odd.erase(index);
  } else {
    upload.odd.insert_or_assign(index, std::string(bytes));
  }
  upload.lengths.insert_or_assign(index, bytes.size());
  // A piece sent twice is listed twice here, but counts once in lengths.
  upload.arrival.push_back(index);
  held_.push_back(Addressed{request_id, reply(NorleResponse{rs::BlobPieceStored{id, index}})});
  most_held_ = std::max(most_held_, held_.size());
  // With a hold of 3 and 5 pieces, the third releases three replies and the fifth the last two.
  // held_ is shared by all uploads, so a release may carry replies for other blobs; each therefore
  // has its own request id.
  if (held_.size() < hold_ && upload.lengths.size() < piece_count(upload)) return {};
  return std::exchange(held_, {});
}

}  // namespace norle::test_server
