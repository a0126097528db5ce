// Packs: the compact binary form of file states, manifests and states.
//
// A pack is "NLP", a kind byte ('F' one file state, 'M' a manifest, 'S' a
// whole state), a u16 count and that many enumeration names (the texts of
// the segment kinds, symbol kinds and file statuses it uses, each stored once
// and referred to by its one-byte index, in order of first use), the body,
// and the plain BLAKE3 of everything before it. Integers are little-endian;
// texts are a u32 length and the UTF-8 bytes. The same value always packs to
// the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norle/base/bytes.h"
#include "norle/base/error.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/state_manifest.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::protocol {

// The deepest segment a pack holds: top-level segments are depth 0, so a
// file may nest segments 513 levels deep (depths 0 to 512).
inline constexpr std::size_t kMaxPackSegmentDepth = 512;

// The error of every pack read: displays as "corrupt pack: <reason>".
class PackError final : public base::ErrorPayload {
 public:
  explicit PackError(std::string reason) : reason_(std::move(reason)) {}
  // "not a pack", "truncated", "checksum mismatch", ... or, for a state
  // pack, the state's validation error.
  const std::string& reason() const { return reason_; }
  std::string message() const override { return "corrupt pack: " + reason_; }

 private:
  std::string reason_;
};

// The writers fail only on values a pack cannot hold, and then write
// nothing:
//   "'<path>' nests segments deeper than 512 levels"  (a segment below
//       kMaxPackSegmentDepth, which the reader would refuse)
//   "a text of <n> bytes is too long for a pack" / "<n> entries are too
//       many for a pack"  (lengths and counts must fit in 32 bits)
//   "a text that is not UTF-8 cannot be packed"  (a path, name or text the
//       reader would refuse as "bad utf-8")
base::Result<std::string> write_file_pack(const FileState& file);
// The entries in key order; the name table is empty.
base::Result<std::string> write_manifest_pack(const Hash& state_id, const ManifestFiles& files);
// The stored id and every file state, in key order.
base::Result<std::string> write_state_pack(const WorkstreamState& state);
// The same packs handed to `sink` a piece at a time, never held whole, for
// writing large ones out; the sink's first failure ends the pack and is
// returned.
base::Status write_file_pack_to(const FileState& file, const base::ByteSink& sink);
base::Status write_state_pack_to(const WorkstreamState& state, const base::ByteSink& sink);

// Where one entry of a state pack (its key and that key's file-state
// record) stands in the pack, with the names its record uses, in order of
// first use (texts of the enumeration tables).
struct PackEntry {
  std::uint64_t at = 0;
  std::uint64_t size = 0;
  std::shared_ptr<const std::vector<std::string_view>> names;
};

// What a state pack's writer leaves for the next one: the pack's name table
// and its entries in key order.
struct WrittenPack {
  std::vector<std::string_view> names;
  std::vector<PackEntry> entries;
  // How many of the pack's bytes were copied from a prior pack.
  std::uint64_t copied_bytes = 0;
};

// A state pack written before, whose entries a new pack of mostly the same
// file states copies as they stand rather than encode them again.
class PriorPack {
 public:
  // Its name table.
  virtual const std::vector<std::string_view>& names() const = 0;
  // Its entry of this very file state under `key`, or null.
  virtual const PackEntry* find(std::string_view key,
                                const std::shared_ptr<const FileState>& file) const = 0;
  // Its bytes [at, at + size); the view lasts until the next call.
  virtual base::Result<std::string_view> read(std::uint64_t at, std::uint64_t size) = 0;

 protected:
  ~PriorPack() = default;
};

// write_state_pack_to, copying from `prior` the entry of each file state it
// holds under the same key whose names keep their indices in the new name
// table (a pack's table is its records' own tables joined in key order,
// each name where it first appears, so the copied bytes are those of the
// pack encoded whole); what `prior` cannot read is encoded. Fills `written`
// for the next pack. The same bytes, the same failures.
base::Status write_state_pack_to(const WorkstreamState& state, PriorPack* prior,
                                 WrittenPack& written, const base::ByteSink& sink);

// Each read returns the whole value or an error holding a PackError; the
// first fault ends the read. Reasons, in the order they are checked:
//   "not a pack"                     under 38 bytes, or no "NLP" magic
//   "expected a '<k>' pack, found '<k>'"  the kind byte (shown as the
//                                    character of that code point)
//   "checksum mismatch"              checked before any record is parsed
//   then, while parsing: "truncated", "bad utf-8", "unknown name #<i>",
//   "bad file status", "bad file flags", "bad segment kind",
//   "bad symbol kind", "segments nested too deeply", "trailing bytes".
// A name the reader does not know is refused only where a record uses it.
base::Result<FileState> read_file_pack(std::string_view bytes);
// The stored id and map; keys are taken as they are, a repeated key keeps
// its later entry.
base::Result<StateManifest> read_manifest_pack(std::string_view bytes);
// The stored id (not recomputed) and the files, a repeated key keeping its
// later entry; the state is then validated (WorkstreamState::validate) and
// its first error is the reason.
base::Result<WorkstreamState> read_state_pack(std::string_view bytes);

}  // namespace norle::protocol
