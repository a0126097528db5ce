/*
 * Tests the path rules at three levels: the text of a path alone, the keys of a whole state, and
 * writes, removals and resolution in a real checkout with links in it. Refusals are compared as
 * full messages, so the wording and the path they name are part of what is held fixed. The link
 * tests also look at the disk afterwards, to see that a refused write changed nothing and that an
 * accepted one reached the link's target.
 */
#include "norle/store/checkout/checkout_paths.h"

#include <gtest/gtest.h>

#include "checkout_test_support.h"
#include "norle/store/checkout/checkout_writes.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using testing::CheckoutTest;

std::string refusal_of(std::string_view path) {
  base::Status s = check_relative_path(path);
  return s.ok() ? "ok" : s.error().to_string();
}

TEST(CheckRelativePath, Texts) {
  // ".Norle" passes because the case of that part is ignored, while "Decisions" fails because its
  // case counts. In the backslash case the path is escaped in the first quotes and raw in the
  // second, where the inner error quotes it. The \x01 literal is split in two because a hex escape
  // takes in every hex digit after it, and "b" is one.
  const std::pair<std::string_view, std::string> cases[] = {
      {"src/main.rs", "ok"},
      {".Norle/decisions/D-1.toml", "ok"},
      {".norle/decisions/sub/D-1.toml", "ok"},
      {"a/.GIT/b", "refusing path 'a/.GIT/b': it is inside a .git directory"},
      {".git", "refusing path '.git': it is inside a .git directory"},
      {".norle/Decisions/x",
       "refusing path '.norle/Decisions/x': it is inside Norle's own .norle/ directory"},
      {".norle/decisions",
       "refusing path '.norle/decisions': it is inside Norle's own .norle/ directory"},
      {".norle/config.json",
       "refusing path '.norle/config.json': it is inside Norle's own .norle/ directory"},
      {"x/.norle/decisions/y",
       "refusing path 'x/.norle/decisions/y': it is inside Norle's own .norle/ directory"},
      {"a//b", "refusing path 'a//b': not in normalized form"},
      {"./a", "refusing path './a': not in normalized form"},
      {"a/", "refusing path 'a/': not in normalized form"},
      {"a\\b", "refusing path 'a\\\\b': 'a\\b' contains a backslash; use '/' between parts"},
      {"a\tb", "refusing path 'a\\tb': 'a\\tb' contains control characters"},
      {std::string_view("a\x01"
                        "b"),
       "refusing path 'a\\u{1}b': 'a\\u{1}b' contains control characters"},
      {"../x", "refusing path '../x': '../x' escapes the repository ('..' is not allowed)"},
      {"/etc/passwd",
       "refusing path '/etc/passwd': '/etc/passwd' is absolute; use a path relative to the "
       "repository root"},
      {"", "refusing path '': empty path"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(refusal_of(path), want) << path;
}

TEST(CheckStatePaths, FirstRefusedKeyInKeyOrder) {
  protocol::StateFiles files;
  // The key with .git is inserted before the one with .norle, yet the latter is reported: the
  // map's order decides, and "b" comes before "z".
  for (const char* key : {"ok.txt", "z/.git/config", "b/.norle/x"}) {
    protocol::FileState file;
    file.path = key;
    files.emplace(key, std::make_shared<const protocol::FileState>(std::move(file)));
  }
  const base::Status s = check_state_paths(protocol::WorkstreamState::from_files(files));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().to_string(),
            "refusing path 'b/.norle/x': it is inside Norle's own .norle/ directory");
}

class CheckoutPathsTest : public CheckoutTest {
 protected:
  // Goes through a whole write, so the result covers resolving the path as well as writing the
  // file.
  std::string write_error(std::string_view path, std::string_view bytes = "x") {
    base::Status s = write_checkout_file(root_, path, bytes);
    return s.ok() ? "ok" : s.error().to_string();
  }
  std::string root_text(std::string_view rel) const { return (root_ / rel).string(); }
};

TEST_F(CheckoutPathsTest, LinksLeadingOutsideOrNowhereAreRefused) {
  fs::create_directory_symlink("/tmp", root_ / "out");
  fs::create_symlink("/etc/hostname", root_ / "out-file");
  fs::create_symlink("missing", root_ / "dangling");
  EXPECT_EQ(write_error("out/x"), "refusing to write 'out/x': " + root_text("out") +
                                      " is a symbolic link that leads outside the repository");
  EXPECT_EQ(write_error("out-file"), "refusing to write 'out-file': " + root_text("out-file") +
                                         " is a symbolic link that leads outside the repository");
  EXPECT_EQ(write_error("dangling"), "refusing to write 'dangling': " + root_text("dangling") +
                                         " is a dangling symbolic link");
  // Following the dangling link would have created the file it names.
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  // The links themselves may be removed.
  EXPECT_TRUE(remove_checkout_file(root_, "out").ok());
  EXPECT_TRUE(remove_checkout_file(root_, "dangling").ok());
  EXPECT_FALSE(fs::is_symlink(root_ / "out"));
  EXPECT_FALSE(fs::is_symlink(root_ / "dangling"));
  // Removing "out" took the link away and left the folder it led to.
  EXPECT_TRUE(fs::exists("/tmp"));
}

TEST_F(CheckoutPathsTest, LinksIntoGitOrNorleAreRefusedLikeThePathsThemselves) {
  write(".git/config", "[core]\n");
  write(".norle/config.json", "{}");
  fs::create_directories(root_ / ".norle/decisions");
  fs::create_directory_symlink(".git", root_ / "docs");
  fs::create_directory_symlink(".norle", root_ / "state");
  fs::create_directory_symlink(".norle/decisions", root_ / "notes");
  fs::create_symlink(".git/config", root_ / "config-link");
  // The link gives ".git" and the rest of the path gives "config", so the part rule refuses them
  // together. The message still names the path that was asked for, not the target.
  EXPECT_EQ(write_error("docs/config"),
            "refusing path 'docs/config': it is inside a .git directory");
  EXPECT_EQ(write_error("config-link"),
            "refusing path 'config-link': it is inside a .git directory");
  EXPECT_EQ(write_error("state/config.json"),
            "refusing path 'state/config.json': it is inside Norle's own .norle/ directory");
  EXPECT_EQ(read(".git/config"), "[core]\n");
  EXPECT_EQ(read(".norle/config.json"), "{}");
  // A decision record through a link, and a link to an ordinary folder.
  EXPECT_EQ(write_error("notes/D-1a2b.toml", "id = 1\n"), "ok");
  EXPECT_EQ(read(".norle/decisions/D-1a2b.toml"), "id = 1\n");
  // The same link that was refused for config.json is accepted here, since .norle, decisions and
  // D-2.toml make a decision record. The link is therefore judged anew for each path.
  EXPECT_EQ(write_error("state/decisions/D-2.toml"), "ok");
  write("src/a.rs", "old");
  fs::create_directory_symlink("src", root_ / "src-link");
  // The write lands in the linked folder's file, which the next check reads by its direct path.
  EXPECT_EQ(write_error("src-link/a.rs", "new"), "ok");
  EXPECT_EQ(read("src/a.rs"), "new");
}

TEST_F(CheckoutPathsTest, ResolutionErrors) {
  write("file", "x");
  // "file" exists but is no folder, so the loop goes on to "file/x", where the system answers
  // ENOTDIR. Only ENOENT counts as a path yet to be made.
  base::Result<fs::path> under_file = resolve_checkout_path(root_, "file/x", true);
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error().to_string(),
            "checking " + root_text("file/x") + ": Not a directory (os error 20)");
  // The root is made canonical before the first part is examined, so the error names the root and
  // not "a".
  base::Result<fs::path> no_root = resolve_checkout_path(root_ / "absent", "a", true);
  ASSERT_FALSE(no_root.ok());
  EXPECT_EQ(no_root.error().to_string(),
            "resolving " + root_text("absent") + ": No such file or directory (os error 2)");
  // The loop stops at "new", the first missing part, and the joined path is returned whole.
  // Resolving makes no folders.
  base::Result<fs::path> fine = resolve_checkout_path(root_, "new/deep/file", true);
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(*fine, root_ / "new/deep/file");
}

}  // namespace
}  // namespace norle::store
