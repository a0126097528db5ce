/*
 * Tests that a new draft starts empty and that drafts keep their content through JSON, as an
 * object or as an array. Since create stamps the current time, the tests overwrite updated_at
 * before comparing text.
 */
#include "norle/protocol/states/draft.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

const base::Uuid kGroupUuid = *base::Uuid::parse("a1b2c3d4-e5f6-4789-8abc-def012345678");

TEST(DraftTest, CreateIsEmptyAndWritesThreeKeys) {
  const base::Timestamp start = base::Timestamp::now();
  const Draft draft = Draft::create(kHash);
  EXPECT_EQ(draft.base_head, kHash);
  EXPECT_TRUE(draft.ops.empty() && draft.groups.empty() && draft.reverts.empty() &&
              draft.awaiting.empty() && draft.seen.empty());
  // The two clock readings, before and after, bound the stamp without fixing its value.
  EXPECT_GE(draft.updated_at, start);
  EXPECT_LE(draft.updated_at, base::Timestamp::now());

  Draft fixed = draft;
  fixed.updated_at = base::Timestamp::from_unix(0, 0);
  // Empty groups, reverts, awaiting and seen are left out, but empty ops is written.
  const std::string bare =
      R"({"base_head":")" + kHash.to_hex() + R"(","ops":[],"updated_at":"1970-01-01T00:00:00Z"})";
  EXPECT_EQ(compact(fixed), bare);
  expect_value_on_all_paths(bare, fixed);
}

TEST(DraftTest, FullDraftRoundTrips) {
  Draft draft = Draft::create(kHash);
  draft.updated_at = base::Timestamp::from_unix(1700000000, 0);
  draft.ops.push_back(Operation{Operation::FileDelete{"a.rs", {}}});
  draft.groups.push_back(kGroupUuid);
  draft.reverts.push_back(kHash);
  // The second target has no hash and must be written as null, not dropped.
  draft.awaiting.push_back(
      Awaiting{kGroupUuid, "ann", "main", {{"a.rs", kHash}, {"b.rs::f", {}}}, "tidy", {}});
  draft.seen["a.rs::f"] = SeenVersion{kHash, kHash};
  const std::string text = compact(draft);
  EXPECT_NE(text.find(R"("targets":{"a.rs":")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("b.rs::f":null},"intent":"tidy","why":null})"), std::string::npos) << text;
  expect_value_on_all_paths(text, draft);
  const std::string head = R"(")" + kHash.to_hex() + R"(")";
  Draft six = Draft::create(kHash);
  six.updated_at = base::Timestamp::from_unix(0, 0);
  // Six values suffice for seven fields: seen, the last, may be absent.
  expect_value_on_all_paths("[" + head + R"(,[],[],[],[],"1970-01-01T00:00:00Z"])", six);
  const std::vector<std::string> inputs = {
      R"({"base_head":)" + head + "}",
      "[" + head + ",[],[],[],[]]",
      R"({"base_head":)" + head + R"(,"groups":null,"updated_at":"1970-01-01T00:00:00Z"})",
  };
  // The quoted hash takes 66 columns. In the first input, 13 columns before it and the closing
  // brace make 80; in the third, 79 plus 10 for the groups key plus 4 for null make 93, so a list
  // may be absent but not null.
  run_paths<Draft>({
      {inputs[0], "missing field `updated_at` at line 1 column 80", "missing field `updated_at`"},
      {inputs[1], "invalid length 5, expected struct Draft with 7 elements at line 1 column 80",
       "invalid length 5, expected struct Draft with 7 elements"},
      {inputs[2], "invalid type: null, expected a sequence at line 1 column 93",
       "invalid type: null, expected a sequence"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
