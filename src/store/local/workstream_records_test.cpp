/*
 * Checks the workstream records against a real repository folder: the exact text and place of a
 * saved record, the errors for missing and malformed ones, the order of the listing, and the
 * limits of removal. The tests write files directly where they need a state that saving would not
 * produce.
 */
#include "norle/store/local/workstream_records.h"

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using protocol::WorkstreamMeta;
using test_support::kHex;
using test_support::read_text;
using test_support::write_text;

const std::string kId = "a1b2c3d4-e5f6-4789-8abc-def012345678";

// Builds a record with fixed values so its JSON can be compared as text. Fields not set here keep
// their defaults, which the expected JSON spells out. The constants are dereferenced unchecked, so
// they must stay parseable.
WorkstreamMeta meta_named(std::string slug) {
  WorkstreamMeta meta;
  meta.id = *base::Uuid::parse(kId);
  meta.slug = std::move(slug);
  meta.head = *protocol::Hash::from_hex(kHex);
  meta.created_at = base::Timestamp::from_unix(1700000000, 0);
  meta.created_by = "ann";
  return meta;
}

class WorkstreamRecordsTest : public test_support::RepoTest {
 protected:
  fs::path workstreams() const { return repo_->dir() / "workstreams"; }
};

// Pins the stored format: key order, indentation and the encoded folder name. A change here means
// existing records are written differently.
TEST_F(WorkstreamRecordsTest, RecordLivesUnderTheEncodedNameAsPrettyJson) {
  WorkstreamMeta meta = meta_named("feature/x");
  // Set without archived_at to show that an absent archived_at is left out altogether, whereas an
  // absent parent is written as null.
  meta.archived_by = "bob";
  ASSERT_TRUE(save_workstream_meta(*repo_, meta).ok());
  const fs::path file = workstreams() / "feature%2Fx" / "stream.json";
  EXPECT_EQ(workstream_dir(*repo_, "feature/x"), file.parent_path());
  EXPECT_EQ(read_text(file), R"({
  "id": ")" + kId + R"(",
  "slug": "feature/x",
  "parent": null,
  "parent_head": null,
  "head": ")" + kHex + R"(",
  "settings": {
    "ownership": "repo",
    "inherit": "auto"
  },
  "created_at": "2023-11-14T22:13:20Z",
  "created_by": "ann",
  "parent_synced": 0,
  "synced_parent_head": null,
  "history": [],
  "archived_by": "bob"
})");
  // The first star unwraps the result, the second the optional; comparing whole records shows that
  // nothing is lost between saving and loading.
  EXPECT_EQ(**load_workstream_meta(*repo_, "feature/x"), meta);
  EXPECT_EQ(*find_workstream_meta(*repo_, "feature/x"), meta);
  // The names "." and ".." get folders of their own.
  EXPECT_EQ(workstream_dir(*repo_, "."), workstreams() / "%2E");
  // Left unencoded, this name would lead to the repository folder above.
  EXPECT_EQ(workstream_dir(*repo_, ".."), workstreams() / "%2E%2E");
}

TEST_F(WorkstreamRecordsTest, MissingAndMalformedRecords) {
  EXPECT_EQ(*load_workstream_meta(*repo_, "feature/y"), std::nullopt);
  EXPECT_EQ(find_workstream_meta(*repo_, "feature/y").error().to_string(),
            "Workstream 'feature/y' not found. List workstreams with 'norle workstream list'.");
  const fs::path file = workstreams() / "bad" / "stream.json";
  fs::create_directories(file.parent_path());
  write_text(file, "{\"slug\": \"bad\"}");
  // Column 15 is the closing brace of the 15-character text, where the parser finds that `id`
  // never came.
  const std::string parsing =
      "parsing " + file.string() + ": missing field `id` at line 1 column 15";
  EXPECT_EQ(find_workstream_meta(*repo_, "bad").error().to_string(), parsing);
  // The listing reports the bad record instead of leaving it out.
  EXPECT_EQ(list_workstream_metas(*repo_).error().to_string(), parsing);
}

TEST_F(WorkstreamRecordsTest, ListingSortsBySlugAndSkipsWhatIsNoRecord) {
  // A repository without workstreams lists as empty, not as an error.
  EXPECT_TRUE(list_workstream_metas(*repo_)->empty());
  for (const char* slug : {"main", "feature/x", "Zed", "b"})
    ASSERT_TRUE(save_workstream_meta(*repo_, meta_named(slug)).ok());
  // A folder of the old layout and a stray file.
  fs::create_directories(workstreams() / "old");
  // The folder holds a file, but none named stream.json, so it is no record.
  write_text(workstreams() / "old" / "workstream.json", "{}");
  write_text(workstreams() / "notes.txt", "not a workstream");
  auto metas = list_workstream_metas(*repo_);
  ASSERT_TRUE(metas.ok()) << metas.error().to_string();
  std::vector<std::string> slugs;
  for (const WorkstreamMeta& meta : *metas) slugs.push_back(meta.slug);
  // Byte order puts "Z" before "b", although "Zed" was saved after "main".
  EXPECT_EQ(slugs, (std::vector<std::string>{"Zed", "b", "feature/x", "main"}));
}

// Removal deletes recursively, so a wrong path would take other workstreams along; "main" is the
// neighbour that has to survive each attempt.
TEST_F(WorkstreamRecordsTest, RemovalStaysInsideItsOwnFolder) {
  ASSERT_TRUE(save_workstream_meta(*repo_, meta_named("feature/x")).ok());
  ASSERT_TRUE(save_workstream_meta(*repo_, meta_named("main")).ok());
  // A file besides the record shows that the whole folder goes, not just stream.json.
  write_text(workstream_dir(*repo_, "feature/x") / "extra.txt", "x");
  ASSERT_TRUE(remove_workstream_dir(*repo_, "feature/x").ok());
  EXPECT_FALSE(fs::exists(workstream_dir(*repo_, "feature/x")));
  EXPECT_TRUE(fs::exists(workstream_dir(*repo_, "main") / "stream.json"));

  EXPECT_EQ(remove_workstream_dir(*repo_, "feature/x").error().to_string(),
            "removing workstream 'feature/x': No such file or directory (os error 2)");
  // The empty name would be the workstreams folder itself.
  EXPECT_EQ(remove_workstream_dir(*repo_, "").error().to_string(),
            "removing workstream '': a workstream name can't be empty");
  // "." and ".." name folders inside, never the folder or its parent.
  EXPECT_EQ(remove_workstream_dir(*repo_, "..").error().to_string(),
            "removing workstream '..': No such file or directory (os error 2)");
  // Fails because the encoded folder "%2E" doesn't exist; the check after it shows that the
  // workstreams folder was not taken instead.
  EXPECT_FALSE(remove_workstream_dir(*repo_, ".").ok());
  EXPECT_TRUE(fs::exists(workstream_dir(*repo_, "main") / "stream.json"));

  // A link in a workstream's place goes, what it leads to stays.
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  write_text(outside / "keep.txt", "keep");
  // A removal that followed the link would delete keep.txt outside the repository.
  fs::create_directory_symlink(outside, workstream_dir(*repo_, "linked"));
  ASSERT_TRUE(remove_workstream_dir(*repo_, "linked").ok());
  // symlink_status looks at the link itself; a plain exists would follow it and say nothing about
  // a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(workstream_dir(*repo_, "linked"))));
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep");
}

}  // namespace
}  // namespace norle::store
