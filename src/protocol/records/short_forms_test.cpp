/*
 * Pins the exact wording of the short descriptions and the JSON forms of group origins and message
 * anchors. The description tests run tables of values against literal text built from the shared
 * kHash and kAnchorUuid, so a change of wording or of abbreviation length shows up here. The JSON
 * tests then check the kind tag, its error messages, and how absent anchor parts are written and
 * read.
 */
#include <gtest/gtest.h>

#include "json_test_paths.h"
#include "norle/protocol/records/group_origin.h"
#include "norle/protocol/records/message_anchor.h"

namespace norle::protocol::testing {
namespace {

// The parse result is dereferenced unchecked during static initialization, so the literal must
// stay a valid UUID.
const base::Uuid kAnchorUuid = *base::Uuid::parse("a1b2c3d4-e5f6-4789-8abc-def012345678");

// The two short forms differ in length: ten digits for a hash, eight for a UUID. The descriptions
// below rely on both.
TEST(ShortFormsTest, HashAndUuid) {
  EXPECT_EQ(short_hash(kHash), "0123456789");
  EXPECT_EQ(kAnchorUuid.short_form(), "a1b2c3d4");
}

TEST(GroupOriginTest, DescribesEachOrigin) {
  using G = GroupOrigin;
  // One row per kind of origin. The name it's shows that an inner quote mark is left as it is.
  const std::vector<std::pair<GroupOrigin, std::string>> cases = {
      {G{G::Inherit{"main", kHash}}, "inherited from 'main' (0123456789)"},
      {G{G::Promote{"main", kHash}}, "promotion of stitch 0123456789 from 'main'"},
      {G{G::Revert{kHash}}, "revert of 0123456789"},
      {G{G::Integrate{"it's"}}, "integrating 'it's'"},
      {G{G::Draft{}}, "carrying your draft forward"},
      {G{G::ResolutionPoint{kAnchorUuid}}, "resolution point a1b2c3d4"},
      {G{G::Unknown{}}, "a change the server opened"},
  };
  for (const auto& [origin, text] : cases) EXPECT_EQ(origin.describe(), text);
}

TEST(GroupOriginTest, TaggedByKind) {
  expect_value_on_all_paths(R"({"from":"dev","kind":"integrate"})",
                            GroupOrigin{GroupOrigin::Integrate{"dev"}});
  expect_value_on_all_paths(R"({"kind":"unknown"})", GroupOrigin{GroupOrigin::Unknown{}});
  EXPECT_EQ(compact(GroupOrigin{GroupOrigin::ResolutionPoint{kAnchorUuid}}),
            R"({"kind":"resolution_point","point":"a1b2c3d4-e5f6-4789-8abc-def012345678"})");
  // Columns point at the last character of the offending value: "other" with its quotes fills
  // columns 9 to 15, and the bare 4 stands at column 9.
  EXPECT_EQ(outcome_on<GroupOrigin>("text", R"({"kind":"other"})"),
            "unknown variant `other`, expected one of `inherit`, `promote`, `revert`, "
            "`integrate`, `draft`, `resolution_point`, `unknown` at line 1 column 15");
  EXPECT_EQ(outcome_on<GroupOrigin>("text", R"({"kind":4})"),
            "invalid type: integer `4`, expected variant identifier at line 1 column 9");
}

TEST(MessageAnchorTest, DescribesThePartsPresent) {
  // The initializers run workstream, path, symbol, changeset, change request, while the
  // description puts the path and symbol first and the changeset last. The row for o'neil shows
  // the last two swapping places.
  const std::vector<std::pair<MessageAnchor, std::string>> cases = {
      {MessageAnchor{"main", "src/a.ts", "A::f", {}, kAnchorUuid},
       "src/a.ts::A::f in 'main' change request a1b2c3d4"},
      {MessageAnchor{{}, {}, "A::f", {}, {}}, "A::f"},
      {MessageAnchor{{}, "src/a.ts", {}, {}, {}}, "src/a.ts"},
      {MessageAnchor{{}, {}, {}, kHash, {}}, "stitch 0123456789"},
      {MessageAnchor{"o'neil", {}, {}, kHash, kAnchorUuid},
       "in 'o'neil' change request a1b2c3d4 stitch 0123456789"},
      {MessageAnchor{}, ""},
  };
  for (const auto& [anchor, text] : cases) EXPECT_EQ(anchor.describe(), text);
}

TEST(MessageAnchorTest, WritesOnlyThePartsPresent) {
  EXPECT_EQ(compact(MessageAnchor{}), "{}");
  const MessageAnchor anchor{"main", {}, "f", {}, kAnchorUuid};
  EXPECT_EQ(
      compact(anchor),
      R"({"workstream":"main","symbol":"f","change_request":"a1b2c3d4-e5f6-4789-8abc-def012345678"})");
  // The array form goes by position, so an absent part needs null to hold its place, though
  // trailing parts can be dropped, down to an empty array.
  expect_value_on_all_paths(R"(["main",null,"f",null,"a1b2c3d4-e5f6-4789-8abc-def012345678"])",
                            anchor);
  expect_value_on_all_paths("[]", MessageAnchor{});
}

}  // namespace
}  // namespace norle::protocol::testing
