#include "norle/protocol/wire/pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pack_test_support.h"

namespace norle::protocol {
namespace {

using pack_test::Bytes;
using pack_test::filled_hash;
using pack_test::seal;

// "<ok>" for a read that succeeds, otherwise the PackError's reason; also
// checks the displayed text.
template <typename T>
std::string reason_of(const base::Result<T>& read) {
  if (read.ok()) return "<ok>";
  const PackError* error = read.error().template find<PackError>();
  if (error == nullptr) return "<not a PackError: " + read.error().to_string() + ">";
  EXPECT_EQ(read.error().to_string(), "corrupt pack: " + error->reason());
  return error->reason();
}

std::string read_reason(char kind, std::string_view bytes) {
  switch (kind) {
    case 'F':
      return reason_of(read_file_pack(bytes));
    case 'M':
      return reason_of(read_manifest_pack(bytes));
    default:
      return reason_of(read_state_pack(bytes));
  }
}

// A chain of `levels` nested segments, the innermost a leaf.
Segment nested(std::size_t levels) {
  Segment segment = Segment::new_leaf(SegmentKind::Statement, std::nullopt, "x", std::nullopt);
  for (std::size_t i = 1; i < levels; ++i) {
    segment = Segment::new_container(SegmentKind::Symbol, std::nullopt, "{", {std::move(segment)},
                                     "}", std::nullopt);
  }
  return segment;
}

TEST(PackWriter, FilePackBytes) {
  FileState file;
  file.path = "a.rs";
  Segment body{SegmentKind::Trivia, std::nullopt, "\n", "", filled_hash(3), std::nullopt, {}};
  file.segments.push_back(Segment{SegmentKind::Symbol,
                                  SymbolId{"a.rs", "f", SymbolKind::Function},
                                  "fn f() {",
                                  "}",
                                  filled_hash(1),
                                  filled_hash(2),
                                  {body}});
  file.segments.push_back(Segment{SegmentKind::Statement,
                                  SymbolId{"b.rs", "s", SymbolKind::Statement},
                                  "x;",
                                  "",
                                  filled_hash(4),
                                  std::nullopt,
                                  {}});

  // Names in order of first use; "statement" names a segment kind and a
  // symbol kind with one entry.
  std::string want = "NLPF";
  // clang-format off
  want += Bytes()
              .u16(5)
              .str("parsed").str("symbol").str("function").str("trivia").str("statement")
              // file: path, status #0, no blob or mark, two segments
              .str("a.rs").u8(0).u8(0).u32(2)
              // symbol #1, id in the same file + sig hash + footer
              .u8(1).u8(0b1101).str("f").u8(2).str("fn f() {").str("}")
              .hash(filled_hash(1)).hash(filled_hash(2)).u32(1)
              // its child: trivia #3, no flags
              .u8(3).u8(0).str("\n").hash(filled_hash(3)).u32(0)
              // statement #4, id in another file, symbol kind #4
              .u8(4).u8(0b0011).str("b.rs").str("s").u8(4).str("x;")
              .hash(filled_hash(4)).u32(0)
              .bytes();
  // clang-format on
  want += pack_test::blake3_of(want);

  base::Result<std::string> pack = write_file_pack(file);
  ASSERT_TRUE(pack.ok()) << pack.error().to_string();
  EXPECT_EQ(*pack, want);
  base::Result<FileState> back = read_file_pack(*pack);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, file);
}

TEST(Pack, RoundTripsEachKind) {
  FileState rich = pack_test::rich_file_state("src/c.cpp");
  rich.blob = filled_hash(9);
  rich.withheld = Withheld{filled_hash(10), base::Uuid::new_v4()};
  for (const FileState& file : {rich, FileState{}}) {
    base::Result<FileState> back = read_file_pack(*write_file_pack(file));
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, file);
  }

  const Hash id = filled_hash(0x1D);
  const std::string manifest = *write_manifest_pack(id, pack_test::sample_manifest_files());
  EXPECT_EQ(manifest.substr(4, 2), std::string(2, '\0'));  // no names
  base::Result<StateManifest> manifest_back = read_manifest_pack(manifest);
  ASSERT_TRUE(manifest_back.ok()) << manifest_back.error().to_string();
  EXPECT_EQ(*manifest_back, (StateManifest{id, pack_test::sample_manifest_files()}));

  WorkstreamState state = pack_test::sample_state();
  state.id = filled_hash(0x42);  // stored as it is, not recomputed
  base::Result<WorkstreamState> state_back = read_state_pack(*write_state_pack(state));
  ASSERT_TRUE(state_back.ok()) << state_back.error().to_string();
  EXPECT_EQ(state_back->id, state.id);
  ASSERT_EQ(state_back->files.size(), state.files.size());
  for (const auto& [key, file] : state.files) {
    ASSERT_TRUE(state_back->files.count(key)) << key;
    EXPECT_EQ(*state_back->files.at(key), *file) << key;
  }
}

TEST(PackReader, EveryChangedByteIsRefused) {
  const std::string pack = *write_file_pack(pack_test::rich_file_state("a.cpp"));
  for (std::size_t i = 0; i < pack.size(); ++i) {
    std::string damaged = pack;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    const std::string want = i < 3    ? "not a pack"
                             : i == 3 ? "expected a 'F' pack, found 'G'"
                                      : "checksum mismatch";
    EXPECT_EQ(read_reason('F', damaged), want) << "byte " << i;
  }
}

TEST(PackReader, CraftedFaults) {
  const std::vector<std::string> status_only = {"parsed"};
  const std::vector<std::string> with_segment = {"parsed", "symbol"};
  const std::string no_segments = Bytes().str("a").u8(0).u8(0).u32(0).bytes();
  std::string manifest_damaged = *write_manifest_pack(filled_hash(1), {});
  manifest_damaged.back() ^= 1;
  std::vector<std::string> ten_names(10, "parsed");
  std::string kind_200 = seal('F', {}, "");
  kind_200[3] = static_cast<char>(200);

  struct Case {
    const char* what;
    char read_as;
    std::string bytes;
    std::string reason;
  };
  // clang-format off
  const Case cases[] = {
      {"37 bytes", 'F', seal('F', {}, "").substr(0, 37), "not a pack"},
      {"wrong magic", 'F', "NLQ" + seal('F', {}, "").substr(3), "not a pack"},
      {"empty body", 'F', seal('F', {}, ""), "truncated"},
      {"wrong kind before checksum", 'S', manifest_damaged, "expected a 'S' pack, found 'M'"},
      {"kind above 127", 'F', kind_200, "expected a 'F' pack, found '\xC3\x88'"},
      {"name count without names", 'F', pack_test::seal_raw('F', Bytes().u16(0xFFFF).bytes()),
       "truncated"},
      {"name cut short", 'F', pack_test::seal_raw('F', Bytes().u16(1).u32(9).raw("par").bytes()),
       "truncated"},
      {"no segment count", 'F', seal('F', status_only, Bytes().str("a").u8(0).u8(0).bytes()),
       "truncated"},
      {"huge segment count", 'F',
       seal('F', status_only, Bytes().str("a").u8(0).u8(0).u32(0xFFFFFFFF).bytes()), "truncated"},
      {"huge child count", 'F',
       seal('F', with_segment,
            Bytes().str("a").u8(0).u8(0).u32(1).u8(1).u8(0).str("t").hash(filled_hash(0))
                .u32(0xFFFFFFFF).bytes()),
       "truncated"},
      {"blob cut short", 'F',
       seal('F', status_only, Bytes().str("a").u8(0).u8(1).raw("xy").bytes()),
       "truncated"},
      {"path not utf-8", 'F',
       seal('F', status_only, Bytes().str("\xFF").u8(0).u8(0).u32(0).bytes()),
       "bad utf-8"},
      {"index past the table", 'F', seal('F', ten_names, Bytes().str("a").u8(200).bytes()),
       "unknown name #200"},
      {"segment kind as status", 'F', seal('F', {"file"}, Bytes().str("a").u8(0).bytes()),
       "bad file status"},
      {"file flags 4", 'F', seal('F', status_only, Bytes().str("a").u8(0).u8(4).u32(0).bytes()),
       "bad file flags"},
      {"status as segment kind", 'F',
       seal('F', status_only,
            Bytes().str("a").u8(0).u8(0).u32(1).u8(0).u8(0).str("t").hash(filled_hash(0)).u32(0)
                .bytes()),
       "bad segment kind"},
      {"status as symbol kind", 'F',
       seal('F', with_segment,
            Bytes().str("a").u8(0).u8(0).u32(1).u8(1).u8(1).str("f").u8(0).bytes()),
       "bad symbol kind"},
      {"unknown name used", 'F',
       seal('F', {"parsed", "bogus"},
            Bytes().str("a").u8(0).u8(0).u32(1).u8(1).u8(0).str("t").hash(filled_hash(0)).u32(0)
                .bytes()),
       "bad segment kind"},
      {"unknown name unused", 'F', seal('F', {"bogus", "parsed"},
                                        Bytes().str("a").u8(1).u8(0).u32(0).bytes()),
       "<ok>"},
      {"file trailing bytes", 'F', seal('F', status_only, no_segments + "x"), "trailing bytes"},
      {"manifest count past entries", 'M',
       seal('M', {}, Bytes().hash(filled_hash(1)).u32(2).str("a").hash(filled_hash(2)).bytes()),
       "truncated"},
      {"manifest trailing bytes", 'M',
       seal('M', {}, Bytes().hash(filled_hash(1)).u32(0).u8(0).bytes()),
       "trailing bytes"},
      {"manifest with unused names", 'M',
       seal('M', {"parsed", "bogus"}, Bytes().hash(filled_hash(1)).u32(0).bytes()), "<ok>"},
      {"state entry under another key", 'S',
       seal('S', status_only,
            Bytes().hash(filled_hash(1)).u32(1).str("b").raw(no_segments).bytes()),
       "file 'a' is stored under key 'b'"},
      {"state trailing bytes", 'S',
       seal('S', status_only,
            Bytes().hash(filled_hash(1)).u32(1).str("a").raw(no_segments).u8(0).bytes()),
       "trailing bytes"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(read_reason(c.read_as, c.bytes), c.reason) << c.what;
}

TEST(PackReader, SegmentFlagsBeyondTheIdBit) {
  // Bit 1 counts only with bit 0; bits 4-7 are not looked at.
  const std::vector<std::string> names = {"parsed", "trivia"};
  struct Case {
    std::uint8_t flags;
    std::optional<SymbolId> id;
  };
  const Case cases[] = {{0b0010, std::nullopt}, {0xF0, std::nullopt}};
  for (const Case& c : cases) {
    const std::string file_head = Bytes().str("a").u8(0).u8(0).u32(1).bytes();
    const std::string segment =
        Bytes().u8(1).u8(c.flags).str("t").hash(filled_hash(5)).u32(0).bytes();
    const std::string pack = seal('F', names, file_head + segment);
    base::Result<FileState> file = read_file_pack(pack);
    ASSERT_TRUE(file.ok()) << file.error().to_string();
    ASSERT_EQ(file->segments.size(), 1u);
    EXPECT_EQ(file->segments[0],
              (Segment{SegmentKind::Trivia, c.id, "t", "", filled_hash(5), std::nullopt, {}}));
  }
}

TEST(PackReader, RepeatedKeyKeepsTheLaterEntry) {
  const std::string entries =
      Bytes().str("a").hash(filled_hash(2)).str("a").hash(filled_hash(3)).bytes();
  const std::string manifest =
      seal('M', {}, Bytes().hash(filled_hash(1)).u32(2).raw(entries).bytes());
  base::Result<StateManifest> read = read_manifest_pack(manifest);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(read->files, (ManifestFiles{{"a", filled_hash(3)}}));

  const std::string first = Bytes().str("a").u8(0).u8(0).u32(0).bytes();
  const std::string later = Bytes().str("a").u8(0).u8(1).hash(filled_hash(4)).u32(0).bytes();
  const std::string state =
      seal('S', {"parsed"},
           Bytes().hash(filled_hash(1)).u32(2).str("a").raw(first).str("a").raw(later).bytes());
  base::Result<WorkstreamState> read_state = read_state_pack(state);
  ASSERT_TRUE(read_state.ok()) << read_state.error().to_string();
  ASSERT_EQ(read_state->files.size(), 1u);
  EXPECT_EQ(read_state->files.at("a")->blob, filled_hash(4));
}

TEST(Pack, NestingDepthLimitIsTheSameForWriterAndReader) {
  // Depths 0 to 512 are stored and read back.
  FileState deepest;
  deepest.path = "deep.rs";
  deepest.segments.push_back(nested(kMaxPackSegmentDepth + 1));
  base::Result<std::string> pack = write_file_pack(deepest);
  ASSERT_TRUE(pack.ok()) << pack.error().to_string();
  base::Result<FileState> back = read_file_pack(*pack);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, deepest);

  // One level more is refused by the writer, alone or inside a state...
  FileState too_deep = deepest;
  too_deep.segments[0] = nested(kMaxPackSegmentDepth + 2);
  const std::string message = "'deep.rs' nests segments deeper than 512 levels";
  base::Result<std::string> refused = write_file_pack(too_deep);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), message);
  base::Result<std::string> refused_state = write_state_pack(
      WorkstreamState::from_files({{"deep.rs", std::make_shared<const FileState>(too_deep)}}));
  ASSERT_FALSE(refused_state.ok());
  EXPECT_EQ(refused_state.error().to_string(), message);

  // ...and by the reader, when crafted by hand.
  Bytes body;
  body.str("deep.rs").u8(0).u8(0).u32(1);
  for (std::size_t depth = 0; depth <= kMaxPackSegmentDepth + 1; ++depth) {
    body.u8(1).u8(0).str("").hash(filled_hash(0)).u32(depth <= kMaxPackSegmentDepth ? 1 : 0);
  }
  EXPECT_EQ(read_reason('F', seal('F', {"parsed", "symbol"}, body.bytes())),
            "segments nested too deeply");
}

// Pieces handed to a sink, and a sink that refuses the piece after `limit`.
struct CollectedPack {
  std::vector<std::string> pieces;
  std::size_t limit = SIZE_MAX;

  base::ByteSink sink() {
    return [this](std::string_view piece) -> base::Status {
      if (pieces.size() == limit) return base::Error("sink full");
      pieces.emplace_back(piece);
      return base::ok_status();
    };
  }
  std::string joined() const {
    std::string out;
    for (const std::string& piece : pieces) out += piece;
    return out;
  }
};

// Streamed, a pack has the bytes of the whole one, whether its texts are
// small, one text larger than a piece, or many that add up to more.
TEST(PackWriter, StreamedPacksAreTheWholePacks) {
  FileState large;
  large.path = "big.py";
  large.segments.push_back(Segment::new_leaf(SegmentKind::Statement, std::nullopt,
                                             std::string(3 << 20, 'x'), std::nullopt));
  FileState many = pack_test::rich_file_state("many.cpp");
  for (int i = 0; i < 20000; ++i) {
    many.segments.push_back(Segment::new_leaf(SegmentKind::Statement, std::nullopt,
                                              "line " + std::to_string(i) + " of many\n",
                                              filled_hash(static_cast<std::uint8_t>(i))));
  }
  for (const FileState& file :
       {FileState{}, pack_test::rich_file_state("src/c.cpp"), large, many}) {
    SCOPED_TRACE(file.path);
    CollectedPack streamed;
    ASSERT_TRUE(write_file_pack_to(file, streamed.sink()).ok());
    EXPECT_EQ(streamed.joined(), *write_file_pack(file));
  }
  WorkstreamState state = pack_test::sample_state();
  state.files.emplace("big.py", std::make_shared<const FileState>(large));
  state.id = filled_hash(0x42);
  CollectedPack streamed;
  ASSERT_TRUE(write_state_pack_to(state, streamed.sink()).ok());
  EXPECT_GT(streamed.pieces.size(), 2u);
  EXPECT_EQ(streamed.joined(), *write_state_pack(state));

  // The sink's first refusal ends the pack; a text that cannot be packed
  // fails it as the whole pack's writer does.
  CollectedPack full;
  full.limit = 1;
  const base::Status refused = write_state_pack_to(state, full.sink());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "sink full");
  EXPECT_EQ(full.pieces.size(), 1u);
  FileState bad;
  bad.path = "a\xFF";
  CollectedPack unused;
  const base::Status unpackable = write_file_pack_to(bad, unused.sink());
  ASSERT_FALSE(unpackable.ok());
  EXPECT_EQ(unpackable.error().to_string(), "a text that is not UTF-8 cannot be packed");
  EXPECT_TRUE(unused.pieces.empty());
}

// The last pack written, in memory, as a prior pack: its entries found by
// file state and key. Reads fail from the `fail_at`-th on (counting from
// 1; 0 for never).
class TestPrior final : public PriorPack {
 public:
  // Keeps the pack of `state` just written, as `written` tells.
  void keep(const WorkstreamState& state, std::string pack, WrittenPack written) {
    pack_ = std::move(pack);
    names_ = std::move(written.names);
    entries_.clear();
    auto place = written.entries.begin();
    for (const auto& [key, file] : state.files) entries_[{file.get(), key}] = *place++;
  }

  const std::vector<std::string_view>& names() const override { return names_; }
  const PackEntry* find(std::string_view key,
                        const std::shared_ptr<const FileState>& file) const override {
    const auto it = entries_.find({file.get(), std::string(key)});
    return it == entries_.end() ? nullptr : &it->second;
  }
  base::Result<std::string_view> read(std::uint64_t at, std::uint64_t size) override {
    if (++reads == fail_at) failing = true;
    if (failing) return base::Error("cannot read");
    return std::string_view(pack_).substr(at, size);
  }

  int fail_at = 0;
  int reads = 0;
  bool failing = false;

 private:
  std::string pack_;
  std::vector<std::string_view> names_;
  std::map<std::pair<const FileState*, std::string>, PackEntry> entries_;
};

// A file of one symbol of `kind` (a name of its own for some kinds) and a
// trivia line.
std::shared_ptr<const FileState> file_with(const std::string& path, SymbolKind kind,
                                           const std::string& body) {
  FileState file;
  file.path = path;
  file.segments.push_back(Segment::new_leaf(SegmentKind::Symbol, SymbolId{path, "s", kind},
                                            "def s():\n    " + body + "\n", std::nullopt));
  file.segments.push_back(Segment::new_leaf(SegmentKind::Trivia, std::nullopt, "\n", std::nullopt));
  return std::make_shared<const FileState>(std::move(file));
}

// Copied from an earlier pack, a state pack has the bytes of the one
// encoded whole, while the name table around the copied entries changes:
// one file changed, a file that brings a name ahead of the others, one
// whose name is the first of another's, the only user of a name gone, a
// file state under a second key. The files' texts are short and long, one
// over a piece of the stream; one file has a record of more than a copied
// run; one file is too large to be copied. The prior pack reads well,
// fails from its first read, or fails midway: what it cannot read is
// encoded.
TEST(PackWriter, PacksCopiedFromAPriorPackAreTheWholePacks) {
  StateFiles files;
  for (int i = 0; i < 6; ++i) {
    const std::string key = "m/" + std::to_string(i) + ".py";
    files.emplace(key, file_with(key, i % 2 == 0 ? SymbolKind::Function : SymbolKind::Class,
                                 "return " + std::to_string(i) + "  # " +
                                     std::string(static_cast<std::size_t>(i) * 10, '-')));
  }
  const std::string long_path = "m/" + std::string(70, 'p') + ".py";
  files.emplace(long_path, file_with(long_path, SymbolKind::Method, std::string(2 << 20, 'l')));
  const std::string huge_path = "m/huge.py";
  files.emplace(huge_path, file_with(huge_path, SymbolKind::Method, std::string(5 << 20, 'h')));
  FileState many;
  many.path = "m/many.txt";
  many.status = FileStatus::Opaque;
  for (int i = 0; i < 40'000; ++i) {
    many.segments.push_back(
        Segment::new_leaf(SegmentKind::Trivia, std::nullopt, "\n", std::nullopt));
  }
  many.segments.push_back(
      Segment::new_leaf(SegmentKind::Statement, std::nullopt, std::string(100, 's'), std::nullopt));
  const std::string many_key = many.path;
  files.emplace(many_key, std::make_shared<const FileState>(std::move(many)));
  files.emplace("m/rich.cpp",
                std::make_shared<const FileState>(pack_test::rich_file_state("m/rich.cpp")));
  std::vector<std::pair<std::string, StateFiles>> states{{"base", files}};
  auto next = [&states](std::string what, auto change) {
    StateFiles changed = states.back().second;
    change(changed);
    states.emplace_back(std::move(what), std::move(changed));
  };
  next("one file changed",
       [](StateFiles& f) { f["m/3.py"] = file_with("m/3.py", SymbolKind::Class, "return 33"); });
  next("a name ahead of the others",
       [](StateFiles& f) { f["a/first.py"] = file_with("a/first.py", SymbolKind::Macro, "pass"); });
  next("the names of a later file first", [](StateFiles& f) {
    FileState file = *file_with("a/0.py", SymbolKind::Class, "pass");
    std::swap(file.segments[0], file.segments[1]);
    f["a/0.py"] = std::make_shared<const FileState>(std::move(file));
  });
  next("the first use of a name gone", [](StateFiles& f) { f.erase("a/first.py"); });
  next("the only use of a name gone", [](StateFiles& f) { f.erase("m/rich.cpp"); });
  next("a file state under a second key", [](StateFiles& f) { f["m/4b.py"] = f.at("m/4.py"); });

  for (const int fail_at : {0, 1, 3}) {
    SCOPED_TRACE(fail_at);
    TestPrior prior;
    bool first = true;
    for (const auto& [what, state_files] : states) {
      SCOPED_TRACE(what);
      const WorkstreamState state = WorkstreamState::from_files(state_files);
      prior.reads = 0;
      prior.failing = false;
      prior.fail_at = fail_at;
      CollectedPack streamed;
      WrittenPack written;
      ASSERT_TRUE(
          write_state_pack_to(state, first ? nullptr : &prior, written, streamed.sink()).ok());
      const std::string pack = streamed.joined();
      // Not EXPECT_EQ: its diff of packs of megabytes would not end.
      EXPECT_TRUE(pack == *write_state_pack(state));
      ASSERT_EQ(written.entries.size(), state.files.size());
      // Where the table keeps its names in place, all but the header and
      // the changed files are copied: the whole run, its first megabytes,
      // nothing. Names moved at the front leave nothing to copy.
      if (!first) {
        const bool kept = what == "one file changed" || what == "the only use of a name gone" ||
                          what == "a file state under a second key";
        EXPECT_LT(written.copied_bytes, pack.size());
        if (kept && fail_at == 0) {
          EXPECT_GT(written.copied_bytes, pack.size() * 99 / 100);
        } else if (kept && fail_at == 3) {
          EXPECT_GE(written.copied_bytes, std::size_t{1} << 20);
        } else {
          EXPECT_LT(written.copied_bytes, 1000u);
        }
      }
      // Each entry stands where it says: its key, then its record, as long
      // as the file's own pack less its header, its own names (the entry's)
      // and its checksum.
      auto place = written.entries.begin();
      for (const auto& [key, file] : state.files) {
        EXPECT_EQ(pack.substr(place->at + 4, key.size()), key);
        std::size_t names = 0;
        for (std::string_view text : *place->names) names += 4 + text.size();
        EXPECT_EQ(place->size, 4 + key.size() + write_file_pack(*file)->size() - 38 - names);
        ++place;
      }
      prior.keep(state, pack, std::move(written));
      first = false;
    }
  }
}

// A file that cannot be packed fails the pack as the whole pack's writer
// does, before anything reaches the sink, whether the entries before it
// could be copied or not.
TEST(PackWriter, PacksFromAPriorPackRefuseWhatCannotBePacked) {
  WorkstreamState state = pack_test::sample_state();
  CollectedPack first;
  WrittenPack written;
  ASSERT_TRUE(write_state_pack_to(state, nullptr, written, first.sink()).ok());
  TestPrior prior;
  prior.keep(state, first.joined(), std::move(written));
  FileState bad = pack_test::rich_file_state("z.cpp");
  bad.segments[1].text = "\xFF";
  state.files.emplace("z.cpp", std::make_shared<const FileState>(bad));
  CollectedPack refused;
  WrittenPack unused;
  const base::Status status = write_state_pack_to(state, &prior, unused, refused.sink());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().to_string(), write_state_pack(state).error().to_string());
  EXPECT_TRUE(refused.pieces.empty());
  EXPECT_EQ(prior.reads, 0);
}

// The reader refuses every text that is not UTF-8, so the writer does too:
// in each place a text stands.
TEST(PackWriter, RefusesTextThatIsNotUtf8) {
  const std::string bad = "a\xFF";
  auto with_id_file = [](std::string file) {
    return SymbolId{std::move(file), "f", SymbolKind::Function};
  };
  auto leaf = [](std::optional<SymbolId> id, std::string text) {
    return Segment::new_leaf(SegmentKind::Symbol, std::move(id), std::move(text), std::nullopt);
  };
  std::vector<FileState> files(5);
  for (FileState& file : files) file.path = "a.rs";
  files[0].path = bad;
  files[1].segments.push_back(leaf(std::nullopt, bad));
  files[2].segments.push_back(leaf(SymbolId{"a.rs", bad, SymbolKind::Function}, "x"));
  files[3].segments.push_back(leaf(with_id_file(bad), "x"));
  files[4].segments.push_back(Segment::new_container(SegmentKind::Symbol, std::nullopt, "{",
                                                     {leaf(std::nullopt, "x")}, bad, std::nullopt));
  for (const FileState& file : files) {
    base::Result<std::string> pack = write_file_pack(file);
    ASSERT_FALSE(pack.ok());
    EXPECT_EQ(pack.error().to_string(), "a text that is not UTF-8 cannot be packed");
  }
  EXPECT_FALSE(write_manifest_pack(filled_hash(1), {{bad, filled_hash(2)}}).ok());
}

}  // namespace
}  // namespace norle::protocol
