// Workstream, state and change replies: defaults only for missing members,
// the checked state and the unchecked page, array forms of each length.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "response_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace response_workstreams_test {

using namespace responses;

// 64 hex digits, the full length of a hash, so that from_hex in binary_file gives a value to
// dereference.
const std::string kBlob(64, 'b');

std::string file_json(std::string_view path) {
  return R"({"path":")" + std::string(path) + R"(","status":"binary","segments":[],"blob":")" +
         kBlob + "\"}";
}

// Builds the record that file_json describes, so the two have to be changed together. `segments`
// stays empty, as in the JSON.
std::shared_ptr<const FileState> binary_file(std::string path) {
  FileState f;
  f.path = std::move(path);
  f.status = FileStatus::Binary;
  f.blob = *Hash::from_hex(kBlob);
  return std::make_shared<const FileState>(std::move(f));
}

TEST(WorkstreamRepliesTest, ArchivedDefaultsApplyOnlyToMissingMembers) {
  const std::string ws(kWorkstreamJson);
  const NorleResponse archived{WorkstreamArchived{workstream_info(), 0, {}, {}, {}}};
  expect_reads(R"({"type":"workstream_archived","workstream":)" + ws + "}", archived);
  // Only the workstream is required, in either form; the count defaults to 0 and the three lists
  // to empty.
  expect_reads(R"(["workstream_archived",)" + ws + "]", archived);
  // Member names are matched with case: `Unpromoted` is skipped as unknown and its 4 is lost, so
  // the count stays 0.
  expect_reads(R"({"type":"workstream_archived","Unpromoted":4,"workstream":)" + ws + "}",
               archived);
  // `@` stands for the quoted kUuid, as `#` does for kHash.
  expect_reads(R"(["workstream_archived",)" + ws + R"(,2,[@],[],["c"]])",
               NorleResponse{WorkstreamArchived{workstream_info(), 2, {kUuid}, {}, {"c"}}});
  const std::string no_ws =
      R"({"type":"workstream_archived","unpromoted":1,"closed_change_requests":[],"closed_suggestions":[],"released_claims":[]})";
  // Null does not count as missing: it is refused for the count and for a list, both of which may
  // be left out.
  expect_refusals<NorleResponse>({
      {no_ws, "missing field `workstream`"},
      {R"({"type":"workstream_archived","unpromoted":null,"workstream":)" + ws + "}",
       "invalid type: null, expected u64"},
      {R"({"type":"workstream_archived","released_claims":null,"workstream":)" + ws + "}",
       "invalid type: null, expected a sequence"},
      {R"({"type":"workstreams","workstreams":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"workstream"})", "missing field `workstream`"},
  });
  expect_reads(R"({"type":"workstreams","workstreams":[]})", NorleResponse{Workstreams{}});
}

TEST(WorkstreamRepliesTest, HeadAndChanges) {
  // The largest u64, 2^64 - 1, has to be read exactly, which a pass through a double would not
  // allow.
  expect_reads(R"({"type":"head","workstream":"w","head":#,"seq":18446744073709551615})",
               NorleResponse{Head{"w", kHash, 18446744073709551615u}});
  expect_reads(R"({"type":"changes","workstream":"w","head":#,"changes":[],"more":true})",
               NorleResponse{Changes{"w", kHash, {}, true}});
  expect_refusals<NorleResponse>({
      {R"({"type":"head","workstream":"w","head":#})", "missing field `seq`"},
      {R"({"type":"head","workstream":"w","head":#,"seq":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"head","workstream":1,"head":#,"seq":1})",
       "invalid type: integer `1`, expected a string"},
      {R"(["head","w",#])", short_array<NorleResponse>(2, "Head", 3)},
      {R"({"type":"changes","workstream":"w","head":#,"changes":[],"more":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"changes","workstream":"w","head":#,"changes":[]})", "missing field `more`"},
      {R"(["changes","w",#,[]])", short_array<NorleResponse>(3, "Changes", 4)},
      {R"({"type":"refreshed","head":#,"change_requests":[]})", "missing field `inherited`"},
  });
  expect_reads(R"({"type":"refreshed","head":#,"inherited":[],"change_requests":[]})",
               NorleResponse{Refreshed{kHash, {}, {}}});
}

// A whole state is checked entry by entry in key order; the id is kept as
// sent. A page is taken as sent.
TEST(WorkstreamRepliesTest, StateIsCheckedAndPageIsNot) {
  const auto state_reply = [](std::string files) {
    return R"({"type":"state","state":{"id":#,"files":{)" + files + "}}}";
  };
  // The `#` marks have to be filled in here, because read_on is called directly and not through
  // expect_reads.
  const auto read_state = [](const std::string& input) {
    return read_on<NorleResponse>("buffered", filled(input));
  };
  auto empty = read_state(state_reply(""));
  ASSERT_TRUE(empty.ok()) << empty.error().to_string();
  EXPECT_EQ(std::get<State>(empty->v).state, (WorkstreamState{kHash, {}}));

  // The id does not match the files: kept as sent. A key given twice keeps
  // the later record, and only that one is checked.
  auto twice = read_state(state_reply(R"("a":)" + file_json("b") + R"(,"a":)" + file_json("a")));
  ASSERT_TRUE(twice.ok()) << twice.error().to_string();
  // The first record for `a` has the path `b` and would be refused if it were checked. The
  // expected file is a separate object behind its own pointer, so the states can match only if
  // files are compared by content.
  EXPECT_EQ(std::get<State>(twice->v).state, (WorkstreamState{kHash, {{"a", binary_file("a")}}}));

  // Both records are under the wrong key and `z` comes first in the text, but `b.rs` sorts before
  // it, so its error is the one reported.
  EXPECT_EQ(read_state(state_reply(R"("z":)" + file_json("y") + R"(,"b.rs":)" + file_json("a.rs")))
                .error()
                .to_string(),
            "file 'a.rs' is stored under key 'b.rs'");
  EXPECT_EQ(read_state(R"(["state"])").error().to_string(),
            short_array<NorleResponse>(0, "State", 1));

  const StatePage last{kHash, {{"a", binary_file("a")}}, {}};
  // Lacks the closing brace so that the cases can add `next`. The second `a` replaces the first,
  // as in a whole state.
  const std::string page = R"({"type":"state_page","id":#,"files":{"a":)" + file_json("b") +
                           R"(,"a":)" + file_json("a") + "}";
  expect_reads(page + "}", NorleResponse{last});
  expect_reads(page + R"(,"next":null})", NorleResponse{last});
  // An empty `next` is a value of its own and is not folded into absent, as null is.
  expect_reads(page + R"(,"next":""})",
               NorleResponse{StatePage{kHash, {{"a", binary_file("a")}}, ""}});
  // The array form may leave off `next` but not `files`: with the id alone it is refused below at
  // position 1 of 3.
  expect_reads(R"(["state_page",#,{}])", NorleResponse{StatePage{kHash, {}, {}}});
  expect_reads(R"(["state_page",#,{},"c"])", NorleResponse{StatePage{kHash, {}, "c"}});
  // A moved file is not refused on a page.
  expect_reads(R"({"type":"state_page","id":#,"files":{"b":)" + file_json("a") + "}}",
               NorleResponse{StatePage{kHash, {{"b", binary_file("a")}}, {}}});
  expect_refusals<NorleResponse>(
      {{R"(["state_page",#])", short_array<NorleResponse>(1, "StatePage", 3)}});
  // An absent `next` is written as null and not left out, although reading accepts both.
  expect_round_trip(NorleResponse{StatePage{kHash, {}, {}}},
                    R"({"type":"state_page","id":#,"files":{},"next":null})");
}

}  // namespace response_workstreams_test
}  // namespace norle::protocol::testing
