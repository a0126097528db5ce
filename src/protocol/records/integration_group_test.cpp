/*
 * Checks reading and writing of an integration group, both with its optional fields absent and
 * with them filled, and the errors for bad input. group_json() writes the six required keys and
 * lets a test insert text before open or swap the origin. The columns in the refusals are literal
 * numbers counted over such text, so changing its spacing, ids or key order shifts them.
 */
#include "norle/protocol/records/integration_group.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"
#include "norle/test_support/json_text.h"

namespace norle::protocol::testing {
namespace {

using norle::test_support::pretty;

const std::string kGroupHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kGroupId = "a1b2c3d4-e5f6-4789-8abc-def012345678";

// The six required keys around `middle`.
std::string group_json(std::string_view middle, std::string_view origin = R"({"kind": "draft"})") {
  // Since open follows directly, a non-empty middle must bring its own trailing comma; an empty
  // one still gives valid JSON.
  std::string text = R"({"id": ")" + kGroupId + R"(", "workstream": "main", "origin": )";
  text += origin;
  text += R"(, "this_state": ")" + kGroupHex + R"(", )";
  text += middle;
  text += R"("open": true, "created_at": "2024-01-02T03:04:05Z"})";
  return text;
}

TEST(IntegrationGroupJsonTest, DefaultsAndTheWrittenForm) {
  IntegrationGroup group;
  group.id = *base::Uuid::parse(kGroupId);
  group.workstream = "main";
  group.origin = GroupOrigin{GroupOrigin::Draft{}};
  group.this_state = *Hash::from_hex(kGroupHex);
  group.open = true;
  group.created_at = *base::Timestamp::parse_rfc3339("2024-01-02T03:04:05Z");
  // The unknown key comment is skipped whole, nested values included, and the four optional keys
  // are absent, so their fields keep the defaults.
  expect_value_on_all_paths(group_json(R"("comment": [1, {"x": null}], )"), group);
  expect_value_on_all_paths(group_json(R"("waiting_stitch": null, )"), group);
  EXPECT_EQ(pretty(group), R"({
  "id": ")" + kGroupId + R"(",
  "workstream": "main",
  "origin": {
    "kind": "draft"
  },
  "this_state": ")" + kGroupHex +
                               R"(",
  "clean_ops": [],
  "clean_applied": false,
  "change_requests": [],
  "waiting_stitch": null,
  "open": true,
  "created_at": "2024-01-02T03:04:05Z"
})");

  group.origin = GroupOrigin{GroupOrigin::ResolutionPoint{*base::Uuid::parse(kGroupId)}};
  // From here the optional fields hold values other than their defaults, so a key lost in writing
  // or reading makes the comparison fail.
  group.clean_ops.push_back(Operation{Operation::FileDelete{"a.rs", {}}});
  group.clean_applied = true;
  group.change_requests.push_back(*base::Uuid::parse(kGroupId));
  group.waiting_stitch = *Hash::from_hex(kGroupHex);
  group.open = false;
  expect_value_on_all_paths(pretty(group), group);
  expect_value_on_all_paths(compact(group), group);
  // All ten values are given by position, and the origin is itself an array that starts with its
  // tag.
  const std::string array = R"([")" + kGroupId + R"(", "main", ["unknown"], ")" + kGroupHex +
                            R"(", [], false, [], null, true, "2024-01-02T03:04:05Z"])";
  auto read = json::from_bytes<IntegrationGroup>(array + "\n");
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(read->origin, GroupOrigin{GroupOrigin::Unknown{}});
  EXPECT_TRUE(read->open);
}

TEST(IntegrationGroupJsonTest, Refusals) {
  const std::string no_open =
      R"({"id": ")" + kGroupId +
      R"(", "workstream": "main", "origin": {"kind": "draft"}, "this_state": ")" + kGroupHex +
      R"(", "created_at": "2024-01-02T03:04:05Z"})";
  // The bad point is reported at column 124, the origin's closing brace, after the whole object
  // has been taken in. The bad tag below is reported at its own closing quote, column 95.
  const std::string bad_point = group_json("", R"({"kind": "resolution_point", "point": "nope"})");
  const std::string bad_tag = group_json("", R"({"kind": "merge"})");
  // Five elements are given but the error says 8: indexes 5 to 7 are optional, and index 8, open,
  // is the first required one missing.
  const std::string short_array =
      R"([")" + kGroupId + R"(", "main", {"kind": "draft"}, ")" + kGroupHex + R"(", []])";
  // A null is refused for clean_applied although waiting_stitch takes one. In the last row both
  // texts keep the column: 232 is where a second value starts after the first has ended.
  run_paths<IntegrationGroup>({
      {no_open, "missing field `open` at line 1 column 217", "missing field `open`"},
      {R"({"workstream": "w"})", "missing field `id` at line 1 column 19", "missing field `id`"},
      {group_json(R"("waiting_stitch": "nope", )"),
       "hash must be 64 hex characters, got 4 at line 1 column 204",
       "hash must be 64 hex characters, got 4"},
      {group_json(R"("clean_applied": null, )"),
       "invalid type: null, expected a boolean at line 1 column 201",
       "invalid type: null, expected a boolean"},
      {bad_point,
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` "
       "followed by [0-9a-fA-F-], found `n` at 1 at line 1 column 124",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` "
       "followed by [0-9a-fA-F-], found `n` at 1"},
      {bad_tag,
       "unknown variant `merge`, expected one of `inherit`, `promote`, `revert`, `integrate`, "
       "`draft`, `resolution_point`, `unknown` at line 1 column 95",
       "unknown variant `merge`, expected one of `inherit`, `promote`, `revert`, `integrate`, "
       "`draft`, `resolution_point`, `unknown`"},
      {short_array,
       "invalid length 8, expected struct IntegrationGroup with 10 elements at line 1 column 139",
       "invalid length 8, expected struct IntegrationGroup with 10 elements"},
      {group_json("") + R"({})", "trailing characters at line 1 column 232",
       "trailing characters at line 1 column 232"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
