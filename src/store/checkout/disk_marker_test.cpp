/*
 * Checks the marker's JSON form through a repo's file on disk, then straight from bytes, with
 * exact error texts.
 */
#include "norle/store/checkout/disk_marker.h"

#include <gtest/gtest.h>

#include "norle/json/json.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

using test_support::kHex;
using test_support::read_text;
using test_support::write_text;

class DiskMarkerTest : public test_support::StoreTest {};

TEST_F(DiskMarkerTest, SavedPrettyAndReadBack) {
  Repo repo(root_);
  // No file yet is a success holding nullopt, so a saved marker takes two dereferences to reach.
  EXPECT_EQ(*load_disk_marker(repo), std::nullopt);
  const DiskMarker marker{"feature/x", "tester", *protocol::Hash::from_hex(kHex)};
  ASSERT_TRUE(save_disk_marker(repo, marker).ok());
  EXPECT_EQ(read_text(repo.dir() / "disk.json"),
            "{\n  \"workstream\": \"feature/x\",\n"
            "  \"session\": \"tester\",\n  \"view\": \"" +
                kHex + "\"\n}");
  EXPECT_EQ(**load_disk_marker(repo), marker);

  // Column 19 is the closing brace: a field counts as missing only once the object ends.
  write_text(repo.dir() / "disk.json", R"({"workstream": "w"})");
  EXPECT_EQ(load_disk_marker(repo).error().to_string(),
            "parsing " + (repo.dir() / "disk.json").string() +
                ": missing field `session` at line 1 column 19");
}

// An array gives the fields by position; an object may give them in any order, and the unknown `x`
// is ignored. A repeated key fails at column 45, the closing quote of the second `session`, though
// `view` is missing too.
TEST(DiskMarkerForm, ReadingRules) {
  const std::string view = "\"" + kHex + "\"";
  const struct {
    std::string input;
    std::string outcome;
  } cases[] = {
      {R"(["w", "s", )" + view + "]", "ok"},
      {R"({"view": )" + view + R"(, "x": {}, "session": "s", "workstream": "w"})", "ok"},
      {R"(["w", "s"])",
       "invalid length 2, expected struct DiskMarker with 3 elements at line 1 column 10"},
      {R"({"workstream": "w", "session": "s", "view": null})",
       "invalid type: null, expected a string at line 1 column 48"},
      {R"({"workstream": "w", "session": "s", "session": "t"})",
       "duplicate field `session` at line 1 column 45"},
  };
  for (const auto& c : cases) {
    auto r = json::from_bytes<DiskMarker>(c.input);
    EXPECT_EQ(r.ok() ? "ok" : r.error().to_string(), c.outcome) << c.input;
  }
}

}  // namespace
}  // namespace norle::store
