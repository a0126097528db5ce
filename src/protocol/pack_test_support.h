// Sample values and a byte builder for the pack tests.
#pragma once

#include <blake3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/state_manifest.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::protocol::pack_test {

// A hash with every byte `fill`.
inline Hash filled_hash(std::uint8_t fill) {
  Hash h;
  h.bytes.fill(fill);
  return h;
}

// Little-endian bytes, built by hand the way the format describes them.
class Bytes {
 public:
  Bytes& u8(std::uint8_t v) {
    out_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(std::uint16_t v) { return le(v, 2); }
  Bytes& u32(std::uint32_t v) { return le(v, 4); }
  Bytes& raw(std::string_view bytes) {
    out_.append(bytes);
    return *this;
  }
  Bytes& str(std::string_view text) {
    return u32(static_cast<std::uint32_t>(text.size())).raw(text);
  }
  Bytes& hash(const Hash& h) {
    return raw({reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size()});
  }
  const std::string& bytes() const { return out_; }

 private:
  Bytes& le(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  std::string out_;
};

// BLAKE3 of the bytes, straight from the C library.
inline std::string blake3_of(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  std::string out(32, '\0');
  blake3_hasher_finalize(&hasher, reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  return out;
}

// The u16 name count and each name.
inline std::string name_table(const std::vector<std::string>& names) {
  Bytes table;
  table.u16(static_cast<std::uint16_t>(names.size()));
  for (const std::string& name : names) table.str(name);
  return table.bytes();
}

// "NLP", the kind, `rest` (name table and body) and a correct checksum.
inline std::string seal_raw(char kind, std::string_view rest) {
  std::string pack = "NLP";
  pack += kind;
  pack += rest;
  pack += blake3_of(pack);
  return pack;
}

inline std::string seal(char kind, const std::vector<std::string>& names, std::string_view body) {
  return seal_raw(kind, name_table(names) + std::string(body));
}

// Replaces the checksum after the bytes before it were changed.
inline std::string reseal(std::string pack) {
  if (pack.size() < 32) return pack;
  pack.resize(pack.size() - 32);
  pack += blake3_of(pack);
  return pack;
}

// A parsed file using every field of the record: an id in the same file and
// one in another, a signature hash, a footer, nesting.
inline FileState rich_file_state(std::string path) {
  Segment child =
      Segment::new_leaf(SegmentKind::Statement, std::nullopt, "  x = 1;\n", std::nullopt);
  Segment method =
      Segment::new_leaf(SegmentKind::Symbol, SymbolId{path, "C::m", SymbolKind::Method},
                        "  void m();\n", filled_hash(7));
  Segment klass =
      Segment::new_container(SegmentKind::Symbol, SymbolId{path, "C", SymbolKind::Class},
                             "class C {\n", {method, child}, "};\n", filled_hash(8));
  Segment moved = Segment::new_leaf(SegmentKind::Symbol,
                                    SymbolId{"other/\xC3\xA9.h", "g", SymbolKind::Function},
                                    "int g();\n", std::nullopt);
  Segment trivia = Segment::new_leaf(SegmentKind::Trivia, std::nullopt, "\n", std::nullopt);
  FileState file;
  file.path = std::move(path);
  file.status = FileStatus::ParsedWithErrors;
  file.segments = {klass, trivia, moved};
  return file;
}

// A valid state with one file of each shape.
inline WorkstreamState sample_state() {
  StateFiles files;
  auto add = [&files](FileState file) {
    std::string key = file.path;
    files.emplace(std::move(key), std::make_shared<const FileState>(std::move(file)));
  };
  add(rich_file_state("src/c.cpp"));
  FileState binary;
  binary.path = "img/logo.png";
  binary.status = FileStatus::Binary;
  binary.blob = filled_hash(0xB1);
  add(binary);
  FileState opaque;
  opaque.path = "README";
  opaque.status = FileStatus::Opaque;
  opaque.segments = {Segment::new_leaf(
      SegmentKind::File, SymbolId{"README", "<file>", SymbolKind::File}, "hi\n", std::nullopt)};
  add(opaque);
  FileState purged;
  purged.path = "secret.txt";
  purged.status = FileStatus::Unparseable;
  purged.withheld = Withheld{filled_hash(0x5E), base::Uuid::new_v4()};
  add(purged);
  return WorkstreamState::from_files(std::move(files));
}

inline ManifestFiles sample_manifest_files() {
  return {{"a", filled_hash(1)}, {"b/c", filled_hash(2)}, {"z\xC3\xA9", filled_hash(3)}};
}

}  // namespace norle::protocol::pack_test
