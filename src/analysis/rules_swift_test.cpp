/*
 * Checks that a Swift extension is split at its braces into head, member and footer, and that
 * signature hashes stop before the body.
 */
#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "rules_test_sources.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;

TEST(SwiftRules, ExtensionCutsAtItsBraces) {
  FileState state = segment_or_failure("Sources/Foo.swift", kSwiftSource, Language::Swift);
  const Segment* foo = state.find_by_qualified_path("Foo");
  ASSERT_NE(foo, nullptr);
  // The blank line after the imports belongs to the extension that follows it.
  EXPECT_EQ(foo->text, "\nextension Foo {\n");
  EXPECT_EQ(foo->sig_hash, protocol::hash_bytes("extension Foo"));
  EXPECT_EQ(foo->children.at(0).text, "    func f() {}\n");
  EXPECT_EQ(foo->footer, "}\n");
  EXPECT_EQ(state.find_by_qualified_path("C.init")->sig_hash, protocol::hash_bytes("init()"));
}

}  // namespace
}  // namespace norle::analysis
