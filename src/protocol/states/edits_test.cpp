/*
 * Tests the JSON of file edits, file moves and carried drafts: which fields may be absent, which
 * are required, and the error texts. Inputs are short literals, so the expected columns are
 * written as plain numbers.
 */
#include "norle/protocol/states/edits.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

TEST(FileEditJsonTest, ReadsAndWrites) {
  // Absent content is written as null, yet the key may also be missing when read.
  EXPECT_EQ(compact(FileEdit{"a.txt", std::nullopt}), R"({"path":"a.txt","content":null})");
  expect_value_on_all_paths(R"({"path":"a.txt"})", FileEdit{"a.txt", std::nullopt});
  expect_value_on_all_paths(R"(["a.txt","x"])", FileEdit{"a.txt", "x"});
  // An object or an array is accepted, but a bare path string is refused at its closing quote,
  // column 7.
  run_paths<FileEdit>({
      {R"({"content":"x"})", "missing field `path` at line 1 column 15", "missing field `path`"},
      {R"("a.txt")", "invalid type: string \"a.txt\", expected struct FileEdit at line 1 column 7",
       "invalid type: string \"a.txt\", expected struct FileEdit"},
  });
  run_paths<FileMoveEdit>(
      {{R"({"from":"a"})", "missing field `to` at line 1 column 12", "missing field `to`"}});
}

TEST(CarriedDraftJsonTest, OpsAndMetaDefault) {
  const CarriedDraft bare{
      "laptop", base::Timestamp::from_unix(1714564800, 0), kHash, {}, json::Value()};
  const std::string text = compact(bare);
  EXPECT_EQ(
      text,
      hashed(
          R"({"device":"laptop","updated_at":"2024-05-01T12:00:00Z","base_head":#,"ops":[],"meta":null})"));
  // With ops and meta missing, the result equals bare, which has an empty list and a null value.
  expect_value_on_all_paths(
      hashed(R"({"device":"laptop","updated_at":"2024-05-01T12:00:00Z","base_head":#})"), bare);
  CarriedDraft with_meta = bare;
  with_meta.meta = *json::parse_value(R"({"b":[1,2.5,"x"],"a":null})", json::Input::Text);
  expect_value_on_all_paths(compact(with_meta), with_meta);
  // The diagnostic form lists "a" before "b" although the input had them the other way round.
  EXPECT_EQ(diag(with_meta).substr(diag(with_meta).find("meta")),
            R"(meta: Object {"a": Null, "b": Array [Number(1), Number(2.5), String("x")]} })");
  run_paths<CarriedDraft>({
      {R"({"device":"laptop","updated_at":"2024-05-01T12:00:00Z"})",
       "missing field `base_head` at line 1 column 55", "missing field `base_head`"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
