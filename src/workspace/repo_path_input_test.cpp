/*
 * Tables of cases for the age text, path normalizing and target matching. Each loop runs its whole
 * table through one function and prints the input when a case fails. The cases sit mostly at the
 * edges: the last value before a unit changes, slashes at either end of a path, and names that
 * only begin like a target.
 */
#include "repo_path_input.h"

#include <gtest/gtest.h>

namespace norle::workspace {
namespace {

using namespace std::chrono_literals;

// The pairs around each limit show where the unit changes: 3599s is still "59m", and 3600s is
// "1h". Negative ages, even below one second, give "0s".
TEST(FormatAgeTest, RoundsDownToTheLargestUnit) {
  const struct {
    std::chrono::nanoseconds age;
    std::string_view text;
  } cases[] = {
      {-5s, "0s"},      {-500ms, "0s"}, {0s, "0s"},      {59s, "59s"},
      {59999ms, "59s"}, {60s, "1m"},    {3599s, "59m"},  {3600s, "1h"},
      {86399s, "23h"},  {86400s, "1d"}, {200000s, "2d"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_age(c.age), c.text) << c.age.count();
}

// Forms with "./", backslashes, doubled or trailing slashes, and absolute paths must all give the
// same plain key; the root in any form gives the empty one.
TEST(NormalizeRepoPathTest, TakesTheUsersFormsOfAPath) {
  const std::filesystem::path root = "/work/checkout";
  const struct {
    std::string_view input;
    std::string_view path;
  } cases[] = {
      {"./src/a.rs", "src/a.rs"},
      {".\\src\\a.rs", "src/a.rs"},
      {"././src//a.rs", "src/a.rs"},
      {"src/", "src"},
      {"./src/", "src"},
      {".", ""},
      {"", ""},
      {"./", ""},
      {"/work/checkout/src/a.rs", "src/a.rs"},
      {"/work/checkout", ""},
      {"/work/checkout/", ""},
  };
  for (const auto& c : cases) {
    base::Result<std::string> path = normalize_repo_path(root, c.input);
    // ASSERT rather than EXPECT, because the value is read on the next line and exists only on
    // success.
    ASSERT_TRUE(path.ok()) << c.input << ": " << path.error().to_string();
    EXPECT_EQ(*path, c.path) << c.input;
  }
  // A root given with a trailing '/'.
  EXPECT_EQ(normalize_repo_path("/work/checkout/", "/work/checkout/b.rs").value(), "b.rs");
}

// Each message holds the path twice: first as typed, then as it stood when it was refused. For
// "//" the second is "/", since trailing slashes are cut down to one, and for a lone backslash it
// is "/" as well.
TEST(NormalizeRepoPathTest, RefusesPathsOutsideTheCheckoutWithTheInputAsTyped) {
  const std::filesystem::path root = "/work/checkout";
  const struct {
    std::string_view input;
    std::string_view error;
  } cases[] = {
      {"/work/checkout-other/a.rs",
       "invalid path '/work/checkout-other/a.rs': '/work/checkout-other/a.rs' is absolute; use a "
       "path relative to the repository root"},
      {"/etc/passwd",
       "invalid path '/etc/passwd': '/etc/passwd' is absolute; use a path relative to the "
       "repository root"},
      {"/", "invalid path '/': '/' is absolute; use a path relative to the repository root"},
      {"//", "invalid path '//': '/' is absolute; use a path relative to the repository root"},
      {"\\", "invalid path '\\': '/' is absolute; use a path relative to the repository root"},
      {"../a.rs", "invalid path '../a.rs': '../a.rs' escapes the repository ('..' is not allowed)"},
      {"src\\..\\..\\x",
       "invalid path 'src\\..\\..\\x': 'src/../../x' escapes the repository ('..' is not allowed)"},
  };
  for (const auto& c : cases) {
    base::Result<std::string> path = normalize_repo_path(root, c.input);
    ASSERT_FALSE(path.ok()) << c.input;
    EXPECT_EQ(path.error().to_string(), c.error);
  }
}

// "srcx/a.rs" and "docs/a.mdx" begin with a target's text but do not lie under it. "docs" is the
// parent of a target, and "lib/src/a.rs" has the name in the middle; neither counts.
TEST(PathInTargetsTest, APathMatchesATargetItEqualsOrLiesUnder) {
  const std::vector<std::string> targets = {"src", "docs/a.md"};
  const struct {
    std::string_view path;
    bool in;
  } cases[] = {
      {"src", true},         {"src/a.rs", true}, {"src/x/b.rs", true},
      {"srcx/a.rs", false},  {"sr", false},      {"docs/a.md", true},
      {"docs/a.mdx", false}, {"docs", false},    {"lib/src/a.rs", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_in_targets(c.path, targets), c.in) << c.path;
  // An empty target matches any path, while an empty list matches none.
  EXPECT_TRUE(path_in_targets("any/path", {""}));
  EXPECT_FALSE(path_in_targets("any/path", {}));
}

}  // namespace
}  // namespace norle::workspace
