/*
 * Checks how a Java class is split into head, members and footer, and that an enum is kept whole.
 * Both cases come from one segmented source and are looked up by qualified path.
 */
#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "rules_test_sources.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;

TEST(JavaRules, ClassesCutAtTheirBraces) {
  FileState state = segment_or_failure("src/A.java", kJavaSource, Language::Java);
  const Segment* a = state.find_by_qualified_path("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text, "/** A. */\npublic class A<T> extends B {\n");
  // The doc comment belongs to the text but not to the signature, so editing it leaves this hash
  // unchanged.
  EXPECT_EQ(a->sig_hash, protocol::hash_bytes("public class A<T> extends B"));
  EXPECT_EQ(a->children.at(0).text, "    int a, b;\n");
  EXPECT_EQ(a->footer, "}\n");
  // An enum is a leaf whose signature stops at its body.
  const Segment* e = state.find_by_qualified_path("A.E");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->children.empty());
  EXPECT_EQ(e->sig_hash, protocol::hash_bytes("enum E"));
}

}  // namespace
}  // namespace norle::analysis
