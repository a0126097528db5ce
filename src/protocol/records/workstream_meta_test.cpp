/*
 * Checks how a workstream record, its settings and its history entries are read from JSON and
 * written back. The helpers build one minimal record twice, as text and as a value, and the tests
 * vary one or both and require them to agree. Accepted input goes through
 * expect_value_on_all_paths; refused input goes through run_paths, where the first message of a
 * row carries a text position and the next does not. Expected texts hold '#' for a hash until
 * hashed() fills it in.
 */
#include "norle/protocol/records/workstream_meta.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"
#include "norle/test_support/json_text.h"

namespace norle::protocol::testing {
namespace {

using norle::test_support::pretty;

// Both constants must be spelt exactly as the writer spells them, because they are spliced into
// expected output as well as into input.
const std::string kId = "a1b2c3d4-e5f6-4789-8abc-def012345678";
const std::string kAt = "2024-01-02T03:04:05Z";

// The four required keys, then `rest`.
std::string meta_json(std::string_view rest = "") {
  // Only this prefix passes through hashed(), so a '#' inside `rest` would stay a plain '#'.
  std::string text =
      hashed(R"({"id":")" + kId + R"(","slug":"main","head":#,"created_at":")" + kAt + R"(")");
  // The comma takes the place of the closing brace, so character k of `rest` stands at column
  // meta_json().size() + k. The refusal rows below compute their columns this way.
  if (!rest.empty()) text += "," + std::string(rest);
  return text + "}";
}

// The value that meta_json() without arguments must read as. The parse results are dereferenced
// unchecked, so kId and kAt have to stay valid; fields not set here keep their defaults.
WorkstreamMeta minimal() {
  WorkstreamMeta meta;
  meta.id = *base::Uuid::parse(kId);
  meta.slug = "main";
  meta.head = kHash;
  meta.created_at = *base::Timestamp::parse_rfc3339(kAt);
  return meta;
}

// All four hashes are the same, which lets one '#' stand for each of them in expected texts.
// promoted_to stays empty, and a test that needs it sets it afterwards.
local::NorledEntry entry(Origin origin) {
  local::NorledEntry e;
  e.changeset = e.sealed = e.state_before = e.state_after = kHash;
  e.at = *base::Timestamp::parse_rfc3339(kAt);
  e.origin = std::move(origin);
  return e;
}

TEST(WorkstreamMetaJsonTest, MinimalRecordDefaultsAndItsWrittenForm) {
  const WorkstreamMeta meta = minimal();
  expect_value_on_all_paths(meta_json(), meta);
  // An explicit null reads the same as an absent key for these three fields.
  expect_value_on_all_paths(meta_json(R"("archived_at":null,"archived_by":null,"parent":null)"),
                            meta);
  // The unknown key `note` is skipped together with its nested value, and an empty list equals the
  // default.
  expect_value_on_all_paths(meta_json(R"("note":[1,{"x":null}],"legacy_changesets":[])"), meta);
  // The written form keeps null parents and an empty history, but leaves out legacy_changesets and
  // both archived keys while they are unset.
  EXPECT_EQ(pretty(meta), hashed(R"({
  "id": ")" + kId + R"(",
  "slug": "main",
  "parent": null,
  "parent_head": null,
  "head": #,
  "settings": {
    "ownership": "repo",
    "inherit": "auto"
  },
  "created_at": ")" + kAt + R"(",
  "created_by": "",
  "parent_synced": 0,
  "synced_parent_head": null,
  "history": []
})"));
  // The array form needs positions 0, 1, 4 and 6 only.
  expect_value_on_all_paths(hashed(R"([")" + kId + R"(","main",null,null,#,{},")" + kAt + R"("])"),
                            meta);
}

// Gives each optional field a value other than its default, so a key that is dropped or misplaced
// shows up in the text or in the read back.
TEST(WorkstreamMetaJsonTest, FullRecordWritesEveryKeyInOrderAndReadsBack) {
  WorkstreamMeta meta = minimal();
  meta.parent = "base";
  meta.parent_head = kHash;
  meta.settings = Settings{OwnershipMode::Workstream, InheritMode::Manual};
  meta.created_by = "ann";
  meta.parent_synced = 3;
  meta.synced_parent_head = kHash;
  meta.history.push_back(entry(Origin{Origin::Stitch{}}));
  local::NorledEntry promoted = entry(Origin{Origin::Promoted{"dev", kHash}});
  promoted.promoted_to = {"qa", "release"};
  meta.history.push_back(promoted);
  meta.legacy_changesets = {kHash};
  meta.archived_at = *base::Timestamp::parse_rfc3339(kAt);
  meta.archived_by = "bob";
  // One history entry at the depth of the list, its origin and the rest.
  const auto entry_text = [](std::string_view origin_and_rest) {
    // The '#' marks are left in place here; the hashed() call around the whole expected text
    // replaces them.
    return R"(    {
      "changeset": #,
      "sealed": #,
      "state_before": #,
      "state_after": #,
      "at": ")" +
           kAt + R"(",
      "origin": )" +
           std::string(origin_and_rest) + "\n    }";
  };
  const std::string text = pretty(meta);
  // Comparison starts at the history key, since the keys before it are covered by the minimal
  // record. The stitch entry shows that an empty promoted_to is not written.
  EXPECT_EQ(text.substr(text.find("\"history\"")), hashed("\"history\": [\n" + entry_text(R"({
        "kind": "stitch"
      })") + ",\n" + entry_text(R"({
        "kind": "promoted",
        "from": "dev",
        "stitch": #
      },
      "promoted_to": [
        "qa",
        "release"
      ])") + R"(
  ],
  "legacy_changesets": [
    #
  ],
  "archived_at": ")" + kAt + R"(",
  "archived_by": "bob"
})"));
  expect_value_on_all_paths(text, meta);
  expect_value_on_all_paths(compact(meta), meta);
}

TEST(WorkstreamMetaJsonTest, SettingsForms) {
  const auto with_settings = [](const Settings& s) {
    WorkstreamMeta meta = minimal();
    meta.settings = s;
    return meta;
  };
  // Ownership is absent here and falls back to Repo; each setting defaults on its own.
  expect_value_on_all_paths(meta_json(R"("settings":{"inherit":"manual"})"),
                            with_settings({OwnershipMode::Repo, InheritMode::Manual}));
  expect_value_on_all_paths(meta_json(R"("settings":{})"), with_settings({}));
  expect_value_on_all_paths(meta_json(R"("settings":[])"), with_settings({}));
  // A variant without data may also be written as a map of one member whose value is null.
  expect_value_on_all_paths(meta_json(R"("settings":{"ownership":{"workstream":null}})"),
                            with_settings({OwnershipMode::Workstream, InheritMode::Auto}));
  // The column is that of the last character of the offending value: in the second row "never"
  // fills columns 12 to 18.
  run_paths<Settings>({
      {"null", "invalid type: null, expected struct Settings at line 1 column 4",
       "invalid type: null, expected struct Settings"},
      {R"({"inherit":"never"})",
       "unknown variant `never`, expected `auto` or `manual` at line 1 column 18",
       "unknown variant `never`, expected `auto` or `manual`"},
  });
}

TEST(WorkstreamMetaJsonTest, Refusals) {
  // Lacks only `head`, so no other field can cause the error, which is reported at the closing
  // brace.
  const std::string no_head =
      R"({"id":")" + kId + R"(","slug":"main","created_at":")" + kAt + R"("})";
  // Stops just before position 4, where the required head belongs, hence "invalid length 4".
  const std::string short_array = R"([")" + kId + R"(","main",null,null])";
  // For example, `"history":null` has 14 characters, so the error falls at meta_json().size() +
  // 14. The repeated slug passes on the value path, as the "ok" in its row says.
  run_paths<WorkstreamMeta>({
      {R"({"slug":"main"})", "missing field `id` at line 1 column 15", "missing field `id`"},
      {no_head, at_column("missing field `head`", no_head.size()), "missing field `head`"},
      {meta_json(R"("history":null)"),
       at_column("invalid type: null, expected a sequence", meta_json().size() + 14),
       "invalid type: null, expected a sequence"},
      {meta_json(R"("settings":null)"),
       at_column("invalid type: null, expected struct Settings", meta_json().size() + 15),
       "invalid type: null, expected struct Settings"},
      {meta_json(R"("parent_synced":-1)"),
       at_column("invalid value: integer `-1`, expected u64", meta_json().size() + 18),
       "invalid value: integer `-1`, expected u64"},
      {meta_json(R"("slug":"x")"), at_column("duplicate field `slug`", meta_json().size() + 6),
       "duplicate field `slug`", "ok"},
      {short_array,
       at_column("invalid length 4, expected struct WorkstreamMeta with 14 elements",
                 short_array.size()),
       "invalid length 4, expected struct WorkstreamMeta with 14 elements"},
  });
}

TEST(LocalNorledEntryJsonTest, HistoryEntryForms) {
  const local::NorledEntry stitch = entry(Origin{Origin::Stitch{}});
  // Six elements are enough because promoted_to, the seventh, may be missing. The unknown member
  // `x` of the origin is ignored.
  const std::string six = hashed(R"([#,#,#,#,")" + kAt + R"(",{"kind":"stitch","x":1}])");
  expect_value_on_all_paths(six, stitch);
  expect_value_on_all_paths(
      hashed(R"({"changeset":#,"sealed":#,"state_before":#,"state_after":#,"at":")" + kAt +
             R"(","origin":{"kind":"stitch"},"promoted_to":[]})"),
      stitch);
  // Ends before the origin at position 5. The message still counts all 7 fields, including the
  // optional last one.
  const std::string five = hashed(R"([#,#,#,#,")" + kAt + R"("])");
  const std::string no_origin = hashed(R"({"changeset":#,"sealed":#,"state_before":#,)"
                                       R"("state_after":#,"at":")" +
                                       kAt + R"("})");
  run_paths<local::NorledEntry>({
      {five,
       at_column("invalid length 5, expected struct NorledEntry with 7 elements", five.size()),
       "invalid length 5, expected struct NorledEntry with 7 elements"},
      {no_origin, at_column("missing field `origin`", no_origin.size()), "missing field `origin`"},
      {"7", "invalid type: integer `7`, expected struct NorledEntry at line 1 column 1",
       "invalid type: integer `7`, expected struct NorledEntry"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
