// The pack writer: records into a body buffer, names into the name table.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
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

// A kept record refers to the texts of at least this many bytes and copies
// the shorter ones.
constexpr std::size_t kReferredText = 64;

// What a PackedFileRecord of `bytes` copied bytes, `names` name indices,
// `texts` referred texts and a table of `table` names takes.
std::size_t held_record_bytes(std::size_t bytes, std::size_t names, std::size_t texts,
                              std::size_t table) {
  return sizeof(PackedFileRecord) + bytes + names * sizeof(std::uint32_t) +
         texts * sizeof(PackedFileRecord::Text) + table * sizeof(std::string_view);
}

// Adds up the bytes a pack body takes, its name indices and the texts a
// kept record would refer to, writing nothing.
class ByteCounter {
 public:
  void write_u8(std::uint8_t) { size_ += 1; }
  void write_u32(std::uint32_t) { size_ += 4; }
  void write_raw(std::string_view bytes) { size_ += bytes.size(); }
  void write_name(std::uint8_t) {
    size_ += 1;
    names_written_ += 1;
  }
  void write_str_bytes(std::string_view text) {
    size_ += text.size();
    if (text.size() >= kReferredText) {
      referred_bytes_ += text.size();
      referred_texts_ += 1;
    }
  }
  std::size_t size() const { return size_; }
  std::size_t names_written() const { return names_written_; }
  std::size_t copied_bytes() const { return size_ - referred_bytes_; }
  std::size_t referred_texts() const { return referred_texts_; }

 private:
  std::size_t size_ = 0;
  std::size_t names_written_ = 0;
  std::size_t referred_bytes_ = 0;
  std::size_t referred_texts_ = 0;
};

// The bytes of one file record, with where each name index stands and the
// long texts it refers to.
class RecordBuffer {
 public:
  explicit RecordBuffer(const ByteCounter& counted) {
    bytes_.reserve(counted.copied_bytes());
    name_offsets_.reserve(counted.names_written());
    texts_.reserve(counted.referred_texts());
  }

  void write_u8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void write_u32(std::uint32_t v) {
    const char buf[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                         static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    bytes_.append(buf, 4);
  }
  void write_raw(std::string_view bytes) { bytes_.append(bytes); }
  void write_name(std::uint8_t index) {
    name_offsets_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    write_u8(index);
  }
  void write_str_bytes(std::string_view text) {
    if (text.size() < kReferredText) {
      write_raw(text);
      return;
    }
    texts_.push_back({static_cast<std::uint32_t>(bytes_.size()), text});
  }

  std::string bytes_;
  std::vector<std::uint32_t> name_offsets_;
  std::vector<PackedFileRecord::Text> texts_;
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

  // A kept record, each name index written as `index_map` maps it.
  void write_record(const PackedFileRecord& record,
                    const std::array<std::uint8_t, 256>& index_map) {
    const std::string_view bytes = record.bytes();
    const std::uint32_t* name = record.name_offsets().data();
    const std::uint32_t* const names_end = name + record.name_offsets().size();
    std::size_t from = 0;
    // bytes[from, to), its names mapped.
    const auto copy_to = [&](std::size_t to) {
      if (to - from < kPieceBytes) {
        const std::size_t at = buffer_.size();
        buffer_.insert(buffer_.end(), bytes.begin() + from, bytes.begin() + to);
        for (; name != names_end && *name < to; ++name) {
          buffer_[at + (*name - from)] =
              static_cast<char>(index_map[static_cast<std::uint8_t>(bytes[*name])]);
        }
        if (buffer_.size() >= kPieceBytes) flush();
      } else {
        for (; name != names_end && *name < to; ++name) {
          write_raw(bytes.substr(from, *name - from));
          write_u8(index_map[static_cast<std::uint8_t>(bytes[*name])]);
          from = *name + 1;
        }
        write_raw(bytes.substr(from, to - from));
      }
      from = to;
    };
    for (const PackedFileRecord::Text& text : record.texts()) {
      copy_to(text.at);
      write_raw(text.text);
    }
    copy_to(bytes.size());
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
// StreamSink, a RecordBuffer, or a ByteCounter that learns the body's size
// and its name table.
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
    if constexpr (requires { body_.write_str_bytes(text); }) {
      body_.write_str_bytes(text);
    } else {
      body_.write_raw(text);
    }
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
    write_name(name_index(file.status));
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
    write_name(name_index(segment.kind));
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
      write_name(name_index(segment.id->kind));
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

  Sink& body() { return body_; }
  const Sink& body() const { return body_; }

 private:
  static constexpr std::int16_t kNoIndex = -1;
  static constexpr bool kChecks = std::is_same_v<Sink, ByteCounter>;

  void write_name(std::uint8_t index) {
    if constexpr (requires { body_.write_name(index); }) {
      body_.write_name(index);
    } else {
      body_.write_u8(index);
    }
  }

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
  base::ByteWriter& out = writer.body();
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
  return writer.body().finish();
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

// Whether two name tables hold the same names, as the same texts of the
// enumeration tables.
bool same_table(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](std::string_view x, std::string_view y) {
                      return x.data() == y.data() && x.size() == y.size();
                    });
}

// The name table of a state pack, joined from its files' own tables in key
// order, and where each file's names stand in it. Files of one language
// mostly share a table: the last one's map is kept.
class JoinedNames {
 public:
  // Appends the names of a file's table that the table lacks.
  void join(const std::vector<std::string_view>& names) {
    if (same_table(names, last_joined_)) return;
    for (std::string_view text : names) {
      if (std::find(joined_.begin(), joined_.end(), text) == joined_.end()) joined_.push_back(text);
    }
    NORLE_CHECK(joined_.size() <= 256);
    last_joined_ = names;
  }

  // Index i of the file's table to the index of its name in the joined
  // one; every name was joined.
  const std::array<std::uint8_t, 256>& index_map(const std::vector<std::string_view>& names) {
    if (mapped_ && same_table(names, last_mapped_)) return map_;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto at = std::find(joined_.begin(), joined_.end(), names[i]);
      map_[i] = static_cast<std::uint8_t>(at - joined_.begin());
    }
    last_mapped_ = names;
    mapped_ = true;
    return map_;
  }

  const std::vector<std::string_view>& names() const { return joined_; }

 private:
  std::vector<std::string_view> joined_;
  std::vector<std::string_view> last_joined_;
  std::vector<std::string_view> last_mapped_;
  bool mapped_ = false;
  std::array<std::uint8_t, 256> map_{};
};

// A memo that keeps nothing: every file is encoded as the pack is.
class NoRecords final : public PackedRecordMemo {
 public:
  std::shared_ptr<const PackedFileRecord> find(const std::shared_ptr<const FileState>&) override {
    return nullptr;
  }
  bool has_room(std::size_t) const override { return false; }
  void keep(const std::shared_ptr<const FileState>&,
            std::shared_ptr<const PackedFileRecord>) override {}
};

// The record of `file`, whose counting pass is `counted`.
std::shared_ptr<const PackedFileRecord> encoded_record(const FileState& file,
                                                       const PackWriter<ByteCounter>& counted) {
  PackWriter<RecordBuffer> writer(RecordBuffer(counted.body()), counted.names());
  // Checked by the counting pass.
  (void)writer.write_file_state(file);
  RecordBuffer& out = writer.body();
  return std::make_shared<const PackedFileRecord>(
      std::move(out.bytes_), std::move(out.name_offsets_), std::move(out.texts_), counted.names());
}

}  // namespace

std::size_t PackedFileRecord::held_bytes() const {
  return held_record_bytes(bytes_.capacity(), name_offsets_.capacity(), texts_.capacity(),
                           names_.capacity());
}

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
  NoRecords none;
  return write_state_pack_to(state, none, sink);
}

// Two passes, as stream_pack: the first checks every key and file, takes
// each file's record from the memo or encodes it (when the memo keeps it;
// else only counts it) and joins the names; the second writes the header
// and streams the records, encoding the files the memo did not keep.
base::Status write_state_pack_to(const WorkstreamState& state, PackedRecordMemo& memo,
                                 const base::ByteSink& sink) {
  PackWriter<ByteCounter> keys;
  NORLE_TRY(keys.write_count(state.files.size()));
  JoinedNames names;
  std::vector<std::shared_ptr<const PackedFileRecord>> records;
  records.reserve(state.files.size());
  for (const auto& [key, file] : state.files) {
    NORLE_TRY(keys.write_str(key));
    std::shared_ptr<const PackedFileRecord> record = memo.find(file);
    if (record == nullptr) {
      PackWriter<ByteCounter> counted;
      NORLE_TRY(counted.write_file_state(*file));
      const ByteCounter& size = counted.body();
      if (size.size() <= kMaxStored &&
          memo.has_room(held_record_bytes(size.copied_bytes(), size.names_written(),
                                          size.referred_texts(), counted.names().size()))) {
        record = encoded_record(*file, counted);
        memo.keep(file, record);
      } else {
        names.join(counted.names());
      }
    }
    if (record != nullptr) names.join(record->names());
    records.push_back(std::move(record));
  }

  PackWriter<StreamSink> writer(StreamSink(sink), names.names());
  writer.write_header(pf::kStateKind);
  writer.write_hash(state.id);
  NORLE_TRY(writer.write_count(state.files.size()));
  auto record = records.begin();
  for (const auto& [key, file] : state.files) {
    NORLE_TRY(writer.write_str(key));
    if (*record != nullptr) {
      writer.body().write_record(**record, names.index_map((*record)->names()));
    } else {
      NORLE_TRY(writer.write_file_state(*file));
    }
    ++record;
  }
  return writer.body().finish();
}

}  // namespace norle::protocol
