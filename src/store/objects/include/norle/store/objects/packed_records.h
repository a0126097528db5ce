// The encoded file records of the last state pack a process wrote, so that
// the next one, which mostly holds the same files, encodes only the files
// that changed and streams the rest from these records.
//
// A record is kept for the very FileState it was encoded from (its address
// and owner, as the file-hash memo keys them): a shared FileState never
// changes, so its record stays right while it lives, and it refers to the
// FileState's long texts rather than copy them. Each write keeps the
// records of its own files only, in key order while their held bytes stay
// within `bytes_kept` (128 MiB by default); the files past that are encoded
// afresh in every pack. A write publishes what it kept when it ends, and
// the records of files it did not hold are then let go; a write that runs
// beside it finds the last published ones.
//
// Thread-safe: one mutex, held to take or publish the set of records.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "norle/base/bytes.h"
#include "norle/base/error.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::store {

class PackedRecords {
 public:
  static constexpr std::size_t kBytesKept = std::size_t{128} << 20;

  explicit PackedRecords(std::size_t bytes_kept = kBytesKept) : bytes_kept_(bytes_kept) {}
  PackedRecords(const PackedRecords&) = delete;
  PackedRecords& operator=(const PackedRecords&) = delete;

  // protocol::write_state_pack_to with these records; the bytes are the
  // same.
  base::Status write_state_pack(const protocol::WorkstreamState& state, const base::ByteSink& sink);

  // Lets go of every record.
  void clear();

  // The records held, and the bytes they take.
  std::size_t size() const;
  std::size_t held_bytes() const;

 private:
  struct Kept;
  class OneWrite;

  const std::size_t bytes_kept_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Kept> kept_;
};

}  // namespace norle::store
