/*
 * Checks the stored records from both sides: through the save, load and list functions, and
 * through the files on disk, whose names and exact text are compared. Some tests write files by
 * hand to put things in a folder that saving would not leave there, such as other extensions,
 * broken JSON or a directory. Errors are compared as whole strings, so their wording and positions
 * are part of what is tested.
 */
#include "norle/store/local/stitch_and_request_records.h"

#include <gtest/gtest.h>

#include "norle/json/json.h"
#include "norle/store/local/workstream_records.h"
#include "norle/test_support/json_text.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using norle::test_support::pretty;
using protocol::Hash;
using protocol::IntegrationGroup;
using protocol::StitchRecord;
using protocol::local::ChangeRequestRecord;
using test_support::digits_hash;
using test_support::read_text;
using test_support::write_text;

// The first eight characters, a1b2c3d4, are the short form expected in the "not found" message
// below.
const std::string kGroupId = "a1b2c3d4-e5f6-4789-8abc-def012345678";

// The changeset hash is the one digit repeated, so the digit also decides the file name: 'a' gives
// 64 times "a" before ".json". It has to be a hex digit.
StitchRecord stitch(char digit, std::int64_t at) {
  StitchRecord r;
  r.changeset = digits_hash(digit);
  r.workstream = "feature/x";
  r.submitted_by = "ann";
  r.submitted_at = base::Timestamp::from_unix(at, 0);
  r.status = protocol::StitchLaneStatus{protocol::StitchLaneStatus::Waiting{"checks"}};
  return r;
}

// The function name, kind and group are fixed, so two requests differ in id, file and opening time
// alone. The id must parse, as the result is dereferenced unchecked.
ChangeRequestRecord change_request(std::string_view id, std::string file, std::int64_t at) {
  ChangeRequestRecord r;
  r.cr.id = *base::Uuid::parse(id);
  r.cr.symbol = protocol::SymbolId{std::move(file), "f", protocol::SymbolKind::Function};
  r.cr.state = protocol::ChangeRequestState{protocol::ChangeRequestState::Open{}};
  r.workstream = "feature/x";
  r.group = *base::Uuid::parse(kGroupId);
  r.opened_at = base::Timestamp::from_unix(at, 0);
  r.opened_by = "bob";
  return r;
}

// Paths are built from workstream_dir and a folder name written out in the test, so a renamed
// folder in the code under test makes these tests fail.
class LaneRecordsTest : public test_support::RepoTest {
 protected:
  fs::path folder(std::string_view name) const {
    return workstream_dir(*repo_, "feature/x") / name;
  }
};

TEST_F(LaneRecordsTest, StitchRecordsAreNamedByChangesetAndListedByTime) {
  // Nothing has been saved yet, so the folder does not exist; that is an empty list and no error.
  EXPECT_TRUE(list_stitch_records(*repo_, "feature/x")->empty());
  // Saved in the order 300, 100, 200, so a listing in order of saving would not pass.
  for (const StitchRecord& r : {stitch('c', 300), stitch('a', 100), stitch('b', 200)})
    ASSERT_TRUE(save_stitch_record(*repo_, r).ok());
  const fs::path file = folder("stitches") / (std::string(64, 'a') + ".json");
  EXPECT_EQ(read_text(file), pretty(stitch('a', 100)));
  auto listed = list_stitch_records(*repo_, "feature/x");
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  EXPECT_EQ(*listed,
            (std::vector<StitchRecord>{stitch('a', 100), stitch('b', 200), stitch('c', 300)}));
  // Records of one workstream do not show up in another.
  EXPECT_TRUE(list_stitch_records(*repo_, "main")->empty());
}

TEST_F(LaneRecordsTest, OnlyJsonFilesAreRecordsAndEqualTimesKeepTheListingOrder) {
  const fs::path dir = folder("stitches");
  fs::create_directories(dir);
  // Every one of them a valid record; only a.json has the extension.
  const char* names[] = {"a.json", "b.JSON", "notes.txt", ".json", "c.json.tmp"};
  // The five files hold changesets '1' to '5' in turn, so the one record listed, '1', shows that
  // a.json was the file read.
  char digit = '1';
  for (const char* name : names) write_text(dir / name, pretty(stitch(digit++, 100)));
  // A directory whose name has the extension in the wrong case is passed over as well. In
  // contrast, g.json below is taken for a record and fails.
  fs::create_directories(dir / "sub.JSON");
  // ".json" is left out because a name that starts with its only dot has no extension for
  // std::filesystem.
  EXPECT_EQ(*list_stitch_records(*repo_, "feature/x"),
            (std::vector<StitchRecord>{stitch('1', 100)}));

  // With all times at 100 the sort has nothing to decide, and what remains visible is the order in
  // which the folder was read.
  write_text(dir / "d.json", pretty(stitch('4', 100)));
  write_text(dir / "e.json", pretty(stitch('5', 100)));
  std::vector<StitchRecord> in_listing_order;
  // The order of a directory is up to the file system, so the expected list is gathered by the
  // same kind of walk rather than assumed to be alphabetical.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".json")
      in_listing_order.push_back(*json::from_bytes<StitchRecord>(read_text(entry.path())));
  }
  EXPECT_EQ(*list_stitch_records(*repo_, "feature/x"), in_listing_order);

  // Three good records stand beside this one, yet the listing fails as a whole and names the bad
  // file. The number is the 15th character of the text, hence column 15.
  write_text(dir / "f.json", "{\"changeset\": 1}");
  EXPECT_EQ(list_stitch_records(*repo_, "feature/x").error().to_string(),
            "parsing " + (dir / "f.json").string() +
                ": invalid type: integer `1`, expected a string at line 1 column 15");
  // A folder in a record's place cannot be read.
  fs::remove(dir / "f.json");
  // f.json had to go first: with two bad entries, the one listed first would decide which error is
  // returned.
  fs::create_directories(dir / "g.json");
  EXPECT_EQ(list_stitch_records(*repo_, "feature/x").error().to_string(),
            "reading " + (dir / "g.json").string() + ": Is a directory (os error 21)");
}

TEST_F(LaneRecordsTest, IntegrationGroupsAreNamedByIdAndTheirAbsenceIsNamed) {
  IntegrationGroup group;
  group.id = *base::Uuid::parse(kGroupId);
  group.workstream = "feature/x";
  group.origin = protocol::GroupOrigin{protocol::GroupOrigin::Integrate{"main"}};
  group.this_state = digits_hash('d');
  group.open = true;
  group.created_at = base::Timestamp::from_unix(1700000000, 0);
  ASSERT_TRUE(save_integration_group(*repo_, group).ok());
  const fs::path file = folder("integrations") / (kGroupId + ".json");
  // The file must hold exactly the pretty form of the group, with nothing added before or after
  // it.
  std::string expected;
  json::to_pretty(group, expected);
  EXPECT_EQ(read_text(file), expected);
  EXPECT_EQ(*load_integration_group(*repo_, "feature/x", group.id), group);

  // The id exists, but under "feature/x"; a lookup does not reach into other workstreams.
  EXPECT_EQ(load_integration_group(*repo_, "main", group.id).error().to_string(),
            "integration a1b2c3d4 not found in 'main'");
  // Valid JSON of the wrong shape must be reported as a parse error and not as a missing group.
  write_text(file, "[]");
  EXPECT_EQ(load_integration_group(*repo_, "feature/x", group.id).error().to_string(),
            "parsing " + file.string() +
                ": invalid length 0, expected struct IntegrationGroup with 10 elements at line 1 "
                "column 2");
}

TEST_F(LaneRecordsTest, ChangeRequestsAreListedByOpeningTimeThenSymbol) {
  // This request has the lowest id and shares the first file name, yet belongs last: the opening
  // time outweighs both.
  const ChangeRequestRecord late =
      change_request("00000000-0000-4000-8000-000000000001", "a.rs", 200);
  const ChangeRequestRecord b = change_request("00000000-0000-4000-8000-000000000002", "b.rs", 100);
  const ChangeRequestRecord a = change_request("00000000-0000-4000-8000-000000000003", "a.rs", 100);
  // A copy that differs in kind but not in file or name, so the kind must decide the order,
  // Function before Method. It needs its own id, or its file would replace that of `a`.
  ChangeRequestRecord a_method = a;
  a_method.cr.id = *base::Uuid::parse("00000000-0000-4000-8000-000000000004");
  a_method.cr.symbol.kind = protocol::SymbolKind::Method;
  for (const ChangeRequestRecord& r : {late, b, a_method, a})
    ASSERT_TRUE(save_change_request_record(*repo_, r).ok());
  EXPECT_TRUE(fs::exists(folder("change_requests") / "00000000-0000-4000-8000-000000000002.json"));
  auto listed = list_change_request_records(*repo_, "feature/x");
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  // The three opened at 100 come first, a.rs before b.rs and the function before the method in
  // a.rs; the one opened at 200 follows.
  EXPECT_EQ(*listed, (std::vector<ChangeRequestRecord>{a, a_method, b, late}));
  EXPECT_TRUE(list_change_request_records(*repo_, "main")->empty());
}

}  // namespace
}  // namespace norle::store
