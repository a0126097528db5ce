// Stitch, edit, history and log requests: whole changesets and batches,
// edits by whole files, optional u32 limits and the log filter.
#include <gtest/gtest.h>

#include "norle/protocol/requests/norle_request.h"
#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace request_stitches_test {

using namespace requests;

// Builds the one changeset that the tables below share, holding a single file move. It is built
// afresh on each call, so a test can hand it over without affecting another. Members not assigned
// here keep the defaults of Changeset.
Changeset sample_changeset() {
  Changeset c;
  c.id = kHash;
  c.change_id = kUuid;
  c.author = "ana";
  c.intent = "fix";
  // The result is dereferenced without a check, so this literal has to stay a well-formed RFC 3339
  // time.
  c.created_at = *base::Timestamp::parse_rfc3339("2024-05-01T12:00:00Z");
  c.ops = {Operation{Operation::FileMove{"a.rs", "b.rs"}}};
  return c;
}

// Written from the same value the expectations use, so the JSON and sample_changeset() cannot
// drift apart. The tests below therefore check where a changeset sits in a request and do not pin
// the changeset's own JSON form.
const std::string kChangeset = compact(sample_changeset());

// `json` with "CS" replaced by the changeset's JSON.
std::string with_changeset(std::string_view json) {
  // The marker is matched as plain text, so a template must not contain the letters CS anywhere
  // else, for example in a workstream name.
  return replaced(std::string(json), "CS", kChangeset);
}

// Covers both spellings of a request: an object with a "type" member, and an array whose first
// element is the tag and whose other elements are the members in order. Members left off the end
// of the array take the same defaults as members absent from the object.
TEST(StitchRequestsTest, SubmitStitchDefaultsItsBlobsAndFlag) {
  const NorleRequest bare{SubmitStitch{"w", sample_changeset(), {}, false}};
  expect_reads(with_changeset(R"({"type":"submit_stitch","workstream":"w","changeset":CS})"), bare);
  expect_reads(with_changeset(R"(["submit_stitch","w",CS])"), bare);
  // Here # stands for the quoted text of kHash, so it can serve as a map key as well as a value.
  expect_reads(with_changeset(R"(["submit_stitch","w",CS,{#:"a"},true])"),
               NorleRequest{SubmitStitch{"w", sample_changeset(), {{kHash, "a"}}, true}});
  // One character short of the 64 a hash needs, so the refusal must come from the length and
  // report 63.
  const std::string short_hash(63, 'a');
  // The length in an array's refusal leaves out the tag: ["submit_stitch","w"] counts as 1. The
  // expected number covers all four members, even though blobs and allow_revert may be left out.
  expect_refusals({
      {R"(["submit_stitch","w"])",
       "invalid length 1, expected struct variant NorleRequest::SubmitStitch with 4 elements"},
      {R"({"type":"submit_stitch","workstream":"w","changeset":5})",
       "invalid type: integer `5`, expected struct Changeset"},
  });
  // Each row adds one bad member to an otherwise complete request. Leaving out allow_revert or
  // blobs gives the default, but an explicit null is refused, because neither member is optional
  // in the sense of accepting null.
  for (const auto& [member, error] : std::initializer_list<std::pair<std::string, std::string>>{
           {R"("allow_revert":null)", "invalid type: null, expected a boolean"},
           {R"("allow_revert":"true")", "invalid type: string \"true\", expected a boolean"},
           {R"("blobs":null)", "invalid type: null, expected a map"},
           {R"("blobs":{")" + short_hash + R"(":"x"})", "hash must be 64 hex characters, got 63"},
       }) {
    // The extra member goes in after the two required ones, so no missing field can be reported in
    // place of the error under test.
    const std::string input = with_changeset(
        R"({"type":"submit_stitch","workstream":"w","changeset":CS,)" + std::string(member) + "}");
    expect_refusals({{input, error}});
  }
  // A key repeated inside the blobs map is not an error: the later entry replaces the earlier one,
  // so "x" then "y" leaves "y". A repeated member of the request itself is treated differently, as
  // the `since` row further down shows. The reader is called directly here, so filled() has to
  // expand # first.
  auto later = json::from_text<NorleRequest>(filled(with_changeset(
      R"({"type":"submit_stitch","workstream":"w","changeset":CS,"blobs":{#:"x",#:"y"}})")));
  ASSERT_TRUE(later.ok()) << later.error().to_string();
  EXPECT_EQ(std::get<SubmitStitch>(later->v).blobs.at(kHash), "y");
}

// Batches and edits nest further records, and these take the object and array spellings too,
// independently of the spelling of the request around them.
TEST(StitchRequestsTest, SubmitStitchesAndEdits) {
  expect_reads(R"({"type":"submit_stitches","workstream":"w","stitches":[]})",
               NorleRequest{SubmitStitches{"w", {}}});
  // The inner record names only its changeset, so its blobs and flag fall back to empty and false,
  // just as in a single submit_stitch.
  expect_reads(with_changeset(R"(["submit_stitches","w",[{"changeset":CS}]])"),
               NorleRequest{SubmitStitches{"w", {BatchStitch{sample_changeset(), {}, false}}}});
  // The expected value for three inputs: optional members absent, why and agent given as null, and
  // the array cut off after the intent.
  const NorleRequest edit{SubmitEdit{"w", "tidy", {}, {}, {}, {}, false}};
  expect_reads(R"({"type":"submit_edit","workstream":"w","intent":"tidy"})", edit);
  expect_reads(R"({"type":"submit_edit","workstream":"w","intent":"tidy","why":null,"agent":null})",
               edit);
  expect_reads(R"(["submit_edit","w","tidy"])", edit);
  // Mixes the spellings within one list. {"path":"a"} and ["b",null] both leave the content empty,
  // while ["c","x"] sets it, so a missing content and a null one read alike.
  expect_reads(
      R"({"type":"submit_edit","workstream":"w","intent":"tidy","files":[{"path":"a"},["b",null],["c","x"]],"moves":[["d","e"]]})",
      NorleRequest{SubmitEdit{"w",
                              "tidy",
                              {},
                              {},
                              {FileEdit{"a", {}}, FileEdit{"b", {}}, FileEdit{"c", "x"}},
                              {FileMoveEdit{"d", "e"}},
                              false}});
  // Required members are reported in declaration order: with nothing but the tag, `workstream` is
  // named, and once that is present, `intent`. Null is refused for files and allow_revert although
  // why and agent accept it. A nested record has no tag to discount, so [] inside files has length
  // 0 out of 2.
  expect_refusals({
      {R"({"type":"submit_stitches","workstream":"w","stitches":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"type":"submit_stitches","workstream":"w"})", "missing field `stitches`"},
      {R"(["submit_stitches","w"])",
       "invalid length 1, expected struct variant NorleRequest::SubmitStitches with 2 elements"},
      {R"({"type":"submit_stitches","workstream":"w","stitches":[{}]})",
       "missing field `changeset`"},
      {R"({"type":"submit_edit"})", "missing field `workstream`"},
      {R"({"type":"submit_edit","workstream":"w"})", "missing field `intent`"},
      {R"(["submit_edit","w"])",
       "invalid length 1, expected struct variant NorleRequest::SubmitEdit with 7 elements"},
      {R"({"type":"submit_edit","workstream":"w","intent":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"type":"submit_edit","workstream":"w","intent":"i","files":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"submit_edit","workstream":"w","intent":"i","allow_revert":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"submit_edit","workstream":"w","intent":"i","files":[{"content":"x"}]})",
       "missing field `path`"},
      {R"({"type":"submit_edit","workstream":"w","intent":"i","files":[[]]})",
       "invalid length 0, expected struct FileEdit with 2 elements"},
      {R"({"type":"submit_edit","workstream":"w","intent":"i","moves":[{"from":"a"}]})",
       "missing field `to`"},
  });
}

TEST(StitchRequestsTest, ChangesHistoryAndLimits) {
  // For since and limit, absent and null mean the same: no value. Both spellings must give equal
  // requests.
  expect_reads(R"({"type":"changes_since","workstream":"w"})",
               NorleRequest{ChangesSince{"w", {}, {}}});
  expect_reads(R"({"type":"changes_since","workstream":"w","since":null,"limit":null})",
               NorleRequest{ChangesSince{"w", {}, {}}});
  // 4294967295 is the largest u32 and must be accepted; the first refusal below is the next
  // integer up, 4294967296.
  expect_reads(R"(["changes_since","w",#,4294967295])",
               NorleRequest{ChangesSince{"w", kHash, 4294967295u}});
  expect_reads(R"({"type":"history","workstream":"w"})", NorleRequest{History{"w", {}, {}}});
  expect_reads(R"(["history","w",null,null])", NorleRequest{History{"w", {}, {}}});
  expect_reads(R"({"type":"symbol_history","workstream":"w","symbol":"a.rs::f"})",
               NorleRequest{SymbolHistory{"w", "a.rs::f", {}, false}});
  // with_dependencies may be left out when reading and is then false, yet the writer puts it out
  // even when false, as the round trips below show.
  expect_reads(R"({"type":"promote","from":"a","to":"b","changesets":[#]})",
               NorleRequest{Promote{"a", "b", {kHash}, false}});
  // Integers outside the range are refused as an invalid value, while 2.5 and true are refused as
  // an invalid type. The `before` of a history is a u64, so its error names that type. A third
  // text in a row gives the outcome where it differs between ways of reading, with "ok" for input
  // accepted there: the repeated `since` is such a case.
  expect_refusals({
      {R"({"type":"changes_since","workstream":"w","limit":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"changes_since","workstream":"w","limit":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"type":"changes_since","workstream":"w","limit":2.5})",
       "invalid type: floating point `2.5`, expected u32"},
      {R"({"type":"changes_since","workstream":"w","limit":true})",
       "invalid type: boolean `true`, expected u32"},
      {R"({"type":"changes_since","workstream":"w","since":null,"since":null})",
       "duplicate field `since`", "ok"},
      {R"(["changes_since"])",
       "invalid length 0, expected struct variant NorleRequest::ChangesSince with 3 elements"},
      {R"(["history"])",
       "invalid length 0, expected struct variant NorleRequest::History with 3 elements"},
      {R"({"type":"history","workstream":"w","before":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"symbol_history","workstream":"w"})", "missing field `symbol`"},
      {R"({"type":"symbol_history"})", "missing field `workstream`"},
      {R"({"type":"symbol_history","workstream":"w","symbol":"s","only_file_symbols":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"promote"})", "missing field `from`"},
      {R"({"type":"promote","from":"a"})", "missing field `to`"},
      {R"({"type":"promote","from":"a","to":"b"})", "missing field `changesets`"},
  });
}

TEST(StitchRequestsTest, RevertUndoAndTheLog) {
  // The entry is optional, so absent, null and an array holding only the tag all read as an Undo
  // without one.
  expect_reads(R"({"type":"undo"})", NorleRequest{Undo{}});
  expect_reads(R"(["undo"])", NorleRequest{Undo{}});
  expect_reads(R"({"type":"undo","entry":null})", NorleRequest{Undo{}});
  expect_reads(R"({"type":"query_log"})", NorleRequest{QueryLog{}});
  expect_reads(R"({"type":"query_log","filter":{}})", NorleRequest{QueryLog{}});
  // The filter's members run actor, agent, workstream, symbol, before, limit; the 50 in sixth
  // place is the limit.
  expect_reads(R"({"type":"query_log","filter":{"actor":null,"limit":50}})",
               NorleRequest{QueryLog{LogFilter{{}, {}, {}, {}, {}, 50}}});
  // A filter can be an array as well. The null leaves agent empty, 7 lands in `before`, and the
  // sixth element is absent, so there is no limit.
  expect_reads(R"(["query_log",["ann",null,"w","s",7]])",
               NorleRequest{QueryLog{LogFilter{"ann", {}, "w", "s", 7, {}}}});
  // Members of the filter may be null, but the filter itself may not: it is either left out or a
  // struct. All three members of a revert are required, so two elements after the tag are too few,
  // whereas undo takes one at most and refuses two.
  expect_refusals({
      {R"(["revert","w",#])",
       "invalid length 2, expected struct variant NorleRequest::Revert with 3 elements"},
      {R"({"type":"revert","workstream":"w","changeset":#})", "missing field `why`"},
      {R"({"type":"revert","workstream":"w","changeset":"x","why":"y"})",
       "hash must be 64 hex characters, got 1"},
      {R"(["undo",null,null])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      {R"({"type":"query_log","filter":null})", "invalid type: null, expected struct LogFilter"},
      {R"({"type":"query_log","filter":{"limit":4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"query_log","filter":[null,null,null,null,null,null,null]})",
       "invalid length 7, expected 6 elements in sequence",
       "invalid length 7, expected fewer elements in array"},
      {R"({"type":"query_log","filter":{"before":"1"}})",
       "invalid type: string \"1\", expected u64"},
  });
}

// Pins the exact text written, including which defaults are left out. A false allow_revert is
// omitted, but with_dependencies is written as false. Empty blobs appear as {} in submit_stitch
// yet vanish inside a batch. An edit writes why, agent and files even when empty, but drops empty
// moves.
TEST(StitchRequestsTest, WrittenAndReadBack) {
  // The text is held as std::string, not as a view, because with_changeset returns a temporary
  // that would be gone before the loop runs.
  const std::pair<NorleRequest, std::string> cases[] = {
      {NorleRequest{SubmitStitch{"w", sample_changeset(), {}, false}},
       with_changeset(R"({"type":"submit_stitch","workstream":"w","changeset":CS,"blobs":{}})")},
      {NorleRequest{SubmitStitch{"w", sample_changeset(), {{kHash, "aGk="}}, true}},
       with_changeset(
           R"({"type":"submit_stitch","workstream":"w","changeset":CS,"blobs":{#:"aGk="},"allow_revert":true})")},
      {NorleRequest{SubmitStitches{"w", {BatchStitch{sample_changeset(), {}, false}}}},
       with_changeset(
           R"({"type":"submit_stitches","workstream":"w","stitches":[{"changeset":CS}]})")},
      {NorleRequest{SubmitEdit{"w", "tidy", {}, {}, {}, {}, false}},
       R"({"type":"submit_edit","workstream":"w","intent":"tidy","why":null,"agent":null,"files":[]})"},
      {NorleRequest{SubmitEdit{"w",
                               "tidy",
                               "why",
                               AgentInfo{"bot", {}},
                               {FileEdit{"a", "x"}},
                               {FileMoveEdit{"b", "c"}},
                               true}},
       R"({"type":"submit_edit","workstream":"w","intent":"tidy","why":"why","agent":{"name":"bot","model":null},)"
       R"("files":[{"path":"a","content":"x"}],"moves":[{"from":"b","to":"c"}],"allow_revert":true})"},
      {NorleRequest{ChangesSince{"w", kHash, 500}},
       R"({"type":"changes_since","workstream":"w","since":#,"limit":500})"},
      {NorleRequest{ChangesSince{"w", {}, {}}},
       R"({"type":"changes_since","workstream":"w","since":null,"limit":null})"},
      {NorleRequest{Promote{"a", "b", {kHash}, false}},
       R"({"type":"promote","from":"a","to":"b","changesets":[#],"with_dependencies":false})"},
      {NorleRequest{Revert{"w", kHash, "bad"}},
       R"({"type":"revert","workstream":"w","changeset":#,"why":"bad"})"},
      {NorleRequest{Undo{}}, R"({"type":"undo","entry":null})"},
      {NorleRequest{QueryLog{}}, R"({"type":"query_log","filter":{}})"},
      {NorleRequest{QueryLog{LogFilter{{}, {}, {}, {}, {}, 50}}},
       R"({"type":"query_log","filter":{"limit":50}})"},
      {NorleRequest{History{"w", 9, 100}},
       R"({"type":"history","workstream":"w","before":9,"limit":100})"},
      {NorleRequest{SymbolHistory{"w", "s", {}, false}},
       R"({"type":"symbol_history","workstream":"w","symbol":"s","limit":null})"},
      {NorleRequest{SymbolHistory{"w", "s", 3, true}},
       R"({"type":"symbol_history","workstream":"w","symbol":"s","limit":3,"only_file_symbols":true})"},
  };
  for (const auto& [request, json] : cases) expect_round_trip(request, json);
  // The diagnostic form shortens a hash to its first 12 hex digits, so it is not something a
  // request can be read back from.
  EXPECT_EQ(diag(NorleRequest{Revert{"w", kHash, "bad"}}),
            R"(Revert { workstream: "w", changeset: Hash(0123456789ab), why: "bad" })");
  // Unlike the JSON, which drops empty filter members, the diagnostic text names each one and
  // shows None or Some.
  EXPECT_EQ(diag(NorleRequest{QueryLog{LogFilter{{}, {}, {}, {}, {}, 5}}}),
            "QueryLog { filter: LogFilter { actor: None, agent: None, workstream: None, "
            "symbol: None, before: None, limit: Some(5) } }");
}

}  // namespace request_stitches_test
}  // namespace norle::protocol::testing
