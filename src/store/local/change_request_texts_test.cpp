/*
 * Pins the exact wording of the suggestion states and the exact bytes behind an integration
 * group's id.
 */
#include "norle/store/local/change_request_texts.h"

#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"

namespace norle::store {
namespace {

using protocol::ChangeRequestOrigin;
using protocol::SuggestionState;

// The rejection reason holds parentheses of its own, which must come through unchanged inside the
// outer pair.
TEST(SuggestionStateText, EachState) {
  const struct {
    SuggestionState state;
    std::string text;
  } cases[] = {
      {{SuggestionState::Pending{}}, "pending"},
      {{SuggestionState::Accepted{}}, "accepted"},
      {{SuggestionState::Rejected{"not (now)"}}, "rejected (not (now))"},
      {{SuggestionState::Stale{}}, "stale (the symbol changed; carry it forward and stitch again)"},
  };
  for (const auto& c : cases) EXPECT_EQ(suggestion_state_text(c.state), c.text);
}

TEST(IntegrationGroupId, StableVersionFourFromTheNameAndTheOrigin) {
  const ChangeRequestOrigin inherit{ChangeRequestOrigin::Inherit{"up", std::nullopt}};
  const base::Uuid id = integration_group_id("main", inherit);
  EXPECT_EQ(integration_group_id("main", inherit), id);
  const std::string text = id.to_string();
  // In the 8-4-4-4-12 form, index 14 is the version digit and index 19 the variant digit, which is
  // one of 8, 9, a and b.
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;

  // The hashed bytes: the name, a line feed and the compact origin.
  const protocol::Hash hash =
      protocol::hash_bytes("main\n{\"kind\":\"inherit\",\"parent\":\"up\",\"changeset\":null}");
  std::array<std::uint8_t, 16> expected;
  std::copy_n(hash.bytes.begin(), 16, expected.begin());
  // Keeps the low four bits and sets the high four to 4, which gives the 47 in "4727" below; the
  // next line sets the top two bits to 10.
  expected[6] = static_cast<std::uint8_t>((expected[6] & 0x0f) | 0x40);
  expected[8] = static_cast<std::uint8_t>((expected[8] & 0x3f) | 0x80);
  EXPECT_EQ(id, base::Uuid(expected));
  // A fixed id, so a change in the hashing or in the JSON form cannot pass unnoticed.
  EXPECT_EQ(text, "dbad2fe5-fd27-4727-81aa-648aba354d12");

  EXPECT_NE(integration_group_id("other", inherit), id);
  EXPECT_NE(integration_group_id("main", {ChangeRequestOrigin::Inherit{"up2", std::nullopt}}), id);
}

}  // namespace
}  // namespace norle::store
