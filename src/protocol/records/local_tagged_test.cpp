// The tagged records of the local store's files: history origins and
// stitch lane states.
#include <gtest/gtest.h>

#include "json_test_paths.h"
#include "norle/protocol/records/origin.h"
#include "norle/protocol/records/stitch_lane_status.h"

namespace norle::protocol::testing {
namespace {

// A tagged value names its variant in kind, or in the first element when given as an array. The
// keys of an object may come in any order, which the second case checks by putting kind last.
TEST(OriginJsonTest, ReadsOnEachPath) {
  const Origin promoted{Origin::Promoted{"main", kHash}};
  expect_value_on_all_paths(hashed(R"({"kind":"promoted","from":"main","stitch":#})"), promoted);
  expect_value_on_all_paths(hashed(R"({"stitch":#,"from":"main","kind":"promoted"})"), promoted);
  expect_value_on_all_paths(hashed(R"(["promoted","main",#])"), promoted);
  // An empty list is accepted for of, and the unknown key note is skipped.
  expect_value_on_all_paths(R"({"kind":"revert","of":[],"note":{"x":1}})",
                            Origin{Origin::Revert{}});
  // Stitch has no fields, so of is just an unknown key here and its numbers are not checked as
  // hashes.
  expect_value_on_all_paths(R"({"kind":"stitch","of":[1,2]})", Origin{Origin::Stitch{}});
  // An unknown tag is reported with a column on the first path, such as 16 for the closing quote
  // of Stitch, while faults in a variant's fields carry none. Lengths leave out the tag, so
  // promoted with main alone counts as 1 of 2. Fields are taken in input order: the bad hash xyz
  // is reported before the second from. An extra array element is refused even for stitch,
  // although objects may hold extra keys. Case matters, so From does not fill from.
  run_paths<Origin>({
      {R"(["promoted","main"])",
       "invalid length 1, expected struct variant Origin::Promoted with 2 elements",
       "invalid length 1, expected struct variant Origin::Promoted with 2 elements"},
      {hashed(R"(["promoted","main",#,1])"), "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {hashed(R"({"kind":"promoted","stitch":#})"), "missing field `from`", "missing field `from`"},
      {R"({"kind":"promoted"})", "missing field `from`", "missing field `from`"},
      {hashed(R"({"kind":"promoted","From":"main","stitch":#})"), "missing field `from`",
       "missing field `from`"},
      {hashed(R"({"kind":"inherited","from":"a","from":"b","changeset":#})"),
       "duplicate field `from`", "duplicate field `from`", "ok"},
      {R"({"kind":"inherited","from":"a","changeset":"xyz","from":"b"})",
       "hash must be 64 hex characters, got 3", "hash must be 64 hex characters, got 3"},
      {hashed(R"({"kind":"revert","of":#})"),
       "invalid type: string \"" + std::string(kHashHex) + "\", expected a sequence",
       "invalid type: string \"" + std::string(kHashHex) + "\", expected a sequence"},
      {R"(["stitch",null])", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":"Stitch"})",
       "unknown variant `Stitch`, expected one of `stitch`, `promoted`, `inherited`, `revert` at "
       "line 1 column 16",
       "unknown variant `Stitch`, expected one of `stitch`, `promoted`, `inherited`, `revert`"},
      // Files are read from text: no variant by number there.
      {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier at line 1 column 9",
       "ok", "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":4})", "invalid type: integer `4`, expected variant identifier at line 1 column 9",
       "invalid value: integer `4`, expected variant index 0 <= i < 4",
       "invalid type: integer `4`, expected variant identifier"},
      {R"("stitch")",
       "invalid type: string \"stitch\", expected internally tagged enum Origin at line 1 column 8",
       "invalid type: string \"stitch\", expected internally tagged enum Origin"},
  });
  // The inner braces make the list, which holds one hash and is written as an array.
  EXPECT_EQ(compact(Origin{Origin::Revert{{kHash}}}), hashed(R"({"kind":"revert","of":[#]})"));
  EXPECT_EQ(diag(promoted), R"(Promoted { from: "main", stitch: Hash(0123456789ab) })");
}

TEST(StitchLaneStatusJsonTest, ReadsOnEachPath) {
  // The tag key is state for this type, and it too may follow the fields.
  expect_value_on_all_paths(R"({"reason":"waits on main","state":"waiting"})",
                            StitchLaneStatus{StitchLaneStatus::Waiting{"waits on main"}});
  expect_value_on_all_paths(hashed(R"(["norled",#])"),
                            StitchLaneStatus{StitchLaneStatus::Norled{kHash}});
  // Withdrawn has no fields, so a reason of the wrong type is ignored.
  expect_value_on_all_paths(R"({"state":"withdrawn","reason":1})",
                            StitchLaneStatus{StitchLaneStatus::Withdrawn{}});
  // A repeated tag is an error on the first two paths even though both values are equal; column 28
  // is the closing quote of the second state. The lengths again leave out the tag, so waiting
  // alone counts as 0 of 1. A null changeset fails as a wrong type, since the hash is read from a
  // string.
  run_paths<StitchLaneStatus>({
      {R"(["waiting"])",
       "invalid length 0, expected struct variant StitchLaneStatus::Waiting with 1 element",
       "invalid length 0, expected struct variant StitchLaneStatus::Waiting with 1 element"},
      {R"(["waiting","r",1])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      {R"({"state":"norled","changeset":null})", "invalid type: null, expected a string",
       "invalid type: null, expected a string"},
      {R"({"state":"queued"})",
       "unknown variant `queued`, expected one of `waiting`, `norled`, `withdrawn` at line 1 "
       "column 17",
       "unknown variant `queued`, expected one of `waiting`, `norled`, `withdrawn`"},
      {R"({"state":"withdrawn","state":"withdrawn"})",
       "duplicate field `state` at line 1 column 28", "duplicate field `state`", "ok"},
  });
  EXPECT_EQ(compact(StitchLaneStatus{StitchLaneStatus::Withdrawn{}}), R"({"state":"withdrawn"})");
}

}  // namespace
}  // namespace norle::protocol::testing
