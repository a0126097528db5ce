// The pack writer: records into a body buffer, names into the name table.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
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

  // Bytes of a pack written before, as they stand.
  void write_copied(std::string_view bytes) {
    flush();
    hand(bytes);
  }

  // How many bytes were written so far.
  std::uint64_t offset() const { return handed_ + buffer_.size(); }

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
    handed_ += piece.size();
    hasher_.update(piece.data(), piece.size());
    if (status_.ok()) status_ = sink_(piece);
  }

  const base::ByteSink& sink_;
  // Not a std::string: GCC takes its inline buffer for where a whole piece
  // may lie and warns of a copy out of bounds.
  std::vector<char> buffer_;
  std::uint64_t handed_ = 0;
  ContentHasher hasher_;
  base::Status status_;
};

// Forwards to a StreamSink what is written after the first `skip` bytes:
// the rest of an entry whose first bytes were copied.
class TailSink {
 public:
  TailSink(StreamSink& out, std::uint64_t skip) : out_(&out), skip_(skip) {}

  void write_u8(std::uint8_t v) { write_le(v, 1); }
  void write_u32(std::uint32_t v) { write_le(v, 4); }
  void write_raw(std::string_view bytes) {
    const std::uint64_t skipped = std::min<std::uint64_t>(skip_, bytes.size());
    skip_ -= skipped;
    if (skipped < bytes.size()) out_->write_raw(bytes.substr(skipped));
  }

 private:
  void write_le(std::uint32_t v, int width) {
    char buf[4];
    for (int i = 0; i < width; ++i) buf[i] = static_cast<char>(v >> (8 * i));
    write_raw({buf, static_cast<std::size_t>(width)});
  }

  StreamSink* out_;
  std::uint64_t skip_;
};

// The state of one pack being written into `Sink`: a base::ByteWriter, a
// StreamSink, a TailSink, or a ByteCounter that learns the body's size and
// its name table.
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

  void write_name(std::uint8_t index) { body_.write_u8(index); }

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
// order. Files of one language mostly share a table: the last one joined
// is passed over at once.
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

  const std::vector<std::string_view>& names() const { return joined_; }

 private:
  std::vector<std::string_view> joined_;
  std::vector<std::string_view> last_joined_;
};

// The files' own name tables of one pack, each kept once. Tables of a
// prior pack's entries are mostly the same few shared ones: found by their
// address first.
class OwnTables {
 public:
  using Table = std::shared_ptr<const std::vector<std::string_view>>;

  // The kept table holding `names`, kept now if none does.
  Table of(const std::vector<std::string_view>& names) {
    std::vector<Table>& alike = by_names_[names_hash(names)];
    for (const Table& table : alike) {
      if (same_table(*table, names)) return table;
    }
    return alike.emplace_back(std::make_shared<const std::vector<std::string_view>>(names));
  }
  // `table` kept as it is unless one holding the same names is.
  Table of(const Table& table) {
    const auto [at, fresh] = by_address_.try_emplace(table.get());
    if (fresh) {
      std::vector<Table>& alike = by_names_[names_hash(*table)];
      for (const Table& kept : alike) {
        if (same_table(*kept, *table)) at->second = kept;
      }
      if (at->second == nullptr) at->second = alike.emplace_back(table);
    }
    return at->second;
  }

 private:
  // Of the texts' addresses: every name is a static text.
  static std::size_t names_hash(const std::vector<std::string_view>& names) {
    std::size_t hash = names.size();
    for (std::string_view text : names) {
      hash = hash * 0x100000001b3ULL ^ reinterpret_cast<std::uintptr_t>(text.data());
    }
    return hash;
  }

  std::unordered_map<std::size_t, std::vector<Table>> by_names_;
  std::unordered_map<const std::vector<std::string_view>*, Table> by_address_;
};

// Whether a record of `own` names, written with the indices of `before`,
// has the same bytes under `now`: each of its names stands at the same
// place in both.
bool same_indices(const std::vector<std::string_view>& own,
                  const std::vector<std::string_view>& before,
                  const std::vector<std::string_view>& now) {
  const auto place = [](const std::vector<std::string_view>& table, std::string_view text) {
    return std::find(table.begin(), table.end(), text) - table.begin();
  };
  return std::ranges::all_of(
      own, [&](std::string_view text) { return place(before, text) == place(now, text); });
}

// Copies are read and handed on in pieces of this size.
constexpr std::uint64_t kCopiedPiece = std::uint64_t{1} << 20;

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
  WrittenPack written;
  return write_state_pack_to(state, nullptr, written, sink);
}

// Two passes, as stream_pack: the first checks every key and every file
// the prior pack lacks (learning its names), and joins the names; the
// second writes the header, then each entry, copied in runs where the prior
// pack holds it with the same bytes, else encoded.
base::Status write_state_pack_to(const WorkstreamState& state, PriorPack* prior,
                                 WrittenPack& written, const base::ByteSink& sink) {
  PackWriter<ByteCounter> keys;
  NORLE_TRY(keys.write_count(state.files.size()));
  OwnTables tables;
  JoinedNames names;
  // Per entry in key order: its names, and its place in the prior pack.
  std::vector<PackEntry> entries;
  std::vector<const PackEntry*> in_prior;
  entries.reserve(state.files.size());
  in_prior.reserve(state.files.size());
  for (const auto& [key, file] : state.files) {
    NORLE_TRY(keys.write_str(key));
    const PackEntry* found = prior == nullptr ? nullptr : prior->find(key, file);
    OwnTables::Table own;
    if (found != nullptr) {
      own = tables.of(found->names);
    } else {
      PackWriter<ByteCounter> counted;
      NORLE_TRY(counted.write_file_state(*file));
      own = tables.of(counted.names());
    }
    names.join(*own);
    entries.push_back({0, 0, std::move(own)});
    in_prior.push_back(found);
  }
  // Entries whose names moved in the table are encoded; the entries of one
  // own table all move or all stay.
  if (prior != nullptr && !same_table(prior->names(), names.names())) {
    std::map<const std::vector<std::string_view>*, bool> stays;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (in_prior[i] == nullptr) continue;
      const std::vector<std::string_view>& own = *entries[i].names;
      const auto [at, fresh] = stays.try_emplace(&own, false);
      if (fresh) at->second = same_indices(own, prior->names(), names.names());
      if (!at->second) in_prior[i] = nullptr;
    }
  }

  PackWriter<StreamSink> writer(StreamSink(sink), names.names());
  StreamSink& out = writer.body();
  writer.write_header(pf::kStateKind);
  writer.write_hash(state.id);
  NORLE_TRY(writer.write_count(state.files.size()));
  const auto encode = [&](std::size_t i, const std::string& key, const FileState& file) {
    entries[i].at = out.offset();
    // Checked by the first pass, or when the prior pack was written.
    (void)writer.write_str(key);
    (void)writer.write_file_state(file);
    entries[i].size = out.offset() - entries[i].at;
  };
  // The run of entries to copy: the files of [first, end) in key order,
  // standing together in the prior pack from `from`.
  std::size_t first = 0;
  std::uint64_t from = 0;
  std::uint64_t run = 0;
  std::vector<StateFiles::const_iterator> run_files;
  std::uint64_t copied = 0;
  // Copies the run a piece at a time. When a read fails, the prior pack is
  // not read again: the entry it stopped in is encoded from where the copy
  // ended, and the entries after it whole.
  const auto copy_run = [&] {
    std::uint64_t handed = 0;
    while (handed < run) {
      const std::uint64_t piece = std::min(kCopiedPiece, run - handed);
      const base::Result<std::string_view> bytes = prior->read(from + handed, piece);
      if (!bytes.ok() || bytes->size() != piece) {
        prior = nullptr;
        break;
      }
      out.write_copied(*bytes);
      handed += piece;
    }
    copied += handed;
    std::uint64_t at = out.offset() - handed;
    for (std::size_t i = first; i < first + run_files.size(); ++i) {
      const std::uint64_t size = in_prior[i]->size;
      const auto& [key, file] = *run_files[i - first];
      if (handed >= size) {
        entries[i].at = at;
        entries[i].size = size;
        at += size;
        handed -= size;
      } else if (handed > 0) {
        entries[i].at = at;
        entries[i].size = size;
        PackWriter<TailSink> tail(TailSink(out, handed), names.names());
        (void)tail.write_str(key);
        (void)tail.write_file_state(*file);
        at += size;
        handed = 0;
      } else {
        encode(i, key, *file);
      }
    }
    run = 0;
    run_files.clear();
  };
  std::size_t i = 0;
  for (auto it = state.files.begin(); it != state.files.end(); ++it, ++i) {
    const PackEntry* found = prior == nullptr ? nullptr : in_prior[i];
    if (found != nullptr && !run_files.empty() && from + run != found->at) copy_run();
    if (prior == nullptr || found == nullptr) {
      if (!run_files.empty()) copy_run();
      encode(i, it->first, *it->second);
      continue;
    }
    if (run_files.empty()) {
      first = i;
      from = found->at;
    }
    run += found->size;
    run_files.push_back(it);
  }
  if (!run_files.empty()) copy_run();
  const base::Status finished = out.finish();
  if (finished.ok()) written = WrittenPack{names.names(), std::move(entries), copied};
  return finished;
}

}  // namespace norle::protocol
