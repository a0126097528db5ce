// The cache pack this process wrote last, so that the next one, which
// mostly holds the same file states, copies their entries from its file as
// they stand and encodes only the files that changed.
//
// An entry is known for the very file state it was written from (its
// address and owner, as the file-hash memo keys them) under its key: a
// shared FileState never changes, so its entry stays right while it lives.
// The pack's file is taken for what was written only while it is the same
// file, of the same size and times, as after the write; else, or when it
// cannot be read, the entries are encoded. What is kept is the place of
// each entry in the file, never its bytes.
//
// Thread-safe: one mutex, held to take or replace what is kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>

#include "norle/base/bytes.h"
#include "norle/base/error.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/wire/pack.h"

namespace norle::store {

class LastStatePack {
 public:
  LastStatePack() = default;
  LastStatePack(const LastStatePack&) = delete;
  LastStatePack& operator=(const LastStatePack&) = delete;

  // protocol::write_state_pack_to copying from the pack noted last; the
  // bytes are the same.
  base::Status write(const protocol::WorkstreamState& state, const base::ByteSink& sink,
                     protocol::WrittenPack& written);
  // Notes that `state`'s pack, written as `written` tells, now stands at
  // `path`: the next write copies from it.
  void note(const std::filesystem::path& path, const protocol::WorkstreamState& state,
            protocol::WrittenPack written);

  // Forgets the pack noted.
  void clear();
  // The entries known.
  std::size_t size() const;

 private:
  struct Noted;
  class Prior;

  mutable std::mutex mutex_;
  std::shared_ptr<const Noted> noted_;
};

}  // namespace norle::store
