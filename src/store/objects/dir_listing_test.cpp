/*
 * Checks the listing against real files below the fixture's root: which entries come back, what
 * becomes of names that are not UTF-8, and which names count as packs.
 */
#include "norle/store/objects/dir_listing.h"

#include <gtest/gtest.h>

#include <set>

#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using test_support::write_text;

// Gathers the names in a set, so the checks do not depend on the order of the listing.
std::set<std::string> listed(const fs::path& dir) {
  std::set<std::string> names;
  for (const DirEntry& entry : read_dir_entries(dir)) {
    names.insert(entry.path.filename().string());
  }
  return names;
}

class DirListingTest : public test_support::StoreTest {};

TEST_F(DirListingTest, ListsReadableEntriesAndTreatsUnlistableFoldersAsEmpty) {
  fs::create_directories(root_ / "dir" / "sub");
  write_text(root_ / "dir" / "a.json", "{}");
  write_text(root_ / "dir" / ".hidden", "");
  EXPECT_EQ(listed(root_ / "dir"), (std::set<std::string>{"a.json", ".hidden", "sub"}));
  // A missing folder, a plain file and an empty folder all give an empty list.
  EXPECT_TRUE(listed(root_ / "missing").empty());
  EXPECT_TRUE(listed(root_ / "dir" / "a.json").empty());
  EXPECT_TRUE(listed(root_ / "dir" / "sub").empty());
}

TEST_F(DirListingTest, NamesThatAreNotUtf8AreLeftToTheCaller) {
  fs::create_directories(root_ / "dir");
  write_text(root_ / "dir" / "caf\xc3\xa9", "");
  // The byte 0xff occurs nowhere in UTF-8, while c3 a9 above is a valid two-byte character. Both
  // entries are listed, and only the conversion of the name refuses the bad one.
  write_text(root_ / "dir" / "bad\xff", "");
  std::set<std::string> utf8_names;
  int entries = 0;
  for (const DirEntry& entry : read_dir_entries(root_ / "dir")) {
    ++entries;
    if (std::optional<std::string> name = dir_entry_utf8_name(entry)) utf8_names.insert(*name);
  }
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(utf8_names, std::set<std::string>{"caf\xc3\xa9"});
}

TEST_F(DirListingTest, PackFilesAreThoseWithTheExtensionPackExactly) {
  const struct {
    const char* name;
    bool pack;
  } cases[] = {
      {"0a1b.pack", true}, {"x.y.pack", true},    {".pack", false}, {"a.PACK", false},
      {"a.packs", false},  {"a.pack.tmp", false}, {"apack", false}, {"a.", false},
  };
  fs::create_directories(root_ / "packs");
  for (const auto& c : cases) {
    write_text(root_ / "packs" / c.name, "");
    // The last extension decides, case included: "x.y.pack" has ".pack", "a.pack.tmp" has ".tmp",
    // and "a." has just ".".
    EXPECT_EQ(is_pack_file(DirEntry{root_ / "packs" / c.name, platform::FileKind::Regular}), c.pack)
        << c.name;
  }
}

}  // namespace
}  // namespace norle::store
