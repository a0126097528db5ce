/*
 * Checks what a file state derives from its contents: its hash, its rendered text and the lookups
 * over its segment tree. The helpers build small states on one fixed path, so a test changes just
 * the part it is about. The hash cases compare with digests fixed in advance, which makes a change
 * in the hashed layout visible. A withheld mark takes over both the hash and the rendered text,
 * even while segments are still present.
 */
#include "norle/protocol/states/file_state.h"

#include <gtest/gtest.h>

namespace norle::protocol {
namespace {

// Takes the parsed result without a check, so the argument has to be a well-formed hash of 64 hex
// digits.
Hash hash_hex(std::string_view text) { return *Hash::from_hex(text); }

// The same UUID is spelled out in the placeholder text of the render test, so the two have to
// change together.
const base::Uuid kPurge = *base::Uuid::parse("0b5e3c1a-7d2f-4e8a-9c61-2f4b8d0e6a13");

// Uses the path that file() also sets, so ids and states agree on the file.
SymbolId id(std::string path, SymbolKind kind) {
  return SymbolId{"src/a.rs", std::move(path), kind};
}

// The two segments whose digests the segment tests pin down.
std::vector<Segment> two_segments() {
  Segment function = Segment::new_leaf(SegmentKind::Symbol, id("f", SymbolKind::Function),
                                       "fn f() {}\n", std::nullopt);
  Segment statement =
      Segment::new_leaf(SegmentKind::Statement, std::nullopt, "  x = 1;\n", std::nullopt);
  // The statement sits between the container's opening text and its footer, which gives render an
  // order to keep.
  Segment container = Segment::new_container(SegmentKind::Symbol, id("A", SymbolKind::Class),
                                             "class A {\n", {statement}, "}\n", std::nullopt);
  return {function, container};
}

// Leaves blob and withheld unset; a test that needs them assigns them afterwards.
FileState file(std::vector<Segment> segments, FileStatus status = FileStatus::Parsed) {
  FileState state;
  state.path = "src/a.rs";
  state.status = status;
  state.segments = std::move(segments);
  return state;
}

TEST(FileHash, MatchesIndependentDigests) {
  // Digests from b3sum over the framed bytes written out by hand.
  const Hash blob = hash_hex("601367ba9b5d8b1fc9183a75ccfada72aa4bcbefa6a52f08ffd40cee8a31b08d");
  const Hash mark = hash_hex("00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff");

  FileState with_blob = file({}, FileStatus::Binary);
  with_blob.blob = blob;
  // Carries segments and a blob besides the mark, so the expected value shows that the mark wins
  // over both.
  FileState withheld = file(two_segments());
  withheld.blob = blob;
  withheld.withheld = Withheld{mark, kPurge};

  struct Case {
    const char* name;
    FileState state;
    Hash expected;
  };
  // The number in the layout counts top-level segments: 2 for f and A, with the statement inside A
  // not counted on its own. A blob goes ahead of that count.
  const Case cases[] = {
      // "norle/file/v1" 2 <segment hash of f> <segment hash of A>
      {"segments", file(two_segments()),
       hash_hex("7b218e1da932c2e5624f93f7da0460ccc7d6fc2086a5c4c8df269a61e49eea87")},
      // "norle/file/v1" "blob" <blob> 0
      {"blob, no segments", with_blob,
       hash_hex("a1983dac82fd27ef45fc04564cb39ac56e8448c29a26b8d849d710d060f79fc4")},
      // "norle/file/v1" 0
      {"empty", file({}),
       hash_hex("1fb54b72d2686f32e602df68e7831d854fcd74eaa7a26c0e216745adce9554ac")},
      // The mark's hash, whatever else the record holds.
      {"withheld", withheld, mark},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.state.hash(), c.expected) << c.name;
  }
}

// Both path and status differ between the two states, so a move or another parse status alone
// leaves the hash as it was.
TEST(FileHash, PathAndStatusAreNotHashed) {
  FileState a = file(two_segments());
  FileState b = file(two_segments(), FileStatus::ParsedWithErrors);
  b.path = "lib/other.rs";
  EXPECT_EQ(a.hash(), b.hash());
}

TEST(FileRender, TextOrPurgePlaceholder) {
  FileState state = file(two_segments());
  EXPECT_EQ(state.render(), "fn f() {}\nclass A {\n  x = 1;\n}\n");
  EXPECT_EQ(file({}).render(), "");
  EXPECT_FALSE(state.is_purge_placeholder(state.render()));
  // The right placeholder text is not enough while the state itself carries no mark.
  EXPECT_FALSE(state.is_purge_placeholder(purge_placeholder(kPurge)));

  // The segments stay in place; setting the mark is what switches render to the placeholder.
  state.withheld = Withheld{Hash{}, kPurge};
  const std::string placeholder =
      "[norle] The content of this file was removed by a lawful purge "
      "(0b5e3c1a-7d2f-4e8a-9c61-2f4b8d0e6a13).\n";
  EXPECT_EQ(state.render(), placeholder);
  EXPECT_TRUE(state.is_purge_placeholder(placeholder));
  // Dropping the final newline is enough to break the match, so callers have to pass the rendered
  // text whole.
  EXPECT_FALSE(state.is_purge_placeholder(placeholder.substr(0, placeholder.size() - 1)));
}

TEST(FileSegments, FlattenAndFind) {
  // g{ C{ h } }, a trivia line, then a const with the class's path.
  Segment h = Segment::new_leaf(SegmentKind::Symbol, id("g::C::h", SymbolKind::Function), "h",
                                std::nullopt);
  Segment c = Segment::new_container(SegmentKind::Symbol, id("g::C", SymbolKind::Class), "C{", {h},
                                     "}", std::nullopt);
  Segment g = Segment::new_container(SegmentKind::Symbol, id("g", SymbolKind::Function), "g{", {c},
                                     "}", std::nullopt);
  Segment trivia = Segment::new_leaf(SegmentKind::Trivia, std::nullopt, "\n", std::nullopt);
  Segment const_c =
      Segment::new_leaf(SegmentKind::Symbol, id("g::C", SymbolKind::Const), "K", std::nullopt);
  // The path g::C occurs twice with different kinds, which is what separates the lookup by id from
  // the lookup by path.
  FileState state = file({g, trivia, const_c});

  // Joins each segment's own text, without footers, so the string shows the walk: a parent, then
  // its children, then the next sibling.
  std::string order;
  for (const Segment* s : state.flatten_segments()) order += s->text + "|";
  EXPECT_EQ(order, "g{|C{|h|\n|K|");

  // By full id: the nested class, not the top-level const of the same path.
  const Segment* found = state.find_segment(id("g::C", SymbolKind::Const));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text, "K");
  found = state.find_segment(id("g::C", SymbolKind::Class));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text, "C{");
  // The file is part of the identity, so an equal path and kind in another file finds nothing.
  EXPECT_EQ(state.find_segment(SymbolId{"other.rs", "g::C", SymbolKind::Class}), nullptr);

  // By qualified path: the first in pre-order, whatever its kind.
  found = state.find_by_qualified_path("g::C");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text, "C{");
  EXPECT_EQ(state.find_by_qualified_path("g::C::h")->text, "h");
  EXPECT_EQ(state.find_by_qualified_path("missing"), nullptr);
}

}  // namespace
}  // namespace norle::protocol
