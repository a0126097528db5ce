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

// One file-state record of a state pack, encoded apart from any pack: its
// name indices refer to a table of its own (the names it uses, in order of
// first use) and are mapped to the pack's table as it is written. A pack's
// table is its files' tables joined in key order, each name where it first
// appears, so the mapped records give the bytes of the pack encoded whole.
// Its long texts are not copied: they are referred to where the file state
// holds them, so a record serves the very file state it was encoded from,
// and only while that lives.
class PackedFileRecord {
 public:
  // A text of the file state, written at `at` in bytes().
  struct Text {
    std::uint32_t at;
    std::string_view text;
  };

  PackedFileRecord(std::string bytes, std::vector<std::uint32_t> name_offsets,
                   std::vector<Text> texts, std::vector<std::string_view> names)
      : bytes_(std::move(bytes)),
        name_offsets_(std::move(name_offsets)),
        texts_(std::move(texts)),
        names_(std::move(names)) {}

  // The record's bytes but its long texts.
  const std::string& bytes() const { return bytes_; }
  // Where each name index stands in bytes().
  const std::vector<std::uint32_t>& name_offsets() const { return name_offsets_; }
  // The long texts, in the order they stand.
  const std::vector<Text>& texts() const { return texts_; }
  // The record's own name table.
  const std::vector<std::string_view>& names() const { return names_; }
  // The memory the record takes (the texts it refers to aside).
  std::size_t held_bytes() const;

 private:
  std::string bytes_;
  std::vector<std::uint32_t> name_offsets_;
  std::vector<Text> texts_;
  std::vector<std::string_view> names_;
};

// Where a state pack's writer finds the records of file states it encoded
// before, and leaves those it encodes.
class PackedRecordMemo {
 public:
  // The record of this very file state, or null.
  virtual std::shared_ptr<const PackedFileRecord> find(
      const std::shared_ptr<const FileState>& file) = 0;
  // Whether a record whose held_bytes() are `record_bytes` would be kept;
  // a file whose record would not is encoded into the pack as it goes.
  virtual bool has_room(std::size_t record_bytes) const = 0;
  virtual void keep(const std::shared_ptr<const FileState>& file,
                    std::shared_ptr<const PackedFileRecord> record) = 0;

 protected:
  ~PackedRecordMemo() = default;
};

// write_state_pack_to with the records `memo` holds, the files it lacks
// encoded and offered to it: the same bytes, the same failures.
base::Status write_state_pack_to(const WorkstreamState& state, PackedRecordMemo& memo,
                                 const base::ByteSink& sink);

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
