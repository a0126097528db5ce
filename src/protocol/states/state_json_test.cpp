/*
 * Checks how workstream states and state manifests are read from JSON, written back and printed
 * for debugging. Inputs go through a text path, whose errors end with a line and column, and a
 * buffered path, whose errors do not. For a workstream state the tests also pin that entries are
 * checked once the raw form is read, while the stored id is taken over without being compared with
 * the files.
 */
#include "norle/protocol/states/state_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

// Well-formed as a hash but not computed from any files here, so a read that recomputed the id
// would show.
const std::string kStateId(64, 'e');
const std::string kBlob(64, 'b');

// Builds a valid binary file: a blob and no segments. The path is pasted in without JSON escaping,
// so it must not contain quotes or backslashes.
std::string file_json(std::string_view path) {
  return R"({"path":")" + std::string(path) + R"(","status":"binary","segments":[],"blob":")" +
         kBlob + "\"}";
}

// Reads a workstream state on one path; the outcome's text, or "ok".
std::string state_outcome(std::string_view path, std::string_view input) {
  return outcome_on<WorkstreamState>(path, input);
}

TEST(WorkstreamStateJsonTest, ReadsTheRawFormThenChecksEveryEntry) {
  const std::string good =
      R"({"id":")" + kStateId + R"(","files":{"a.rs":)" + file_json("a.rs") + "}}";
  auto read = read_on<WorkstreamState>("buffered", good);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  // The stored id is kept, not recomputed.
  EXPECT_EQ(read->id.to_hex(), kStateId);
  ASSERT_EQ(read->files.size(), 1u);
  EXPECT_EQ(read->files.at("a.rs")->blob->to_hex(), kBlob);
  EXPECT_NE(WorkstreamState::compute_id(read->files), read->id);

  struct Case {
    std::string input;
    std::string text;
    std::string buffered;
  };
  const std::string moved =
      R"({"id":")" + kStateId + R"(","files":{"b.rs":)" + file_json("a.rs") + "}}";
  // Entries are checked in key order: the smaller bad key is reported.
  const std::string two_bad = R"({"id":")" + kStateId + R"(","files":{"z":)" + file_json("y") +
                              R"(,"./b":)" + file_json("./b") + "}}";
  // The entry checks run after the whole document is read, so their column is the input's length.
  // A wrong type is reported earlier: in the row with `"files":[]` the colon is column 81 and the
  // bracket 82, and the error names 81.
  const Case cases[] = {
      {moved,
       "file 'a.rs' is stored under key 'b.rs' at line 1 column " + std::to_string(moved.size()),
       "file 'a.rs' is stored under key 'b.rs'"},
      {two_bad,
       "file key './b' is not canonical (expected 'b') at line 1 column " +
           std::to_string(two_bad.size()),
       "file key './b' is not canonical (expected 'b')"},
      {R"({"id":")" + kStateId + "\"}", "missing field `files` at line 1 column 73",
       "missing field `files`"},
      {R"({"files":{}})", "missing field `id` at line 1 column 12", "missing field `id`"},
      {R"({"id":")" + kStateId + R"(","files":[]})",
       "invalid type: sequence, expected a map at line 1 column 81",
       "invalid type: sequence, expected a map"},
      {R"([")" + kStateId + R"("])",
       "invalid length 1, expected struct RawWorkstreamState with 2 elements at line 1 column 68",
       "invalid length 1, expected struct RawWorkstreamState with 2 elements"},
      {R"("state")",
       "invalid type: string \"state\", expected struct RawWorkstreamState at line 1 column 7",
       "invalid type: string \"state\", expected struct RawWorkstreamState"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state_outcome("text", c.input), c.text) << c.input;
    EXPECT_EQ(state_outcome("buffered", c.input), c.buffered) << c.input;
  }
}

TEST(WorkstreamStateJsonTest, WritesKeysInByteOrderAndPrints) {
  StateFiles files;
  // "a" goes in first, yet `B` (0x42) sorts before `a` (0x61) in the output.
  files.emplace("a",
                std::make_shared<const FileState>(FileState{"a", FileStatus::Parsed, {}, {}, {}}));
  files.emplace("B",
                std::make_shared<const FileState>(FileState{"B", FileStatus::Opaque, {}, {}, {}}));
  const WorkstreamState state = WorkstreamState::from_files(std::move(files));
  const std::string written = compact(state);
  // An absent blob and withheld mark are left out of the JSON, but the debug form below prints
  // them as None.
  EXPECT_EQ(written, R"({"id":")" + state.id.to_hex() +
                         R"(","files":{"B":{"path":"B","status":"opaque","segments":[]},)"
                         R"("a":{"path":"a","status":"parsed","segments":[]}}})");
  auto back = json::from_text<WorkstreamState>(written);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(back->id, state.id);
  ASSERT_EQ(back->files.size(), 2u);
  // The map holds shared pointers, so the file states themselves are compared; comparing the
  // pointers would fail for a state that was read back.
  EXPECT_EQ(*back->files.at("B"), *state.files.at("B"));

  EXPECT_EQ(
      diag(state),
      "WorkstreamState { id: Hash(" + state.id.to_hex().substr(0, 12) +
          "), files: {\"B\": FileState { path: \"B\", status: Opaque, segments: [], blob: None, "
          "withheld: None }, \"a\": FileState { path: \"a\", status: Parsed, segments: [], "
          "blob: None, withheld: None }} }");
}

TEST(StateManifestJsonTest, ReadsOnEachPath) {
  const std::string a(64, 'a'), c(64, 'c');
  // With `"x":"abc"` the string ends at column 91 and the error names 92, the brace that closes
  // the files map.
  run_paths<StateManifest>({
      {R"({"id":")" + kStateId + R"(","files":{}})", "ok", "ok"},
      {R"({"files":{}})", "missing field `id` at line 1 column 12", "missing field `id`"},
      {R"({"id":")" + kStateId + R"(","files":{"x":"abc"}})",
       "hash must be 64 hex characters, got 3 at line 1 column 92",
       "hash must be 64 hex characters, got 3"},
      {R"({"id":")" + kStateId + R"(","files":{"x":null}})",
       "invalid type: null, expected a string at line 1 column 90",
       "invalid type: null, expected a string"},
  });
  const StateManifest expected{*Hash::from_hex(kStateId), {{"x", *Hash::from_hex(c)}}};
  // The key `x` comes twice and the last value wins; its upper-case digits read as the same hash
  // as lower-case ones. The id may follow the files.
  expect_value_on_all_paths(R"({"files":{"x":")" + a + R"(","x":")" + std::string(64, 'C') +
                                R"("},"id":")" + kStateId + "\"}",
                            expected);
}

}  // namespace
}  // namespace norle::protocol::testing
