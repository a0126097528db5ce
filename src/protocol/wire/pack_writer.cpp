// The pack writer: records into a body buffer, names into the name table.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "norle/base/bytes.h"
#include "norle/base/utf8.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/text_escape.h"
#include "norle/protocol/wire/pack.h"
#include "pack_format.h"

namespace norle::protocol {
namespace {

namespace pf = pack_format;

constexpr std::uint64_t kMaxStored = std::numeric_limits<std::uint32_t>::max();

// Adds up the bytes a pack body takes, writing nothing.
class ByteCounter {
 public:
  void write_u8(std::uint8_t) { size_ += 1; }
  void write_u32(std::uint32_t) { size_ += 4; }
  void write_raw(std::string_view bytes) { size_ += bytes.size(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Hands what is written to a sink in pieces of about kPieceBytes (a text
// at least that long as it is), hashing all of it for the checksum.
class StreamSink {
 public:
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

  explicit StreamSink(const base::ByteSink& sink) : sink_(sink) {}

  void write_u8(std::uint8_t v) { push(&v, 1); }
  void write_u16(std::uint16_t v) { write_le(v, 2); }
  void write_u32(std::uint32_t v) { write_le(v, 4); }
  void write_raw(std::string_view bytes) {
    if (bytes.size() < kPieceBytes) {
      push(bytes.data(), bytes.size());
      return;
    }
    flush();
    hand(bytes);
  }

  // Hands the rest and the checksum; the first failure of the sink.
  base::Status finish() {
    flush();
    const Hash checksum = hasher_.finish();
    if (status_.ok())
      status_ = sink_({reinterpret_cast<const char*>(checksum.bytes.data()), Hash::kSize});
    return status_;
  }

 private:
  void write_le(std::uint32_t v, int width) {
    char buf[4];
    for (int i = 0; i < width; ++i) buf[i] = static_cast<char>(v >> (8 * i));
    push(buf, static_cast<std::size_t>(width));
  }
  void push(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    if (buffer_.size() >= kPieceBytes) flush();
  }
  void flush() {
    if (buffer_.empty()) return;
    hand({buffer_.data(), buffer_.size()});
    buffer_.clear();
  }
  // Not inlined: GCC then takes a piece for one that may land in the
  // hasher's small staging buffer and warns of a copy out of its bounds.
  [[gnu::noinline]] void hand(std::string_view piece) {
    hasher_.update(piece.data(), piece.size());
    if (status_.ok()) status_ = sink_(piece);
  }

  const base::ByteSink& sink_;
  // Not a std::string: GCC takes its inline buffer for where a whole piece
  // may lie and warns of a copy out of bounds.
  std::vector<char> buffer_;
  ContentHasher hasher_;
  base::Status status_;
};

// The state of one pack being written into `Sink`: a base::ByteWriter, a
// StreamSink, or a ByteCounter that learns the body's size and its name
// table.
template <typename Sink>
class PackWriter {
 public:
  explicit PackWriter(Sink sink = Sink(), std::vector<std::string_view> names = {})
      : names_(std::move(names)), body_(std::move(sink)) {
    symbol_index_.fill(kNoIndex);
    segment_index_.fill(kNoIndex);
    status_index_.fill(kNoIndex);
  }

  // Texts are checked in the counting pass only: the writing pass walks the
  // same records again.
  base::Status write_str(std::string_view text) {
    if constexpr (kChecks) {
      if (text.size() > kMaxStored) {
        return base::Error("a text of " + std::to_string(text.size()) +
                           " bytes is too long for a pack");
      }
      if (!base::is_valid_utf8(text))
        return base::Error("a text that is not UTF-8 cannot be packed");
    }
    body_.write_u32(static_cast<std::uint32_t>(text.size()));
    body_.write_raw(text);
    return base::ok_status();
  }

  base::Status write_count(std::size_t count) {
    if (kChecks && count > kMaxStored) {
      return base::Error(std::to_string(count) + " entries are too many for a pack");
    }
    body_.write_u32(static_cast<std::uint32_t>(count));
    return base::ok_status();
  }

  void write_hash(const Hash& hash) {
    body_.write_raw({reinterpret_cast<const char*>(hash.bytes.data()), Hash::kSize});
  }

  base::Status write_file_state(const FileState& file) {
    NORLE_TRY(write_str(file.path));
    body_.write_u8(name_index(file.status));
    unsigned flags = 0;
    if (file.blob) flags |= pf::kFileHasBlob;
    if (file.withheld) flags |= pf::kFileHasWithheld;
    body_.write_u8(static_cast<std::uint8_t>(flags));
    if (file.blob) write_hash(*file.blob);
    if (file.withheld) {
      write_hash(file.withheld->hash);
      const auto& purge = file.withheld->purge.bytes();
      body_.write_raw({reinterpret_cast<const char*>(purge.data()), purge.size()});
    }
    NORLE_TRY(write_count(file.segments.size()));
    for (const Segment& segment : file.segments) {
      NORLE_TRY(write_segment(file.path, segment, 0));
    }
    return base::ok_status();
  }

  // Fails for a segment the reader would refuse as nested too deeply.
  base::Status write_segment(std::string_view file_path, const Segment& segment,
                             std::size_t depth) {
    if (depth > kMaxPackSegmentDepth) {
      std::string message = "'";
      message += escaped(file_path);
      message += "' nests segments deeper than ";
      message += std::to_string(kMaxPackSegmentDepth);
      message += " levels";
      return base::Error(std::move(message));
    }
    body_.write_u8(name_index(segment.kind));
    const bool id_file_differs = segment.id && segment.id->file != file_path;
    unsigned flags = 0;
    if (segment.id) flags |= pf::kSegmentHasId;
    if (id_file_differs) flags |= pf::kSegmentIdFileDiffers;
    if (segment.sig_hash) flags |= pf::kSegmentHasSigHash;
    if (!segment.footer.empty()) flags |= pf::kSegmentHasFooter;
    body_.write_u8(static_cast<std::uint8_t>(flags));
    if (segment.id) {
      if (id_file_differs) NORLE_TRY(write_str(segment.id->file));
      NORLE_TRY(write_str(segment.id->qualified_path));
      body_.write_u8(name_index(segment.id->kind));
    }
    NORLE_TRY(write_str(segment.text));
    if (!segment.footer.empty()) NORLE_TRY(write_str(segment.footer));
    write_hash(segment.body_hash);
    if (segment.sig_hash) write_hash(*segment.sig_hash);
    NORLE_TRY(write_count(segment.children.size()));
    for (const Segment& child : segment.children) {
      NORLE_TRY(write_segment(file_path, child, depth + 1));
    }
    return base::ok_status();
  }

  // Only of a ByteCounter's writer: the pack's size, and its name table in
  // the order of first use.
  std::size_t pack_size() const {
    std::size_t size = pf::kMinPackSize + body_.size();
    for (std::string_view text : names_) size += 4 + text.size();
    return size;
  }
  const std::vector<std::string_view>& names() const { return names_; }

  // Of a writer made with the name table the same records give, before the
  // body: "NLP", the kind and the name table.
  void write_header(char kind) {
    body_.write_raw(pf::kMagic);
    body_.write_u8(static_cast<std::uint8_t>(kind));
    body_.write_u16(static_cast<std::uint16_t>(names_.size()));
    for (std::string_view text : names_) {
      body_.write_u32(static_cast<std::uint32_t>(text.size()));
      body_.write_raw(text);
    }
  }

  Sink& sink() { return body_; }

 private:
  static constexpr std::int16_t kNoIndex = -1;
  static constexpr bool kChecks = std::is_same_v<Sink, ByteCounter>;

  std::uint8_t name_index(SymbolKind kind) {
    return remembered_index(symbol_index_[static_cast<std::size_t>(kind)], name(kind));
  }
  std::uint8_t name_index(SegmentKind kind) {
    return remembered_index(segment_index_[static_cast<std::size_t>(kind)], name(kind));
  }
  std::uint8_t name_index(FileStatus status) {
    return remembered_index(status_index_[static_cast<std::size_t>(status)], name(status));
  }

  // The index already given to the value, else the entry of its text,
  // appended to the table on first use.
  std::uint8_t remembered_index(std::int16_t& slot, std::string_view text) {
    if (slot == kNoIndex) slot = static_cast<std::int16_t>(table_index(text));
    return static_cast<std::uint8_t>(slot);
  }

  // The three enumerations have 31 distinct names: a linear search is the
  // cheapest map.
  std::size_t table_index(std::string_view text) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == text) return i;
    }
    names_.push_back(text);
    NORLE_CHECK(names_.size() <= 256);
    return names_.size() - 1;
  }

  // Every name is a static text of the enumeration tables.
  std::vector<std::string_view> names_;
  std::array<std::int16_t, pf::kSymbolKindCount> symbol_index_;
  std::array<std::int16_t, pf::kSegmentKindCount> segment_index_;
  std::array<std::int16_t, pf::kFileStatusCount> status_index_;
  Sink body_;
};

// The pack of `kind` whose body `write(writer)` writes. The records are
// walked twice: counted first (checked, sized and their names learnt),
// then written after the header into one buffer of the pack's size.
template <typename Write>
base::Result<std::string> write_pack(char kind, const Write& write) {
  PackWriter<ByteCounter> counted;
  NORLE_TRY(write(counted));
  PackWriter<base::ByteWriter> writer(base::ByteWriter(), counted.names());
  base::ByteWriter& out = writer.sink();
  out.reserve(counted.pack_size());
  writer.write_header(kind);
  NORLE_TRY(write(writer));
  const Hash checksum = hash_bytes(out.view());
  out.write_raw({reinterpret_cast<const char*>(checksum.bytes.data()), Hash::kSize});
  return out.take();
}

// write_pack handing the pack to `sink` a piece at a time.
template <typename Write>
base::Status stream_pack(char kind, const Write& write, const base::ByteSink& sink) {
  PackWriter<ByteCounter> counted;
  NORLE_TRY(write(counted));
  PackWriter<StreamSink> writer(StreamSink(sink), counted.names());
  writer.write_header(kind);
  NORLE_TRY(write(writer));
  return writer.sink().finish();
}

// The records of a file pack, and of a state pack.
base::Status write_file_records(auto& writer, const FileState& file) {
  return writer.write_file_state(file);
}
base::Status write_state_records(auto& writer, const WorkstreamState& state) {
  writer.write_hash(state.id);
  NORLE_TRY(writer.write_count(state.files.size()));
  for (const auto& [key, file] : state.files) {
    NORLE_TRY(writer.write_str(key));
    NORLE_TRY(writer.write_file_state(*file));
  }
  return base::ok_status();
}

}  // namespace

base::Result<std::string> write_file_pack(const FileState& file) {
  return write_pack(pf::kFileKind, [&](auto& writer) { return write_file_records(writer, file); });
}

base::Status write_file_pack_to(const FileState& file, const base::ByteSink& sink) {
  return stream_pack(
      pf::kFileKind, [&](auto& writer) { return write_file_records(writer, file); }, sink);
}

base::Result<std::string> write_manifest_pack(const Hash& state_id, const ManifestFiles& files) {
  return write_pack(pf::kManifestKind, [&](auto& writer) -> base::Status {
    writer.write_hash(state_id);
    NORLE_TRY(writer.write_count(files.size()));
    for (const auto& [key, file_hash] : files) {
      NORLE_TRY(writer.write_str(key));
      writer.write_hash(file_hash);
    }
    return base::ok_status();
  });
}

base::Result<std::string> write_state_pack(const WorkstreamState& state) {
  return write_pack(pf::kStateKind,
                    [&](auto& writer) { return write_state_records(writer, state); });
}

base::Status write_state_pack_to(const WorkstreamState& state, const base::ByteSink& sink) {
  return stream_pack(
      pf::kStateKind, [&](auto& writer) { return write_state_records(writer, state); }, sink);
}

}  // namespace norle::protocol
