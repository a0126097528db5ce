#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "rules_test_sources.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;

TEST(CssRules, RulesAreLeavesWhoseSignaturesStopAtTheirBlocks) {
  FileState state = segment_or_failure("site.css", kCssSource, Language::Css);
  // Every rule is a leaf; its signature stops at its block.
  const Segment* media = state.find_by_qualified_path("@media (max-width: 10px)");
  ASSERT_NE(media, nullptr);
  EXPECT_TRUE(media->children.empty());
  EXPECT_EQ(media->sig_hash, protocol::hash_bytes("@media (max-width: 10px)"));
  EXPECT_EQ(state.find_by_qualified_path("a , b")->sig_hash, protocol::hash_bytes("a , b"));
}

TEST(CssRules, ScssSignatureOfARuleWithoutABlockIsTheWholeRule) {
  FileState state = segment_or_failure("site.scss", kScssSource, Language::Scss);
  // Without a block the signature is the whole rule.
  EXPECT_EQ(state.find_by_qualified_path("@keyframes spin")->sig_hash,
            protocol::hash_bytes("@keyframes spin {}"));
}

}  // namespace
}  // namespace norle::analysis
