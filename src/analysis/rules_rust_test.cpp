/*
 * Segments Rust text and compares the exact bytes, qualified paths and signature hashes that come
 * out. Two tests look up segments in the shared Rust source; the last uses a small function of its
 * own to pin how white space is folded before hashing.
 */
#include <gtest/gtest.h>

#include "node_text.h"
#include "norle/protocol/values/content_hash.h"
#include "rules_test_sources.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SegmentKind;

TEST(RustRules, CommentsAndAttributesGoWithTheItemBelow) {
  FileState state = segment_or_failure("src/lib.rs", kRustSource, Language::Rust);
  const Segment* impl = state.find_by_qualified_path("impl Display for Foo");
  ASSERT_NE(impl, nullptr);
  // The text opens with a blank line because the segment before it ends right after its own
  // newline.
  EXPECT_EQ(impl->text, "\n/// Shows Foo.\nimpl Display for Foo {\n");
  EXPECT_EQ(impl->footer, "}\n");
  // The hash starts at `impl`, so editing the doc comment leaves it unchanged.
  EXPECT_EQ(impl->sig_hash, protocol::hash_bytes("impl Display for Foo"));

  const Segment* m = state.find_by_qualified_path("Foo::m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, "    #[inline]\n    pub fn m(&self) {}\n");

  const Segment* s = state.find_by_qualified_path("S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text, "#[derive(Debug)]\nstruct S;\n");
}

TEST(RustRules, ModulesWithoutMembersAreLeaves) {
  FileState state = segment_or_failure("src/lib.rs", kRustSource, Language::Rust);
  for (std::string_view name : {"decl", "empty"}) {
    const Segment* module = state.find_by_qualified_path(name);
    ASSERT_NE(module, nullptr) << name;
    // `mod empty {}` has a body without members, so its braces stay in the text and no footer is
    // split off.
    EXPECT_TRUE(module->children.empty() && module->footer.empty()) << name;
  }
  // Without a body the signature is the whole declaration.
  EXPECT_EQ(state.find_by_qualified_path("decl")->sig_hash, protocol::hash_bytes("mod decl;"));
  EXPECT_EQ(state.find_by_qualified_path("a")->sig_hash, protocol::hash_bytes("mod a"));
}

TEST(RustRules, MultiLineSignaturesHashWithNormalisedWhiteSpace) {
  std::string text = "fn f(\n    a: u8,\n    b: u8,\n) -> u8 { a }\n";
  FileState state = segment_or_failure("f.rs", text, Language::Rust);
  ASSERT_EQ(state.segments.size(), 1u);
  // A newline with its indentation folds to one space, and the space before `{` is dropped.
  EXPECT_EQ(state.segments[0].sig_hash, protocol::hash_bytes("fn f( a: u8, b: u8, ) -> u8"));
  EXPECT_EQ(hash_normalized_whitespace("fn f(\n a:\tu8, b: u8,\n) -> u8 "),
            protocol::hash_bytes("fn f( a: u8, b: u8, ) -> u8"));
}

}  // namespace
}  // namespace norle::analysis
