/*
 * Fixes which bytes go into a shape hash, what an anchor copies from a segment, and which paths
 * count as decision files. The first shape test compares shapes with each other; the second
 * compares them with hash_bytes of a literal, so it fails as soon as the normalised text changes.
 */
#include "norle/protocol/records/decision_anchor.h"

#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/shape_hash.h"

namespace norle::protocol {
namespace {

Segment function(std::string name, std::string text) {
  return Segment::new_leaf(SegmentKind::Symbol,
                           SymbolId{"a.rs", std::move(name), SymbolKind::Function}, std::move(text),
                           std::nullopt);
}

TEST(ShapeHashTest, RenamingTheSymbolKeepsTheShape) {
  // The second text differs in its name, in the recursive call and in its leading blank lines, yet
  // must give this same hash.
  const Hash old_shape =
      shape_hash(function("count", "fn count(n: u32) -> u32 { count(n - 1) }\n"));
  EXPECT_EQ(shape_hash(function("total", "\n\nfn total(n: u32) -> u32 { total(n - 1) }\n")),
            old_shape);
  // A name that merely contains the leaf name stays; so does one touching
  // a non-ASCII letter or '$'.
  for (std::string_view body : {"counter(n - 1)", "countÅ(n - 1)", "$count(n - 1)"}) {
    EXPECT_NE(
        shape_hash(function("total", "fn total(n: u32) -> u32 { " + std::string(body) + " }\n")),
        old_shape)
        << body;
  }
  EXPECT_NE(shape_hash(function("count", "fn count(n: u64) -> u32 { count(n - 1) }\n")), old_shape);
}

TEST(ShapeHashTest, ExactBytesHashed) {
  // The leaf name of A::go#0123abcd is go, without the scope and the # suffix. Its whole-word uses
  // become the byte 0x01, so go_on is kept.
  EXPECT_EQ(shape_hash(function("A::go#0123abcd", "go(go_on, go)")),
            hash_bytes(std::string_view("\x01(go_on, \x01)")));
  const Segment anonymous = Segment::new_leaf(SegmentKind::Statement, std::nullopt, "x = 1\n", {});
  EXPECT_EQ(shape_hash(anonymous), hash_bytes(std::string_view("x = 1")));
  // A container: header and footer, children left out.
  const Segment container = Segment::new_container(
      SegmentKind::Symbol, SymbolId{"a.py", "K", SymbolKind::Class}, "class K:\n",
      {function("m", "  def m(self): K()\n")}, "# end K\n", std::nullopt);
  // The explicit length 16 is needed because a zero byte separates header and footer: built from
  // the pointer alone, the view would stop after 8 bytes.
  EXPECT_EQ(shape_hash(container), hash_bytes(std::string_view("class \x01:\0# end \x01", 16)));
}

TEST(AnchorTest, FromSegment) {
  EXPECT_FALSE(
      Anchor::from_segment(Segment::new_leaf(SegmentKind::Trivia, std::nullopt, "\n", {})));
  Segment segment = function("run", "fn run() {}");
  segment.sig_hash = hash_bytes(std::string_view("fn run()"));
  const std::optional<Anchor> anchor = Anchor::from_segment(segment);
  ASSERT_TRUE(anchor);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(*anchor, (Anchor{"a.rs", "run", SymbolKind::Function, segment.body_hash.to_hex(),
                             segment.sig_hash->to_hex(), shape_hash(segment).to_hex()}));
  EXPECT_EQ(anchor->label(), "a.rs::run");
  segment.sig_hash.reset();
  EXPECT_FALSE(Anchor::from_segment(segment)->sig_hash);
}

TEST(IsDecisionPathTest, OnlyTomlFilesInTheDecisionsFolder) {
  // The folder must start the path and be followed by a slash, so decisionsD.toml fails, while a
  // deeper folder passes.
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {".norle/decisions/D-1a2b.toml", true},
      {".norle/decisions/sub/D-1a2b.toml", true},
      {".norle/decisions/D-1a2b.json", false},
      {"pkg/.norle/decisions/D-1a2b.toml", false},
      {".norle/decisions.toml", false},
      {".norle/decisionsD.toml", false},
      {"", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_decision_path(path), expected) << path;
}

}  // namespace
}  // namespace norle::protocol
