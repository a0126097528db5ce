#include "norle/engine/symbol_versions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/engine/tree.h"
#include "states_test_support.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Hash;
using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;
using ::testing::ElementsAre;
using testing::fn_id;
using ::testing::Key;

class SymbolVersionsTest : public testing::StatesTest {};

const std::string kPython =
    "import os\n\nclass C:\n    def m(self):\n        return 1\n\n"
    "def f():\n    pass\n";

TEST_F(SymbolVersionsTest, VersionsAreContentAndBodyHashesAndFileHashForTheWholeFile) {
  const protocol::WorkstreamState s = state({{"a.py", kPython}, {"notes.txt", "hello\n"}});
  const FileState& py = file(s, "a.py");
  const SymbolId c{"a.py", "C", SymbolKind::Class};
  const Segment& klass = *py.find_segment(c);

  const std::optional<SeenVersion> v = symbol_version(&py, c);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->whole, klass.content_hash());
  EXPECT_EQ(v->body, klass.compute_body_hash());
  EXPECT_NE(v->whole, v->body);
  EXPECT_EQ(symbol_version_in_state(s, c), v);

  // The pseudo-symbol of a parsed file: the file hash twice, though the
  // file's map has no entry for it.
  const SeenVersion whole{py.hash(), py.hash()};
  EXPECT_EQ(symbol_version(&py, file_symbol_id("a.py")), whole);
  EXPECT_EQ(symbol_version_in_state(s, file_symbol_id("a.py")), whole);
  EXPECT_FALSE(symbol_versions(py).contains(file_symbol_id("a.py")));

  // Absent: no file, a file the state lacks, an id the file lacks, an id
  // that differs in kind only.
  EXPECT_EQ(symbol_version(nullptr, c), std::nullopt);
  EXPECT_EQ(symbol_version_in_state(s, {"b.py", "C", SymbolKind::Class}), std::nullopt);
  EXPECT_EQ(symbol_version_in_state(s, fn_id("a.py", "g")), std::nullopt);
  EXPECT_EQ(symbol_version_in_state(s, fn_id("a.py", "C")), std::nullopt);
  // The key must match exactly.
  EXPECT_EQ(symbol_version_in_state(s, {"./a.py", "C", SymbolKind::Class}), std::nullopt);
}

TEST_F(SymbolVersionsTest, MapHoldsNamedNonTriviaSymbolsAtEveryDepth) {
  const protocol::WorkstreamState s =
      state({{"a.py", kPython}, {"notes.txt", "hello\n"}, {"lib.rs", "fn a() {}\n// tail\n"}});
  const SymbolVersions py = symbol_versions(file(s, "a.py"));
  std::vector<std::string> labels;
  for (const auto& [id, version] : py) labels.push_back(id.label());
  EXPECT_THAT(labels, ElementsAre("a.py::<import:os>", "a.py::C", "a.py::C.m", "a.py::f"));
  for (const auto& [id, version] : py) {
    EXPECT_EQ(symbol_version(&file(s, "a.py"), id), version) << id.label();
  }

  // A whole-file fallback: the one pseudo-symbol entry, by the file hash.
  const FileState& notes = file(s, "notes.txt");
  EXPECT_THAT(
      symbol_versions(notes),
      ElementsAre(std::pair{file_symbol_id("notes.txt"), SeenVersion{notes.hash(), notes.hash()}}));

  // The trailing trivia has an id but is no version.
  EXPECT_THAT(symbol_versions(file(s, "lib.rs")), ElementsAre(Key(fn_id("lib.rs", "a"))));
}

TEST(SymbolVersionsMapTest, IdMetTwiceKeepsTheShallowerAndTriviaIsLeftOut) {
  const SymbolId dup = fn_id("x.rs", "dup");
  FileState file;
  file.path = "x.rs";
  std::vector<Segment> inner;
  inner.push_back(Segment::new_leaf(SegmentKind::Symbol, dup, "inner", std::nullopt));
  file.segments.push_back(Segment::new_container(SegmentKind::Symbol, fn_id("x.rs", "outer"),
                                                 "outer{", std::move(inner), "}", std::nullopt));
  file.segments.push_back(Segment::new_leaf(SegmentKind::Symbol, dup, "top", std::nullopt));
  file.segments.push_back(
      Segment::new_leaf(SegmentKind::Trivia, fn_id("x.rs", "t1"), "// a", std::nullopt));
  file.segments.push_back(Segment::new_leaf(
      SegmentKind::Symbol, SymbolId{"x.rs", "t2", SymbolKind::Trivia}, "// b", std::nullopt));

  const SymbolVersions versions = symbol_versions(file);
  EXPECT_THAT(versions, ElementsAre(Key(dup), Key(fn_id("x.rs", "outer"))));
  // Pre-order: the child of the first top-level segment comes before the
  // second top-level segment.
  const Hash inner_hash = file.segments[0].children[0].content_hash();
  EXPECT_EQ(versions.at(dup).whole, inner_hash);
  EXPECT_EQ(symbol_version(&file, dup)->whole, inner_hash);
}

TEST(FirstSymbolIdTest, FirstTopLevelPlainName) {
  struct Case {
    const char* path;
    const char* text;
    std::optional<SymbolId> first;
  };
  const Case cases[] = {
      {"a.rs", "fn a() {}\nfn b() {}\n", fn_id("a.rs", "a")},
      // Imports have pseudo names; comments travel with them.
      {"a.rs", "// c\nuse x;\n\nfn a() {}\n", fn_id("a.rs", "a")},
      {"a.rs", "use x;\n// only a comment\n", std::nullopt},
      // A class, never its method.
      {"a.py", "class C:\n    def m(self):\n        pass\n",
       SymbolId{"a.py", "C", SymbolKind::Class}},
      // A file without a segmenter is one whole-file segment.
      {"notes.txt", "hello\n", std::nullopt},
      {"a.rs", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_symbol_id(c.path, c.text), c.first) << c.path << ": " << c.text;
  }
}

}  // namespace
}  // namespace norle::engine
