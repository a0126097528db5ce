/*
 * Checks what a store handle does by itself: opening it creates nothing on disk, its caches belong
 * to it alone, and the format version is read leniently but written in one exact form. A version
 * that cannot be read as a number counts as 1.
 */
#include "norle/store/objects/repo.h"

#include <gtest/gtest.h>

#include "norle/store/objects/record_file.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

class RepoTest : public test_support::StoreTest {};

TEST_F(RepoTest, OpeningTouchesNothingAndGivesEachHandleItsOwnCache) {
  const fs::path root = root_ / "checkout";
  Repo first = Repo::open(root);
  Repo second = Repo::open(root);
  EXPECT_EQ(first.root(), root);
  EXPECT_EQ(first.dir(), root / ".norle");
  EXPECT_EQ(first.objects_dir(), root / ".norle" / "objects");
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(first.read_format_version(), 1u);
  // Checked again because reading the version must not create the folder either.
  EXPECT_FALSE(fs::exists(root));

  auto state =
      std::make_shared<const protocol::WorkstreamState>(protocol::WorkstreamState::from_files({}));
  first.state_cache().insert(state);
  EXPECT_EQ(first.state_cache().find(state->id), state);
  // Both handles have the same root, so a cache shared by path would show up here.
  EXPECT_EQ(second.state_cache().find(state->id), nullptr);

  first.stored_files().insert(state->id);
  EXPECT_TRUE(first.stored_files().contains(state->id));
  EXPECT_FALSE(second.stored_files().contains(state->id));
}

TEST_F(RepoTest, FormatVersionTextsAndTheirReadings) {
  // White space around the number, one plus sign and leading zeros are accepted. 4294967295 is the
  // largest 32-bit value; one more does not fit and falls back to 1, as do signs without digits
  // and bytes that are not UTF-8. The bytes e2 80 83 are U+2003, a space outside ASCII.
  const struct {
    const char* text;
    std::uint32_t version;
  } cases[] = {
      // clang-format off
      {"2", 2},          {"2\n", 2},    {" 2 ", 2},   {"+2", 2},    {"\t7\r\n", 7},
      {"0002", 2},       {"4294967295", 4294967295u},
      {"\xe2\x80\x83" "3\xe2\x80\x83", 3},
      {"", 1},           {"two", 1},    {"-2", 1},    {"2.0", 1},   {"4294967296", 1},
      {"+", 1},          {"++2", 1},    {"+-2", 1},   {"2 2", 1},   {"\xff", 1},
      // clang-format on
  };
  Repo repo = Repo::open(root_);
  fs::create_directories(repo.dir());
  for (const auto& c : cases) {
    write_text(repo.dir() / "format", c.text);
    EXPECT_EQ(repo.read_format_version(), c.version) << '"' << c.text << '"';
  }
  fs::remove(repo.dir() / "format");
  EXPECT_EQ(repo.read_format_version(), 1u);
  // A folder in the file's place makes the read fail, which gives 1 just as an absent file does.
  fs::create_directory(repo.dir() / "format");
  EXPECT_EQ(repo.read_format_version(), 1u);
}

TEST_F(RepoTest, FormatVersionIsWrittenAsTwoAndALineFeed) {
  Repo repo = Repo::open(root_);
  base::Status written = repo.write_format_version();
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  EXPECT_EQ(read_text(repo.dir() / "format"), "2\n");
  EXPECT_EQ(repo.read_format_version(), kFormatVersion);
}

TEST(DefaultWorkstream, IsMain) { EXPECT_EQ(default_workstream_name(), "main"); }

}  // namespace
}  // namespace norle::store
