/*
 * Checks how ignore lines are parsed and which rule wins, using tables of paths with the expected
 * match. Each test builds its rules line by line; the first two then probe them with files and
 * folders, since a trailing slash makes that difference matter.
 */
#include "norle/store/checkout/gitignore.h"

#include <gtest/gtest.h>

#include <vector>

namespace norle::store {
namespace {

struct Probe {
  const char* path;
  bool is_dir;
  IgnoreMatch want;
};

// A refused line fails the test but does not stop the remaining lines from being added.
Gitignore from_lines(const std::vector<const char*>& lines) {
  Gitignore g;
  for (const char* line : lines) EXPECT_TRUE(g.add_line(line).ok()) << line;
  return g;
}

void expect_probes(const Gitignore& g, const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    EXPECT_EQ(g.matched(p.path, p.is_dir), p.want) << p.path << (p.is_dir ? " (dir)" : "");
  }
}

// Short names keep the probe tables readable.
constexpr IgnoreMatch None = IgnoreMatch::None;
constexpr IgnoreMatch Ignore = IgnoreMatch::Ignore;
constexpr IgnoreMatch Whitelist = IgnoreMatch::Whitelist;

TEST(Gitignore, LineSyntax) {
  const Gitignore g = from_lines({"# comment", "", "   ", "*.log", "out/", "/top", "doc/gen",
                                  "\\#hash", "\\!bang", "space\\ ", "trail   "});
  // Eleven lines go in, and the comment, the empty line and the blank one add no rule.
  EXPECT_EQ(g.size(), 8u);
  expect_probes(g, {
                       {"# comment", false, None},
                       {"a.log", false, Ignore},
                       {"x/y/a.log", false, Ignore},
                       {"out", true, Ignore},
                       {"x/out", true, Ignore},
                       {"out", false, None},  // "/" at the end: folders only
                       {"top", false, Ignore},
                       {"x/top", false, None},  // anchored by the leading "/"
                       {"doc/gen", true, Ignore},
                       {"x/doc/gen", true, None},  // anchored by the inner "/"
                       {"#hash", false, Ignore},
                       {"!bang", false, Ignore},
                       {"space ", false, Ignore},
                       {"trail", false, Ignore},
                   });
}

// For the file keep.txt the last rule is passed over as folder-only, so the second one whitelists
// it. For a folder of that name the last rule applies first and ignores it.
TEST(Gitignore, LastMatchingPatternDecides) {
  const Gitignore g = from_lines({"*.txt", "!keep.txt", "keep.txt/"});
  expect_probes(g, {
                       {"a.txt", false, Ignore},
                       {"keep.txt", false, Whitelist},
                       {"keep.txt", true, Ignore},
                       {"other", false, None},
                   });
  EXPECT_EQ(Gitignore().matched("anything", true), None);
}

TEST(Gitignore, BadPatternIsRefusedAndAddsNothing) {
  Gitignore g;
  // The range runs backwards, as 'z' comes after 'a', so the glob does not compile.
  EXPECT_FALSE(g.add_line("[z-a]").ok());
  EXPECT_TRUE(g.empty());
}

}  // namespace
}  // namespace norle::store
