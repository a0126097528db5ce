// The pack reader: checks the frame, resolves the name table once, then
// parses the body with every read bounded by the bytes present.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "norle/base/bytes.h"
#include "norle/base/utf8.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/wire/pack.h"
#include "pack_format.h"

namespace norle::protocol {
namespace {

namespace pf = pack_format;

// Room reserved in advance, whatever a count says; lists grow past it as
// records are actually read.
constexpr std::size_t kMaxReservedSegments = 65536;
constexpr std::size_t kMaxReservedChildren = 4096;
// Kind, flags, text length, body hash and child count.
constexpr std::size_t kMinSegmentRecord = 1 + 1 + 4 + Hash::kSize + 4;

// Format faults are reported through this one function, so callers of the readers can tell a bad
// pack by its PackError.
base::Error corrupt(std::string reason) { return base::Error::of<PackError>(std::move(reason)); }

base::Error truncated() { return corrupt("truncated"); }

// The read's value, or "truncated" for a read past the end.
template <typename T>
base::Result<T> or_truncated(base::Result<T> read) {
  // The byte reader's own error is dropped, which gives a short read the same reason wherever it
  // happens.
  if (!read.ok()) return truncated();
  return std::move(read).value();
}

// What one name-table entry names in each enumeration.
struct NameEntry {
  std::optional<SegmentKind> segment;
  std::optional<FileStatus> status;
  std::optional<SymbolKind> symbol;
};

// An unknown name is no error here. It is refused when a record uses it where a kind or status is
// needed, so a pack with an unused unknown name still reads.
NameEntry resolve_name(std::string_view text) {
  NameEntry entry;
  for (std::size_t i = 0; i < pf::kSegmentKindCount; ++i) {
    if (name(static_cast<SegmentKind>(i)) == text) entry.segment = static_cast<SegmentKind>(i);
  }
  for (std::size_t i = 0; i < pf::kFileStatusCount; ++i) {
    if (name(static_cast<FileStatus>(i)) == text) entry.status = static_cast<FileStatus>(i);
  }
  for (std::size_t i = 0; i < pf::kSymbolKindCount; ++i) {
    if (name(static_cast<SymbolKind>(i)) == text) entry.symbol = static_cast<SymbolKind>(i);
  }
  return entry;
}

// The kind byte as a character: the one with the byte's code point.
std::string kind_char(char kind) {
  std::string out;
  // Encoding the byte as a code point keeps the error text valid UTF-8: byte 200 becomes the two
  // bytes C3 88.
  base::append_utf8(out, static_cast<unsigned char>(kind));
  return out;
}

// Keeps a false count from causing a huge allocation. A segment record takes at least 42 bytes
// with a 32-byte hash, so a count of 4294967295 with 4200 bytes left reserves room for 100
// segments.
std::size_t reserve_for(std::uint32_t count, std::size_t cap, std::size_t remaining) {
  return std::min({std::size_t{count}, cap, remaining / kMinSegmentRecord});
}

// A cursor over an opened pack: the bytes before the checksum.
class PackReader {
 public:
  // Checks the size, magic, kind and checksum, then reads the name table;
  // the reader is left at the body.
  static base::Result<PackReader> open(std::string_view bytes, char kind) {
    // The size check has to come first: reading the kind byte and subtracting the checksum size
    // below both rely on at least 38 bytes.
    if (bytes.size() < pf::kMinPackSize || bytes.substr(0, pf::kMagic.size()) != pf::kMagic) {
      return corrupt("not a pack");
    }
    // The kind is compared before the checksum, so a damaged pack of another kind is reported as
    // the wrong kind.
    if (bytes[3] != kind) {
      return corrupt("expected a '" + kind_char(kind) + "' pack, found '" + kind_char(bytes[3]) +
                     "'");
    }
    const std::string_view covered = bytes.substr(0, bytes.size() - pf::kChecksumSize);
    const Hash checksum = hash_bytes(covered);
    if (std::memcmp(checksum.bytes.data(), bytes.data() + covered.size(), Hash::kSize) != 0) {
      return corrupt("checksum mismatch");
    }
    // The reader gets only the covered bytes, so no record can run into the checksum and the end
    // of the input is the end of the body.
    PackReader reader(covered);
    // Steps over the magic and kind byte, which were checked above.
    NORLE_TRY(or_truncated(reader.in_.read_raw(4)));
    const std::uint16_t count = NORLE_TRY(or_truncated(reader.in_.read_u16()));
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::string_view text = NORLE_TRY(reader.read_str());
      // Unknown names are stored too, since records refer to names by position and a skipped one
      // would shift those after it.
      reader.names_.push_back(resolve_name(text));
    }
    return reader;
  }

  bool at_end() const { return in_.at_end(); }

  base::Result<std::uint32_t> read_u32() { return or_truncated(in_.read_u32()); }

  // A u32 length and that many bytes of UTF-8, as a view into the pack.
  base::Result<std::string_view> read_str() {
    const std::uint32_t length = NORLE_TRY(read_u32());
    // The length is not trusted: a value larger than what is left fails as truncated. The view
    // lasts as long as the caller's bytes, so the record readers copy it into strings.
    const std::string_view text = NORLE_TRY(or_truncated(in_.read_raw(length)));
    if (!base::is_valid_utf8(text)) return corrupt("bad utf-8");
    return text;
  }

  base::Result<Hash> read_hash() {
    const std::string_view raw = NORLE_TRY(or_truncated(in_.read_raw(Hash::kSize)));
    Hash hash;
    std::memcpy(hash.bytes.data(), raw.data(), Hash::kSize);
    return hash;
  }

  base::Result<base::Uuid> read_purge_id() {
    std::array<std::uint8_t, 16> bytes;
    const std::string_view raw = NORLE_TRY(or_truncated(in_.read_raw(bytes.size())));
    std::memcpy(bytes.data(), raw.data(), bytes.size());
    return base::Uuid(bytes);
  }

  base::Result<const NameEntry*> read_name() {
    // The index is one byte, so records can reach the first 256 names at most. The returned
    // pointer stays valid while the table is unchanged, and nothing adds to it after open.
    const std::uint8_t index = NORLE_TRY(or_truncated(in_.read_u8()));
    if (index >= names_.size()) return corrupt("unknown name #" + std::to_string(index));
    return &names_[index];
  }

  // Reads the fields in their stored order, where each flag decides whether an optional field is
  // present. A flag read wrongly would shift all that follows.
  base::Result<FileState> read_file_state() {
    FileState file;
    file.path = std::string(NORLE_TRY(read_str()));
    const NameEntry* status = NORLE_TRY(read_name());
    if (!status->status) return corrupt("bad file status");
    file.status = *status->status;
    const std::uint8_t flags = NORLE_TRY(or_truncated(in_.read_u8()));
    // An unknown file flag is refused, as with flags 4; read_segment, in contrast, ignores the
    // bits it has no use for.
    if (flags & ~pf::kFileFlagsMask) return corrupt("bad file flags");
    if (flags & pf::kFileHasBlob) file.blob = NORLE_TRY(read_hash());
    if (flags & pf::kFileHasWithheld) {
      const Hash hash = NORLE_TRY(read_hash());
      const base::Uuid purge = NORLE_TRY(read_purge_id());
      file.withheld = Withheld{hash, purge};
    }
    const std::uint32_t count = NORLE_TRY(read_u32());
    file.segments.reserve(reserve_for(count, kMaxReservedSegments, in_.remaining()));
    // A count larger than the records present ends with an error at the first missing one, and the
    // partly built file is dropped.
    for (std::uint32_t i = 0; i < count; ++i) {
      file.segments.push_back(NORLE_TRY(read_segment(file.path, 0)));
    }
    return file;
  }

  // A segment record at `depth` (top level 0) of the file at `file_path`.
  base::Result<Segment> read_segment(std::string_view file_path, std::size_t depth) {
    // Checked before anything is read, which bounds the recursion whatever the pack holds. The
    // limit itself is allowed: with 512, depths 0 to 512 make 513 levels.
    if (depth > kMaxPackSegmentDepth) return corrupt("segments nested too deeply");
    Segment segment;
    const NameEntry* kind = NORLE_TRY(read_name());
    if (!kind->segment) return corrupt("bad segment kind");
    segment.kind = *kind->segment;
    const std::uint8_t flags = NORLE_TRY(or_truncated(in_.read_u8()));
    if (flags & pf::kSegmentHasId) {
      SymbolId id;
      // The id's file is stored only when it differs from the path of the file that holds the
      // segment; otherwise that path is filled in. The "differs" bit has no effect without the id
      // bit.
      id.file = (flags & pf::kSegmentIdFileDiffers) ? std::string(NORLE_TRY(read_str()))
                                                    : std::string(file_path);
      id.qualified_path = std::string(NORLE_TRY(read_str()));
      const NameEntry* symbol = NORLE_TRY(read_name());
      if (!symbol->symbol) return corrupt("bad symbol kind");
      id.kind = *symbol->symbol;
      segment.id = std::move(id);
    }
    segment.text = std::string(NORLE_TRY(read_str()));
    // Without the flag nothing is read and the footer stays empty.
    if (flags & pf::kSegmentHasFooter) segment.footer = std::string(NORLE_TRY(read_str()));
    // The hash is taken as stored and is not compared with the text.
    segment.body_hash = NORLE_TRY(read_hash());
    if (flags & pf::kSegmentHasSigHash) segment.sig_hash = NORLE_TRY(read_hash());
    const std::uint32_t count = NORLE_TRY(read_u32());
    segment.children.reserve(reserve_for(count, kMaxReservedChildren, in_.remaining()));
    for (std::uint32_t i = 0; i < count; ++i) {
      segment.children.push_back(NORLE_TRY(read_segment(file_path, depth + 1)));
    }
    return segment;
  }

  // Called after the last record, so that a pack with bytes left over is refused instead of being
  // read in part.
  base::Status expect_end() const {
    if (!at_end()) return corrupt("trailing bytes");
    return base::ok_status();
  }

 private:
  explicit PackReader(std::string_view covered) : in_(covered) {}

  base::ByteReader in_;
  std::vector<NameEntry> names_;
};

}  // namespace

base::Result<FileState> read_file_pack(std::string_view bytes) {
  PackReader reader = NORLE_TRY(PackReader::open(bytes, pf::kFileKind));
  FileState file = NORLE_TRY(reader.read_file_state());
  NORLE_TRY(reader.expect_end());
  return file;
}

base::Result<StateManifest> read_manifest_pack(std::string_view bytes) {
  PackReader reader = NORLE_TRY(PackReader::open(bytes, pf::kManifestKind));
  StateManifest manifest;
  manifest.id = NORLE_TRY(reader.read_hash());
  const std::uint32_t count = NORLE_TRY(reader.read_u32());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view key = NORLE_TRY(reader.read_str());
    const Hash file_hash = NORLE_TRY(reader.read_hash());
    // A repeated key is no error: the later entry replaces the earlier one.
    manifest.files.insert_or_assign(std::string(key), file_hash);
  }
  NORLE_TRY(reader.expect_end());
  return manifest;
}

// Each entry is a key followed by a full file state, all sharing the pack's one name table. The
// records are gathered in raw form first and become a state only once the whole body has been
// read.
base::Result<WorkstreamState> read_state_pack(std::string_view bytes) {
  PackReader reader = NORLE_TRY(PackReader::open(bytes, pf::kStateKind));
  RawWorkstreamState raw;
  raw.id = NORLE_TRY(reader.read_hash());
  const std::uint32_t count = NORLE_TRY(reader.read_u32());
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string key(NORLE_TRY(reader.read_str()));
    FileState file = NORLE_TRY(reader.read_file_state());
    raw.files.insert_or_assign(std::move(key), std::make_shared<const FileState>(std::move(file)));
  }
  NORLE_TRY(reader.expect_end());
  base::Result<WorkstreamState> state = WorkstreamState::try_from_raw(std::move(raw));
  // Turns a refusal of the gathered files, such as file 'a' stored under key 'b', into a PackError
  // with the same text.
  if (!state.ok()) return corrupt(state.error().to_string());
  return state;
}

}  // namespace norle::protocol
