/*
 * Checks the JSON and diagnostic text of a workstream, its settings and the settings patch. kRoot
 * and root() are the text and value of one root workstream, and array_of() gives the same values
 * by position, cut to a chosen length. The tests use them to separate fields that may be missing
 * from those that must be present, in both the object and array forms. The settings tests then
 * cover the ways a mode can be spelled, and the patch tests show that an unset mode is left out.
 */
#include "norle/protocol/records/workstream_info.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

// A root workstream as written: every key, absent values as null.
const std::string kRoot =
    hashed(R"({"slug":"main","parent":null,"parent_head":null,"synced_parent_head":null,"head":#,)"
           R"("settings":{"ownership":"repo","inherit":"auto"},"created_by":"ann",)"
           R"("created_at":"2024-05-01T12:00:00Z","archived_at":null,"archived_by":null})");

// The settings are left at their defaults, which kRoot spells out as repo and auto. The optional
// fields stay empty and appear there as null.
WorkstreamInfo root() {
  WorkstreamInfo w;
  w.slug = "main";
  w.head = kHash;
  w.created_by = "ann";
  w.created_at = base::Timestamp::from_unix(1714564800, 0);
  return w;
}

// The values of the ten fields, in order, as an array cut to `n`.
std::string array_of(std::size_t n) {
  // Ten field values and one surplus 1, so n may be at most 11. The settings are given as an empty
  // array, which reads as the defaults.
  const std::string values[] = {R"("main")", "null", "null",     "null",
                                hashed("#"), "[]",   R"("ann")", R"("2024-05-01T12:00:00Z")",
                                "null",      "null", "1"};
  std::string out = "[";
  // The comma goes before a value, except the first, so a cut at any length leaves a well-formed
  // array.
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

TEST(WorkstreamInfoJsonTest, WritesEveryKeyAndReadsItBack) {
  EXPECT_EQ(compact(root()), kRoot);
  // In the shorter input that follows, the key Slug is ignored next to slug because names are
  // matched by case, and the empty settings object gives the default modes.
  expect_value_on_all_paths(kRoot, root());
  // The five optional keys missing read as they do when null.
  expect_value_on_all_paths(hashed(R"({"created_at":"2024-05-01T12:00:00Z","head":#,"settings":{},)"
                                   R"("Slug":"x","slug":"main","created_by":"ann"})"),
                            root());
  WorkstreamInfo archived = root();
  archived.parent = "base";
  // The 250000000 nanoseconds are written as .250, while a whole second has no fraction at all, as
  // in kRoot.
  archived.archived_at = base::Timestamp::from_unix(1714564800, 250000000);
  archived.archived_by = "bob";
  archived.settings = {OwnershipMode::Workstream, InheritMode::Manual};
  const std::string text = compact(archived);
  EXPECT_NE(text.find(R"("settings":{"ownership":"workstream","inherit":"manual"})"),
            std::string::npos)
      << text;
  // The closing brace is part of the text searched for, which also proves that archived_by is the
  // last key.
  EXPECT_NE(text.find(R"("archived_at":"2024-05-01T12:00:00.250Z","archived_by":"bob"})"),
            std::string::npos)
      << text;
  expect_value_on_all_paths(text, archived);
  EXPECT_EQ(
      diag(root()),
      "WorkstreamInfo { slug: \"main\", parent: None, parent_head: None, synced_parent_head: None, "
      "head: Hash(0123456789ab), settings: WorkstreamSettings { ownership: Repo, inherit: Auto }, "
      "created_by: \"ann\", created_at: 2024-05-01T12:00:00Z, archived_at: None, archived_by: None "
      "}");
}

TEST(WorkstreamInfoJsonTest, MissingKeysAndTheArrayForm) {
  // Settings may be an empty object but may not be left out, unlike the modes inside them.
  const std::string no_settings =
      replaced(kRoot, R"("settings":{"ownership":"repo","inherit":"auto"},)", "");
  // Eight elements are enough because the last two fields are optional. With one element, the
  // three optional fields after the slug are filled in as absent and head, at index 4, is the
  // first that cannot be, so the error says length 4 and not 1. With six, created_by at index 6 is
  // missing. With eleven, the text path stops at the surplus 1, one character before the closing
  // bracket.
  run_paths<WorkstreamInfo>({
      {no_settings, at_column("missing field `settings`", no_settings.size()),
       "missing field `settings`"},
      {"{}", "missing field `slug` at line 1 column 2", "missing field `slug`"},
      {R"({"Slug":"main"})", "missing field `slug` at line 1 column 15", "missing field `slug`"},
      {array_of(8), "ok", "ok"},
      {array_of(9), "ok", "ok"},
      {array_of(0),
       "invalid length 0, expected struct WorkstreamInfo with 10 elements at line 1 column 2",
       "invalid length 0, expected struct WorkstreamInfo with 10 elements"},
      // The position of the first required field the array lacks.
      {array_of(1),
       "invalid length 4, expected struct WorkstreamInfo with 10 elements at line 1 column 8",
       "invalid length 4, expected struct WorkstreamInfo with 10 elements"},
      {array_of(6),
       at_column("invalid length 6, expected struct WorkstreamInfo with 10 elements",
                 array_of(6).size()),
       "invalid length 6, expected struct WorkstreamInfo with 10 elements"},
      {array_of(11), at_column("trailing characters", array_of(11).size() - 1),
       "invalid length 11, expected 10 elements in sequence",
       "invalid length 11, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct WorkstreamInfo at line 1 column 4",
       "invalid type: null, expected struct WorkstreamInfo"},
  });
  // Confirms that the short array gives the same value as the full object, since the table above
  // only shows that it is accepted.
  expect_value_on_all_paths(array_of(8), root());
}

TEST(WorkstreamSettingsJsonTest, SettingsAndTheirModes) {
  const WorkstreamSettings defaults;
  expect_value_on_all_paths("{}", defaults);
  expect_value_on_all_paths("[]", defaults);
  // The array form can stop early, and the inherit mode left out becomes auto.
  expect_value_on_all_paths(R"(["workstream"])",
                            WorkstreamSettings{OwnershipMode::Workstream, InheritMode::Auto});
  const WorkstreamSettings manual{OwnershipMode::Repo, InheritMode::Manual};
  // A mode can be a plain string or an object whose single key names it and whose value is null.
  for (std::string_view input : {R"({"inherit":"manual"})", R"({"inherit":{"manual":null}})"})
    expect_value_on_all_paths(input, manual);
  // Only the buffered path is asked to take an empty object in place of that null.
  EXPECT_EQ(read_on<WorkstreamSettings>("buffered", R"({"inherit":{"manual":{}}})").value(),
            manual);
  // On the text path a malformed mode gives a bare "expected value", while the other paths say
  // what they found. A repeated inherit is caught as soon as the second key has been read, at
  // column 27, before its value. In the last row, the surplus 1 stands at column 16.
  run_paths<WorkstreamSettings>({
      {R"({"inherit":{"manual":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 22",
       "invalid type: integer `1`, expected unit"},
      {R"({"inherit":{}})", "expected value at line 1 column 13",
       "invalid value: map, expected map with a single key"},
      {R"({"inherit":{"auto":null,"manual":null}})", "expected value at line 1 column 24",
       "invalid value: map, expected map with a single key"},
      {R"({"inherit":"Manual"})",
       "unknown variant `Manual`, expected `auto` or `manual` at line 1 column 19",
       "unknown variant `Manual`, expected `auto` or `manual`"},
      {R"({"ownership":"team"})",
       "unknown variant `team`, expected `repo` or `workstream` at line 1 column 19",
       "unknown variant `team`, expected `repo` or `workstream`"},
      {R"({"inherit":null})", "expected value at line 1 column 12",
       "invalid type: null, expected string or map"},
      {R"({"inherit":1})", "expected value at line 1 column 12",
       "invalid type: integer `1`, expected string or map"},
      {R"({"inherit":"auto","inherit":"auto"})", "duplicate field `inherit` at line 1 column 27",
       "duplicate field `inherit`", "ok"},
      {R"({"inherit":"auto","x":[{}]})", "ok", "ok"},
      {R"(["repo","auto",1])", "trailing characters at line 1 column 16",
       "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
  });
  // Inside a workstream, settings may not be null.
  const std::string null_settings =
      replaced(kRoot, R"({"ownership":"repo","inherit":"auto"})", "null");
  // kRoot holds several nulls, so the search includes the created_by key to hit the one in place
  // of the settings. Adding 4 to its zero-based offset gives the column of its last letter.
  run_paths<WorkstreamInfo>({
      {null_settings,
       at_column("invalid type: null, expected struct WorkstreamSettings",
                 null_settings.find("null,\"created_by") + 4),
       "invalid type: null, expected struct WorkstreamSettings"},
  });
}

TEST(WorkstreamSettingsPatchJsonTest, LeavesOutWhatStays) {
  EXPECT_EQ(compact(WorkstreamSettingsPatch{}), "{}");
  // An unset mode means no change, so it is left out of the text instead of being written as null
  // or as a default.
  const WorkstreamSettingsPatch inherit_only{std::nullopt, InheritMode::Manual};
  EXPECT_EQ(compact(inherit_only), R"({"inherit":"manual"})");
  // An explicit null reads as unset too, so a patch cannot use null to reset a mode.
  expect_value_on_all_paths(R"({"inherit":"manual","ownership":null})", inherit_only);
  expect_value_on_all_paths("{}", WorkstreamSettingsPatch{});
  // The diagnostic text still names the unset mode, as None, though the JSON drops it.
  EXPECT_EQ(diag(inherit_only),
            "WorkstreamSettingsPatch { ownership: None, inherit: Some(Manual) }");
}

}  // namespace
}  // namespace norle::protocol::testing
