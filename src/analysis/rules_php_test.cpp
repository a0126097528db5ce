/*
 * Checks that a PHP namespace is not split into members, whether it is written with braces or ends
 * in a semicolon. The braced form uses a small source of its own, the other the shared sample.
 */
#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "rules_test_sources.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;

TEST(PhpRules, NamespacesAreLeavesWithOrWithoutBraces) {
  std::string text = "<?php\nnamespace A {\n    function h() {}\n}\nnamespace {\n    echo 1;\n}\n";
  FileState state = segment_or_failure("a.php", text, Language::Php);
  // A namespace without a name is a statement.
  EXPECT_EQ(outline(state),
            "statement <stmt>\n"
            "namespace A\n"
            "statement <stmt>\n");
  // The function h stays inside the text of the namespace and does not become a child.
  EXPECT_EQ(state.segments.at(1).text, "namespace A {\n    function h() {}\n}\n");
  // The signature is the whole definition with its white space folded to single spaces, so a
  // change inside the braces changes this hash too.
  EXPECT_EQ(state.segments.at(1).sig_hash, protocol::hash_bytes("namespace A { function h() {} }"));

  FileState semicolon = segment_or_failure("b.php", kPhpSource, Language::Php);
  const Segment* models = semicolon.find_by_qualified_path("App\\Models");
  ASSERT_NE(models, nullptr);
  EXPECT_TRUE(models->children.empty());
  EXPECT_EQ(models->text, "namespace App\\Models;\n");
}

}  // namespace
}  // namespace norle::analysis
