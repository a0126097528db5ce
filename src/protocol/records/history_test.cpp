/*
 * Checks the JSON of history entries, of the items and summaries around them, and of the promotion
 * and source records. kEntry is the written text and entry() the same value built by hand, so the
 * two must be changed together. with() extends that text and entry_array() gives the values by
 * position, which yields the inputs for the reading rules.
 */
#include "norle/protocol/records/history.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

// An entry without "submitted" and "source", as written.
const std::string kEntry =
    hashed(R"({"seq":7,"workstream":"main","changeset":#,"head_before":#,"head_after":#,)"
           R"("kind":"promotion","author":"ann","actor":"bob","at":"2024-05-01T12:00:00Z"})");

NorledEntry entry() {
  NorledEntry e;
  e.seq = 7;
  e.workstream = "main";
  e.changeset = e.head_before = e.head_after = kHash;
  e.kind = NorleKind::Promotion;
  e.author = "ann";
  e.actor = "bob";
  // 1714564800 seconds is 2024-05-01T12:00:00Z, the time in kEntry.
  e.at = base::Timestamp::from_unix(1714564800, 0);
  return e;
}

// The entry with `members` added at its end.
std::string with(std::string_view members) {
  // Cuts off the closing brace and puts it back after the new members, which must not be empty or
  // the added comma would be left dangling.
  return kEntry.substr(0, kEntry.size() - 1) + "," + std::string(members) + "}";
}

// The eleven values, in order, as an array cut to `n`.
std::string entry_array(std::size_t n) {
  // The twelfth value, a 0, is no field: entry_array(12) uses it to make the array one too long.
  // The nulls stand for submitted, the fourth, and source, the eleventh. A larger n would read
  // past the end.
  const std::string values[] = {"7",
                                R"("main")",
                                hashed("#"),
                                "null",
                                hashed("#"),
                                hashed("#"),
                                R"("promotion")",
                                R"("ann")",
                                R"("bob")",
                                R"("2024-05-01T12:00:00Z")",
                                "null",
                                "0"};
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

TEST(NorledEntryJsonTest, OptionalKeysAreLeftOut) {
  EXPECT_EQ(compact(entry()), kEntry);
  expect_value_on_all_paths(kEntry, entry());
  // An explicit null reads the same as an absent key, though it is not written that way.
  expect_value_on_all_paths(with(R"("submitted":null,"source":null)"), entry());
  NorledEntry sourced = entry();
  sourced.submitted = kHash;
  sourced.source = NorleSource{"dev", kHash};
  const std::string text = compact(sourced);
  const std::string source = hashed(R"(,"source":{"workstream":"dev","changeset":#}})");
  EXPECT_EQ(text.substr(text.size() - source.size()), source);
  expect_value_on_all_paths(text, sourced);
  std::string pretty;
  json::to_pretty(entry(), pretty);
  EXPECT_EQ(pretty.find("submitted"), std::string::npos);
  EXPECT_EQ(pretty.find("source"), std::string::npos);
  EXPECT_EQ(json::from_bytes<NorledEntry>(pretty).value(), entry());
}

TEST(NorledEntryJsonTest, ReadingRules) {
  // Two required keys are removed, but the error names only seq, the first in field order.
  const std::string no_seq = replaced(kEntry, R"("seq":7,"workstream":"main",)", "");
  const std::string hashes_twice = with(hashed(R"("submitted":#,"submitted":#)"));
  const std::string nulls_twice = with(R"("submitted":null,"submitted":null)");
  const std::string kind_twice = with(R"("kind":"stitch")");
  // rfind gives the index of the second key's first letter; adding 10 for submitted, or 5 for
  // kind, gives the one-based column of its closing quote. A repeated null is a duplicate too.
  // Three elements still give length 4 in the error, because submitted at index 3 is optional and
  // head_before at index 4 is the first required gap.
  run_paths<NorledEntry>({
      {hashes_twice, at_column("duplicate field `submitted`", hashes_twice.rfind("submitted") + 10),
       "duplicate field `submitted`", "ok"},
      {nulls_twice, at_column("duplicate field `submitted`", nulls_twice.rfind("submitted") + 10),
       "duplicate field `submitted`", "ok"},
      {no_seq, at_column("missing field `seq`", no_seq.size()), "missing field `seq`"},
      {kind_twice, at_column("duplicate field `kind`", kind_twice.rfind("kind") + 5),
       "duplicate field `kind`", "ok"},
      {"null", "invalid type: null, expected struct NorledEntry at line 1 column 4",
       "invalid type: null, expected struct NorledEntry"},
      // A short array names the first required position it lacks.
      {entry_array(3),
       at_column("invalid length 4, expected struct NorledEntry with 11 elements",
                 entry_array(3).size()),
       "invalid length 4, expected struct NorledEntry with 11 elements"},
      {entry_array(4),
       at_column("invalid length 4, expected struct NorledEntry with 11 elements",
                 entry_array(4).size()),
       "invalid length 4, expected struct NorledEntry with 11 elements"},
      {entry_array(10), "ok", "ok"},
      {entry_array(12), at_column("trailing characters", entry_array(12).size() - 1),
       "invalid length 12, expected 11 elements in sequence",
       "invalid length 12, expected fewer elements in array"},
  });
  // Ten values suffice because only the optional source is missing.
  expect_value_on_all_paths(entry_array(10), entry());
  EXPECT_EQ(
      outcome_on<NorledEntry>("buffered", replaced(kEntry, "promotion", "squash")),
      "unknown variant `squash`, expected one of `stitch`, `suggestion`, `promotion`, `inherit`, "
      "`resolution`, `revert`");
}

TEST(HistoryRecordsJsonTest, ReadAndWritten) {
  const HistoryItem item{
      entry(), *base::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8"), "fix", {}, {}, {}};
  const std::string item_text = compact(item);
  // Skips the nine characters of {"entry": and the comma after the entry, 10 in all. This works
  // because the entry is written exactly as kEntry.
  EXPECT_EQ(
      item_text.substr(kEntry.size() + 10),
      R"("change_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","intent":"fix","why":null,"agent":null,"symbols":[]})");
  expect_value_on_all_paths(item_text, item);
  // The array stops after intent, so the remaining three fields take their empty values.
  expect_value_on_all_paths("[" + kEntry + R"(,"67e55044-10b1-426f-9247-bb680e5fe0c8","fix"])",
                            item);
  const std::string no_intent =
      "{\"entry\":" + kEntry + R"(,"change_id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})";
  run_paths<HistoryItem>({
      {no_intent, at_column("missing field `intent`", no_intent.size()), "missing field `intent`"},
  });

  const WorkstreamSummary summary{WorkstreamInfo{}, 3, std::nullopt, 1, 2, true};
  std::string summary_text = compact(summary);
  // Only the tail is compared as text; the default WorkstreamInfo before it is covered by the
  // round trip.
  EXPECT_NE(
      summary_text.find(R"(,"seq":3,"last":null,"pending_suggestions":1,"open_change_requests":2,)"
                        R"("behind_parent":true})"),
      std::string::npos)
      << summary_text;
  expect_value_on_all_paths(summary_text, summary);
  EXPECT_EQ(outcome_on<WorkstreamSummary>("buffered",
                                          replaced(summary_text, R"(,"behind_parent":true)", "")),
            "missing field `behind_parent`");

  // target_changeset is missing as well, but the error names changeset, which comes first.
  run_paths<PromotionRecord>({
      {hashed(R"({"from":"dev","to":"main","changeset":#,"target_changeset":#})"), "ok", "ok"},
      {R"({"from":"dev","to":"main"})", "missing field `changeset` at line 1 column 26",
       "missing field `changeset`"},
  });
  run_paths<NorleSource>({
      {R"({"workstream":"main"})", "missing field `changeset` at line 1 column 21",
       "missing field `changeset`"},
      {hashed(R"(["main",#])"), "ok", "ok"},
  });
  EXPECT_EQ(diag(NorleSource{"main", kHash}),
            R"(NorleSource { workstream: "main", changeset: Hash(0123456789ab) })");
}

}  // namespace
}  // namespace norle::protocol::testing
