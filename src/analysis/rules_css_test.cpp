#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;

constexpr std::string_view kCss = R"(@charset "utf-8";
@import url("x.css") screen;
:root { --c: red; }
a , b { color: red; }
@media (max-width: 10px) {
  a { x: y }
}
@supports (display: grid) { b {} }
@keyframes spin { from { a: b } }
@font-face { font-family: X; }
@scope (.a) { b {} }
@layer base;
)";

TEST(CssRules, NamesRulesAndAtRules) {
  FileState state = segment_or_failure("site.css", kCss, Language::Css);
  EXPECT_EQ(outline(state),
            "statement <stmt>\n"
            "import <import:url(\"x.css\") screen>\n"
            "selector :root\n"
            "selector a , b\n"
            "at_rule @media (max-width: 10px)\n"
            "at_rule @supports (display: grid)\n"
            "at_rule @keyframes spin\n"
            "at_rule @font-face\n"
            "at_rule @scope (.a)\n"
            "at_rule @layer base\n");
  EXPECT_EQ(state.status, FileStatus::Parsed);
  EXPECT_EQ(state.render(), kCss);
  // Every rule is a leaf; its signature stops at its block.
  const Segment* media = state.find_by_qualified_path("@media (max-width: 10px)");
  ASSERT_NE(media, nullptr);
  EXPECT_TRUE(media->children.empty());
  EXPECT_EQ(media->sig_hash, protocol::hash_bytes("@media (max-width: 10px)"));
  EXPECT_EQ(state.find_by_qualified_path("a , b")->sig_hash, protocol::hash_bytes("a , b"));
}

constexpr std::string_view kScss = R"(@use 'sass:math';
@forward "src/list";
$var: 1px;
@mixin m($a) { color: $a; }
@function f($x) { @return $x; }
.a {
  @include m(1);
  &:hover { c: d; }
}
@keyframes spin {}
%ph { g: h; }
)";

TEST(CssRules, ScssUsesTheSameRules) {
  FileState state = segment_or_failure("site.scss", kScss, Language::Scss);
  EXPECT_EQ(outline(state),
            "import <import:'sass:math'>\n"
            "import <import:\"src/list\">\n"
            "variable $var\n"
            "at_rule @mixin m($a)\n"
            "at_rule @function f($x)\n"
            "selector .a\n"
            "at_rule @keyframes spin\n"
            "selector %ph\n");
  EXPECT_EQ(state.status, FileStatus::Parsed);
  EXPECT_EQ(state.render(), kScss);
  // Without a block the signature is the whole rule.
  EXPECT_EQ(state.find_by_qualified_path("@keyframes spin")->sig_hash,
            protocol::hash_bytes("@keyframes spin {}"));
}

}  // namespace
}  // namespace norle::analysis
