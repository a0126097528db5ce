/*
 * Checks the pattern rewriting on its own, then the rules loaded from a real folder: with no
 * ignore file, with a mixed one, and with ones that cannot be used. Queries tell three answers
 * apart: Ignore, Whitelist for a path that a '!' line takes back, and None when no pattern
 * applies.
 */
#include "norle/store/checkout/ignore_rules.h"

#include <gtest/gtest.h>

#include "checkout_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using testing::CheckoutTest;

// A leading '!' is looked past when deciding: "!/a" counts as rooted and stays as it is.
TEST(NormalizeIgnorePattern, PrefixesAllButRootedPatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"build", "**/build"}, {"!dist", "!**/dist"},     {"/docs/out", "/docs/out"},
      {"**/x", "**/x"},      {"src/gen", "**/src/gen"}, {"!/a", "!/a"},
      {"*.log", "**/*.log"}, {"build/", "**/build/"},
  };
  for (const auto& [pattern, want] : cases) EXPECT_EQ(normalize_ignore_pattern(pattern), want);
}

class IgnoreRulesTest : public CheckoutTest {};

TEST_F(IgnoreRulesTest, BuiltinPatternsMatchNamesAtAnyDepth) {
  const IgnoreRules rules = IgnoreRules::load(root_);  // no .norleignore
  // The built-in patterns serve here as paths too, so an entry with a leading '!' or '/' would
  // fail this loop. The deep path is queried as a file, the bare name as a folder.
  for (std::string_view name : kBuiltinIgnorePatterns) {
    const std::string deep = "a/b/" + std::string(name);
    EXPECT_EQ(rules.matched(name, true), IgnoreMatch::Ignore) << name;
    EXPECT_EQ(rules.matched(deep, false), IgnoreMatch::Ignore) << deep;
  }
  EXPECT_EQ(rules.matched("src/main.rs", false), IgnoreMatch::None);
  EXPECT_EQ(rules.matched("Build", true), IgnoreMatch::None);  // case-sensitive
  EXPECT_EQ(rules.matched("./dist", true), IgnoreMatch::Ignore);
}

TEST_F(IgnoreRulesTest, NorleignoreLines) {
  // The spaces around "build/" and the '\r' after "*.tmp" must be trimmed for those lines to
  // match. "[z-a]" does not compile and drops out alone, without ending the load.
  write(".norleignore", "  # c\r\n\n  build/  \n!dist\n/docs/out\nsrc/gen\n[z-a]\n*.tmp\r\n");
  const IgnoreRules rules = IgnoreRules::load(root_);
  EXPECT_EQ(rules.matched("x/build", true), IgnoreMatch::Ignore);
  EXPECT_EQ(rules.matched("dist", true), IgnoreMatch::Whitelist);
  EXPECT_EQ(rules.matched("a/dist", false), IgnoreMatch::Whitelist);
  EXPECT_EQ(rules.matched("docs/out", true), IgnoreMatch::Ignore);
  EXPECT_EQ(rules.matched("x/docs/out", true), IgnoreMatch::None);
  EXPECT_EQ(rules.matched("lib/src/gen", true), IgnoreMatch::Ignore);  // not only at the root
  EXPECT_EQ(rules.matched("a.tmp", false), IgnoreMatch::Ignore);       // after the bad line
  EXPECT_EQ(rules.matched("# c", false), IgnoreMatch::None);
}

// Two ways to end up with only the built-ins: a folder standing where the file should be, and
// bytes that are not valid UTF-8. The second load takes "sub" as its own root, so it looks for the
// ignore file there.
TEST_F(IgnoreRulesTest, UnreadableIgnoreFileLeavesTheBuiltins) {
  fs::create_directories(root_ / ".norleignore");  // a folder cannot be read as text
  const IgnoreRules rules = IgnoreRules::load(root_);
  EXPECT_TRUE(rules.has_patterns());
  EXPECT_EQ(rules.matched("node_modules", true), IgnoreMatch::Ignore);
  write("sub/.norleignore", "\xff\xfe");
  EXPECT_EQ(IgnoreRules::load(root_ / "sub").matched("target", true), IgnoreMatch::Ignore);
}

}  // namespace
}  // namespace norle::store
