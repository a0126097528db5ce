/*
 * Pins how the change request types are read from JSON, written back and printed for diagnostics.
 * The read tests hand run_paths an input with its expected outcomes: first for reading text, where
 * an error may carry a line and column, then for the buffered path, and in some rows a third for a
 * path on which a repeated key goes unnoticed. An "ok" does not show what was read, so chosen
 * inputs are also compared by value. Messages are spelled out in full, which makes their wording
 * and positions part of what is pinned.
 */
#include "norle/protocol/change_request.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

// The literal is one run of 16 hex digits written four times, giving the 64 that a hash needs. The
// result is dereferenced unchecked, so the literal must stay well formed. The diagnostic tests
// below expect only its first 12 digits.
const Hash kHash = *Hash::from_hex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// The column in a message is where reading stopped: in the row with two state keys, the second key
// ends at column 23. The missing choice is found only after the tag has picked Resolved, and that
// error has no position even when read from text.
TEST(ChangeRequestStateJsonTest, ReadsOnEachPath) {
  // A numeric tag separates the paths. On the buffered one, 1 selects Resolved by its position and
  // 2 is refused because just two variants exist and there is no catch-all; the other outcomes
  // refuse both numbers. In the array form the tag is not counted, so ["resolved"] has length 0.
  run_paths<ChangeRequestState>({
      {R"({"state":"open"})", "ok", "ok"},
      {R"({"note":null,"state":"open"})", "ok", "ok"},
      {R"({"state":"open","extra":[1,2]})", "ok", "ok"},
      {R"(["open"])", "ok", "ok"},
      {R"({"state":"open","state":"open"})", "duplicate field `state` at line 1 column 23",
       "duplicate field `state`", "ok"},
      {"{}", "missing field `state` at line 1 column 2", "missing field `state`"},
      {"[]", "missing field `state` at line 1 column 2", "missing field `state`"},
      {R"("open")",
       "invalid type: string \"open\", expected internally tagged enum ChangeRequestState at line 1 column 6",
       "invalid type: string \"open\", expected internally tagged enum ChangeRequestState"},
      {R"(["open",1])", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"state":"closed"})",
       "unknown variant `closed`, expected `open` or `resolved` at line 1 column 17",
       "unknown variant `closed`, expected `open` or `resolved`"},
      {R"({"state":1,"choice":"this_side"})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 10", "ok",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"state":2})", "invalid type: integer `2`, expected variant identifier at line 1 column 10",
       "invalid value: integer `2`, expected variant index 0 <= i < 2",
       "invalid type: integer `2`, expected variant identifier"},
      {R"({"state":"resolved"})", "missing field `choice`", "missing field `choice`"},
      {R"(["resolved"])",
       "invalid length 0, expected struct variant ChangeRequestState::Resolved with 1 element",
       "invalid length 0, expected struct variant ChangeRequestState::Resolved with 1 element"},
  });
  // The tag comes last here, so the choice has to be kept until the variant is known.
  expect_value_on_all_paths(R"({"choice":{"edited":"x"},"state":"resolved"})",
                            ChangeRequestState{ChangeRequestState::Resolved{{ResolutionChoice::Edited{"x"}}}});
  expect_value_on_all_paths(R"(["open"])", ChangeRequestState{ChangeRequestState::Open{}});
}

// Unlike the state, this type has a catch-all: an unfamiliar tag such as "fork" reads as Unknown
// and its other keys are ignored. A tag of the wrong JSON type is still an error when read from
// text.
TEST(ChangeRequestOriginJsonTest, ReadsOnEachPath) {
  // On the buffered path 3 selects the variant that needs a point, hence the missing field, while
  // 7 lies past the last variant and lands in the catch-all. A negative number is refused
  // everywhere. ["inherit","main"] is accepted without its changeset because that field is
  // optional; promotion requires both of its fields.
  run_paths<ChangeRequestOrigin>({
      {R"({"kind":"fork","x":1})", "ok", "ok"},
      {R"({"kind":"unknown"})", "ok", "ok"},
      {R"({"kind":7})", "invalid type: integer `7`, expected variant identifier at line 1 column 9",
       "ok", "invalid type: integer `7`, expected variant identifier"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier at line 1 column 10",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier at line 1 column 9",
       "missing field `point`", "invalid type: integer `3`, expected variant identifier"},
      {R"({"kind":"promotion","source":"s"})", "missing field `changeset`", "missing field `changeset`"},
      {R"({"kind":"promotion","source":"s","changeset":"abc"})",
       "hash must be 64 hex characters, got 3", "hash must be 64 hex characters, got 3"},
      {R"({"kind":"resolution_point","point":5})", "invalid type: integer `5`, expected a UUID string",
       "invalid type: integer `5`, expected a UUID string"},
      {R"(["inherit","main"])", "ok", "ok"},
      {R"(["promotion","s"])",
       "invalid length 1, expected struct variant ChangeRequestOrigin::Promotion with 2 elements",
       "invalid length 1, expected struct variant ChangeRequestOrigin::Promotion with 2 elements"},
  });
  // The original tag is not kept: "fork" becomes a plain Unknown, which is written back as
  // "unknown".
  expect_value_on_all_paths(R"({"kind":"fork","x":1})", ChangeRequestOrigin{ChangeRequestOrigin::Unknown{}});
  expect_value_on_all_paths(R"({"parent":"main","kind":"inherit"})",
                            ChangeRequestOrigin{ChangeRequestOrigin::Inherit{"main", std::nullopt}});
  // Checks which variant the "ok" for 7 stands for: index 4, the catch-all, and not merely some
  // variant that happened to read.
  auto unknown = read_on<ChangeRequestOrigin>("buffered", R"({"kind":7})");
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown->v.index(), 4u);
}

// This type has no tag field. A variant without content is a bare string or a map with null, and
// edited must be a single-key map holding a string.
TEST(ResolutionChoiceJsonTest, ReadsOnEachPath) {
  // An empty map counts as the missing content of other_side on the buffered path but not in the
  // text. The bare "edited" names a known variant yet lacks its body, so it gets a different error
  // from "both", which names none.
  run_paths<ResolutionChoice>({
      {R"("this_side")", "ok", "ok"},
      {R"({"other_side":null})", "ok", "ok"},
      {R"({"other_side":{}})", "invalid type: map, expected unit at line 1 column 14", "ok",
       "invalid type: map, expected unit"},
      {R"({"edited":"new body"})", "ok", "ok"},
      {R"("edited")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"edited":5})", "invalid type: integer `5`, expected a string at line 1 column 11",
       "invalid type: integer `5`, expected a string"},
      {R"("both")",
       "unknown variant `both`, expected one of `this_side`, `other_side`, `edited` at line 1 column 6",
       "unknown variant `both`, expected one of `this_side`, `other_side`, `edited`"},
      {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
  });
  expect_value_on_all_paths(R"({"edited":"new body"})", ResolutionChoice{ResolutionChoice::Edited{"new body"}});
  expect_value_on_all_paths(R"("other_side")", ResolutionChoice{ResolutionChoice::OtherSide{}});
}

TEST(ChangeRequestJsonTest, WritesTheirForms) {
  // An absent changeset is written as an explicit null, though reading also accepts the key being
  // left out.
  EXPECT_EQ(compact(ChangeRequestOrigin{ChangeRequestOrigin::Inherit{"main", std::nullopt}}),
            R"({"kind":"inherit","parent":"main","changeset":null})");
  EXPECT_EQ(compact(ChangeRequestOrigin{ChangeRequestOrigin::Unknown{}}), R"({"kind":"unknown"})");
  EXPECT_EQ(compact(ChangeRequestOrigin{ChangeRequestOrigin::Revert{kHash}}),
            R"({"kind":"revert","changeset":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})");
  EXPECT_EQ(compact(ChangeRequestState{ChangeRequestState::Open{}}), R"({"state":"open"})");
  EXPECT_EQ(compact(ChangeRequestState{ChangeRequestState::Resolved{{ResolutionChoice::ThisSide{}}}}),
            R"({"state":"resolved","choice":"this_side"})");
  EXPECT_EQ(compact(ResolutionChoice{ResolutionChoice::Edited{"x"}}), R"({"edited":"x"})");
}

TEST(ChangeRequestJsonTest, DiagnosticText) {
  // Diagnostic text differs from JSON: the variant's name replaces the tag, an absent value prints
  // as None, and a hash is cut to 12 digits without quotes.
  EXPECT_EQ(diag(ChangeRequestOrigin{ChangeRequestOrigin::Inherit{"main", std::nullopt}}),
            "Inherit { parent: \"main\", changeset: None }");
  EXPECT_EQ(diag(ChangeRequestOrigin{ChangeRequestOrigin::Promotion{"s", kHash}}),
            "Promotion { source: \"s\", changeset: Hash(0123456789ab) }");
  EXPECT_EQ(diag(ChangeRequestState{ChangeRequestState::Resolved{{ResolutionChoice::Edited{"main"}}}}),
            "Resolved { choice: Edited(\"main\") }");
  EXPECT_EQ(diag(ChangeRequestState{ChangeRequestState::Resolved{{ResolutionChoice::ThisSide{}}}}),
            "Resolved { choice: ThisSide }");
  EXPECT_EQ(diag(ChangeRequestState{ChangeRequestState::Open{}}), "Open");
  // The second argument selects the multi-line layout, which indents by four spaces per level and
  // ends each nested item with a comma. A present optional is wrapped in Some, a level of its own.
  EXPECT_EQ(diag(ChangeRequestOrigin{ChangeRequestOrigin::Inherit{"main", kHash}}, true),
            "Inherit {\n"
            "    parent: \"main\",\n"
            "    changeset: Some(\n"
            "        Hash(0123456789ab),\n"
            "    ),\n"
            "}");
}

}  // namespace
}  // namespace norle::protocol::testing
