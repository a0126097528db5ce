/*
 * Checks the rules for records, ids, paths and status names, mostly through tables of inputs
 * placed just inside and just outside each limit. Error texts are compared in full, so rewording a
 * message in the implementation means changing the expectation here too.
 */
#include "norle/decisions/decision_record.h"

#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"

namespace norle::decisions {
namespace {

base::Timestamp when() { return base::Timestamp::from_unix(1700000000, 0); }

// Reduces a validation result to one string, so passing and failing cases fit the same table.
std::string outcome(const DecisionRecord& record) {
  base::Status status = validate_decision(record);
  return status.ok() ? "ok" : status.error().to_string();
}

// Fills the fields directly instead of calling create, which would fold the texts and reject the
// invalid records these cases need.
DecisionRecord with(std::string id, std::string title, std::string why) {
  DecisionRecord record;
  record.id = std::move(id);
  record.title = std::move(title);
  record.why = std::move(why);
  return record;
}

TEST(ValidateDecisionTest, EachRuleAndItsMessage) {
  const std::string bad_id = "is not a decision id (D- followed by hex digits)";
  // 80 characters but 160 bytes in UTF-8; the case passes only if the limit counts characters.
  std::string accented;
  for (int i = 0; i < 80; ++i) accented += "é";
  struct Case {
    DecisionRecord record;
    std::string expected;
  };
  // The id cases sit at both ends of the range: 4 and 16 digits pass, 3 and 17 fail. The blank
  // title case also has a blank why, which pins the title as the rule reported first.
  const std::vector<Case> cases = {
      {with("D-1a2b", "t", "w"), "ok"},
      {with("D-0123456789abcdef", "t", "w"), "ok"},
      {with("D-1a2", "t", "w"), "'D-1a2' " + bad_id},
      {with("D-1A2B", "t", "w"), "'D-1A2B' " + bad_id},
      {with("D-0123456789abcdef0", "t", "w"), "'D-0123456789abcdef0' " + bad_id},
      {with("d-1a2b", "t", "w"), "'d-1a2b' " + bad_id},
      {with("", "t", "w"), "'' " + bad_id},
      {with("D-1a2b", " \t\u3000", " "), "a decision needs a title"},
      {with("D-1a2b", "t", "\n"), "a decision needs a why"},
      {with("D-1a2b", std::string(80, 't'), "w"), "ok"},
      {with("D-1a2b", accented, "w"), "ok"},
      {with("D-1a2b", std::string(81, 't'), "w"), "title is 81 characters; keep it to 80"},
      {with("D-1a2b", "t", std::string(240, 'w')), "ok"},
      {with("D-1a2b", "t", std::string(241, 'w')),
       "why is 241 characters; keep it to 240 (details belong in alternatives/constraints)"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.record), c.expected) << c.record.id;
}

TEST(DecisionRecordTest, CreateFoldsAndValidates) {
  auto record =
      DecisionRecord::create("D-1a2b", "  Use one\n lock ", "Simpler\t\tthan two", "ann", when());
  ASSERT_TRUE(record.ok()) << record.error().to_string();
  EXPECT_EQ(record->title, "Use one lock");
  EXPECT_EQ(record->why, "Simpler than two");
  EXPECT_EQ(record->status, Status::Active);
  EXPECT_EQ(record->author, "ann");
  EXPECT_EQ(record->created, when());
  EXPECT_TRUE(record->anchors.empty() && !record->agent && !record->supersedes);

  // Both texts are blank, yet the title's message is expected because it is tested before the why.
  auto blank = DecisionRecord::create("D-1a2b", "   ", "", "ann", when());
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().to_string(), "a decision needs a title");
}

TEST(DecisionIdTest, DigitsKeptBetweenFourAndSixteen) {
  const std::string_view seed = "seed";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(seed.data()),
                                            seed.size());
  // The expected ids are cut from the full hash, so the test needs no hard-coded digest.
  const std::string hex = protocol::hash_bytes(seed).to_hex();
  EXPECT_EQ(decision_id_for(bytes, 2), "D-" + hex.substr(0, 4));
  EXPECT_EQ(decision_id_for(bytes, 9), "D-" + hex.substr(0, 9));
  EXPECT_EQ(decision_id_for(bytes, 40), "D-" + hex.substr(0, 16));
  EXPECT_TRUE(is_decision_id(decision_id_for(bytes, 40)));
}

TEST(DecisionPathTest, OnlyDecisionIdsNameAFile) {
  auto path = decision_path("D-1a2b");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, ".norle/decisions/D-1a2b.toml");
  // Path separators, dots, an added extension and a trailing space must all be refused, even after
  // a well-formed id.
  for (std::string_view id :
       {"", "D-../../x", "D-1a2b/../../etc", "D-1a2b\\x", "..", "D-1a2b.toml", "D-1a2b "}) {
    EXPECT_FALSE(decision_path(id).ok()) << id;
  }
  // The explicit length of 7 keeps the trailing NUL in the view; without it the view would end at
  // "D-1a2b", which is a valid id.
  EXPECT_FALSE(decision_path(std::string_view("D-1a2b\0", 7)).ok());
}

TEST(StatusTest, NamesRoundTrip) {
  for (Status s :
       {Status::Active, Status::NeedsReview, Status::Superseded, Status::Stale, Status::Retired}) {
    EXPECT_EQ(status_from_name(status_name(s)), s);
  }
  EXPECT_EQ(status_name(Status::NeedsReview), "needs_review");
  // Lookup is case-sensitive: the enumerator's spelling is not a stored name.
  EXPECT_FALSE(status_from_name("Active"));
}

}  // namespace
}  // namespace norle::decisions
