/*
 * Tests which files and folders a walk of a checkout lists, in what order, and what it warns of.
 * Each test builds a small tree in a temporary root, walks it and compares paths relative to that
 * root, sorted where order is not the point. The examined walk is held against the plain one and
 * against lstat, and walk_would_take is asked about single paths under the same rules, without a
 * walk.
 */
#include "norle/store/checkout/checkout_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "checkout_test_support.h"
#include "norle/store/checkout/ignore_rules.h"
#include "norle/test_support/faulty_files.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using testing::CheckoutTest;
using Paths = std::vector<std::string>;

class CheckoutWalkTest : public CheckoutTest {};

// "build/" in .norleignore ignores folders only, but the built-in "build"
// also ignores files of that name (tools/build).
TEST_F(CheckoutWalkTest, IgnoreFileBuiltinsAndTheStateFolder) {
  // The comment, the blank line and the spaces around "build/" have no effect. "!dist" takes back
  // a built-in rule, so dist/app.js is listed. "/docs/out" holds at the root only, so x/docs/out/a
  // stays.
  write(".norleignore", "  # c\n\n  build/  \n!dist\n/docs/out\n");
  for (const char* rel :
       {"src/main.rs", "build/out.o", "lib/build/x.o", "lib/build_notes", "tools/build",
        "dist/app.js", "docs/out/a", "x/docs/out/a", ".norle/decisions/D-1a2b.toml",
        ".norle/config.json", ".norle/objects/blobs/ab/cd", "node_modules/left-pad/index.js",
        "a/node_modules/x.js", ".git/HEAD", "target/debug/app"}) {
    write(rel, "x");
  }
  const CheckoutWalk walk = walk_checkout(root_);
  // lib/build_notes stays because "build" matches a whole name, not the start of one. Of .norle
  // only the decisions are listed.
  EXPECT_EQ(relative(walk.files),
            (Paths{".norle/decisions/D-1a2b.toml", ".norleignore", "dist/app.js", "lib/build_notes",
                   "src/main.rs", "x/docs/out/a"}));
  // "a", "docs" and "tools" are listed although everything in them was ignored: a folder is judged
  // by its own path, not by what is left in it. The root shows as ".".
  EXPECT_EQ(relative(walk.dirs), (Paths{".", ".norle", ".norle/decisions", "a", "dist", "docs",
                                        "lib", "src", "tools", "x", "x/docs", "x/docs/out"}));
  ASSERT_FALSE(walk.dirs.empty());
  EXPECT_EQ(walk.dirs.front(), root_.native());
}

TEST_F(CheckoutWalkTest, FoldersComeBeforeTheirContents) {
  for (const char* rel : {"a/b/c/f", "a/g", "h"}) write(rel, "x");
  const CheckoutWalk walk = walk_checkout(root_);
  auto position = [&](const std::vector<std::string>& list, const char* rel) {
    return std::find(list.begin(), list.end(), (root_ / rel).native()) - list.begin();
  };
  // The order comes from the listing, which adds a folder before it goes into it, and not from the
  // order in which the pool's threads read the folders.
  EXPECT_LT(position(walk.dirs, "a"), position(walk.dirs, "a/b"));
  EXPECT_LT(position(walk.dirs, "a/b"), position(walk.dirs, "a/b/c"));
  EXPECT_EQ(walk.files.size(), 3u);
}

TEST_F(CheckoutWalkTest, SymbolicLinks) {
  write("real/file.txt", "x");
  fs::create_directory_symlink("real", root_ / "dir-link");
  fs::create_symlink("real/file.txt", root_ / "file-link");
  fs::create_symlink("nowhere", root_ / "dangling");
  fs::create_directory_symlink("/", root_ / "outside-dir");
  const CheckoutWalk walk = walk_checkout(root_);
  // "dangling" leads to no folder, so it counts as a file. The two links to folders are missing
  // from both lists, so the walk never goes through "/".
  EXPECT_EQ(relative(walk.files), (Paths{"dangling", "file-link", "real/file.txt"}));
  EXPECT_EQ(relative(walk.dirs), (Paths{".", "real"}));
}

// The examined walk lists what the walk lists, in the same order, each
// file with what lstat gives of it and a link with nothing, through the
// system's files (examined through each open folder) and through files
// that only list and examine (a test's FaultyFiles).
TEST_F(CheckoutWalkTest, TheExaminedWalkListsTheWalksFilesWithTheirStat) {
  write(".norleignore", "*.log\n");
  for (const char* rel : {"a/b/c.rs", "a/d.py", "e.txt", "x.log", ".norle/config.json"}) {
    write(rel, rel);
  }
  fs::create_symlink("e.txt", root_ / "e-link");
  fs::create_symlink("nowhere", root_ / "dangling");
  fs::create_directory_symlink("a", root_ / "a-link");
  // A pipe is neither file, folder nor link. The walk lists it among the files, and its kind is
  // checked below.
  ASSERT_EQ(mkfifo((root_ / "a/pipe").c_str(), 0644), 0);
  const std::vector<std::string> walked = walk_checkout(root_).files;
  ASSERT_EQ(relative(walked),
            (Paths{".norleignore", "a/b/c.rs", "a/d.py", "a/pipe", "dangling", "e-link", "e.txt"}));
  norle::test_support::FaultyFiles listing_only;
  for (const bool system : {true, false}) {
    SCOPED_TRACE(system);
    // Declared inside the loop, so the replacement files last for the second pass only.
    std::optional<platform::FilesOverride> scope;
    if (!system) scope.emplace(listing_only);
    const std::vector<ExaminedFile> examined = walk_checkout_examined(root_);
    // The loop below indexes both lists with one counter, so a difference in length must end the
    // test here.
    ASSERT_EQ(examined.size(), walked.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
      SCOPED_TRACE(walked[i]);
      EXPECT_EQ(examined[i].path, walked[i]);
      struct stat st;
      ASSERT_EQ(lstat(walked[i].c_str(), &st), 0);
      // The walk drops what it learned of a link, so no details are expected, even for e-link,
      // whose target is a plain file.
      if (S_ISLNK(st.st_mode)) {
        EXPECT_FALSE(examined[i].info);
        continue;
      }
      ASSERT_TRUE(examined[i].info);
      EXPECT_EQ(examined[i].info->inode, st.st_ino);
      EXPECT_EQ(examined[i].info->size, static_cast<std::uint64_t>(st.st_size));
      EXPECT_EQ(examined[i].info->modified_nanos, st.st_mtim.tv_nsec);
      EXPECT_EQ(examined[i].info->kind,
                S_ISFIFO(st.st_mode) ? platform::FileKind::Other : platform::FileKind::Regular);
    }
  }
}

TEST_F(CheckoutWalkTest, RootThatIsALinkIsFollowed) {
  write("inner/a.txt", "x");
  const fs::path link = root_ / "via-link";
  fs::create_directory_symlink(root_ / "inner", link);
  // Links to folders are left out only as entries of a folder being read. The root is no such
  // entry: it is listed by the path it was given, and the results keep the link's spelling.
  const CheckoutWalk walk = walk_checkout(link);
  ASSERT_EQ(walk.files.size(), 1u);
  EXPECT_EQ(walk.files[0], (link / "a.txt").native());
}

TEST_F(CheckoutWalkTest, UnreadableFolderIsPassedOver) {
  // Permissions do not stop root, so the folder would be read and the test would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  write("open/a", "x");
  write("closed/b", "x");
  fs::permissions(root_ / "closed", fs::perms::none);
  const CheckoutWalk walk = walk_checkout(root_);
  // Given back before the check, since the folder cannot be emptied without them.
  fs::permissions(root_ / "closed", fs::perms::owner_all);
  EXPECT_EQ(relative(walk.files), (Paths{"open/a"}));
}

TEST_F(CheckoutWalkTest, MissingRootGivesOnlyTheRoot) {
  // Reading the missing root fails and yields no entries, but the root was put in the list before
  // it was read.
  const CheckoutWalk walk = walk_checkout(root_ / "absent");
  EXPECT_TRUE(walk.files.empty());
  EXPECT_EQ(walk.dirs.size(), 1u);
}

TEST_F(CheckoutWalkTest, WalkWouldTakeJudgesAPathAndTheFoldersAboveIt) {
  write(".norleignore", "gen/\n!keep.log\n*.log\n");
  const IgnoreRules rules = IgnoreRules::load(root_);
  // Each folder above the path is judged first, as a folder, and then the path itself. So
  // a/gen/out.rs falls to "a/gen", while a plain file named "gen" passes, because "gen/" matches
  // folders only.
  const std::pair<const char*, bool> files[] = {
      {"src/a.rs", true},
      {"node_modules/x/y.js", false},
      {"a/gen/out.rs", false},
      {"gen", true},
      {"x.log", false},
      {".norle/decisions/D-1.toml", true},
      {".norle/config.json", false},
      {".norle/cache/watch/c", false},
      {"dist/app.js", false},
  };
  for (const auto& [rel, want] : files) EXPECT_EQ(walk_would_take(rules, rel, false), want) << rel;
  EXPECT_FALSE(walk_would_take(rules, "gen", true));
  // The state folder itself must be taken, or the walk would never reach the decisions in it.
  EXPECT_TRUE(walk_would_take(rules, ".norle", true));
}

// Such a name maps to no repository path: taken in as U+FFFD it would name
// another file on the user's other devices.
TEST_F(CheckoutWalkTest, NamesThatAreNotUtf8AreLeftOutWithAWarningOnce) {
  const auto sink = std::make_shared<test_support::StderrSink>();
  // Emplace evaluates its argument before it destroys the held guard, so without this the old
  // guard would end after the new context was entered.
  guard_.reset();
  guard_.emplace(
      config::rt_enter(std::make_shared<config::RtContext>("walk", config::RtEnv{}, sink)));
  write(".norleignore", "*.log\n");
  write("caf\xE9\t.txt", "latin-1");
  write("bad\xFF\xFE dir/inner.txt", "x");
  write("ok/caf\xC3\xA9.txt", "utf-8");
  // The ignore rules are asked before the name is checked, so this file brings no warning.
  write("ignored\xE9.log", "x");
  const CheckoutWalk walk = walk_checkout(root_);
  EXPECT_EQ(relative(walk.files), (Paths{".norleignore", "ok/caf\xC3\xA9.txt"}));
  EXPECT_EQ(relative(walk.dirs), (Paths{".", "ok"}));
  std::vector<std::string> warnings;
  std::istringstream lines(sink->text);
  for (std::string line; std::getline(lines, line);) warnings.push_back(line);
  // Warnings follow the order in which the system lists the folder, which is not fixed.
  std::sort(warnings.begin(), warnings.end());
  const std::string why = "' is left out of the repository: its name is not valid UTF-8";
  // inner.txt has no warning of its own, because its folder was left out and never read.
  EXPECT_EQ(warnings,
            (Paths{"warning: 'bad\\xFF\\xFE dir" + why, "warning: 'caf\\xE9\\t.txt" + why}));

  sink->text.clear();
  // The paths already warned of are kept for the whole process, so a second walk gives the same
  // files and says nothing.
  EXPECT_EQ(walk_checkout(root_).files, walk.files);
  EXPECT_EQ(sink->text, "");
  const IgnoreRules rules = IgnoreRules::load(root_);
  EXPECT_FALSE(walk_would_take(rules, "caf\xE9\t.txt", false));
  // The whole path is checked at once, so a bad folder name is enough to refuse the file below it.
  EXPECT_FALSE(walk_would_take(rules, "bad\xFF\xFE dir/inner.txt", false));
  EXPECT_TRUE(walk_would_take(rules, "ok/caf\xC3\xA9.txt", false));
}

}  // namespace
}  // namespace norle::store
