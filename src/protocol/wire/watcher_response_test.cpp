// Reading the coordination replies from whole text messages: every
// variant, the bare-name and one-key forms, the array forms and their
// lengths, and the nested records.
#include "norle/protocol/wire/watcher_response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_paths.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace watcher_response_test {

using W = WatcherResponse;
using namespace watcher_responses;

// Gives the result of reading text as a W in one string, so that a refusal can be compared whole,
// position included.
std::string outcome(std::string_view text) { return outcome_on<W>("text", text); }

void expect_read(std::string_view text, const W& want) {
  auto got = json::from_text<W>(text);
  // A failed ASSERT leaves only this helper, so the loop that calls it goes on to the next case;
  // it also keeps *got from being reached when there is no value.
  ASSERT_TRUE(got.ok()) << text << ": " << got.error().to_string();
  EXPECT_EQ(*got, want) << text;
}

TEST(WatcherResponseTest, EveryVariantReads) {
  struct Case {
    std::string_view text;
    W want;
  };
  // A variant without fields reads from its bare name or from a one-key object holding null, and
  // whitespace around the message is ignored. Struct variants take an object in any key order,
  // skipping unknown keys, or an array in field order. The lease_secs of ClaimAccepted may be
  // missing, even from the end of the array. A repeated map key keeps the last value, so a:1, b:2,
  // a:3 gives a=3, b=2. 18446744073709551615 is 2^64-1. ImpactRadiusResult has double brackets
  // because the outer array holds the fields and the inner one is its single list.
  const std::vector<Case> cases = {
      {R"("Ok")", W{Ok{}}},
      {R"({"Ok":null})", W{Ok{}}},
      {" \t\"Ok\" \r\n", W{Ok{}}},
      {R"({"Error":"bad token"})", W{Error{"bad token"}}},
      {R"({"CoordinationResult":{"Granted":{"files":["a.rs"]}}})",
       W{CoordinationResult{{Granted{{"a.rs"}}}}}},
      {R"({"CoordinationResult":{"Conflict":{"file":"a.rs","current_coordinator":"bob","suggestion":"SubmitProposal"}}})",
       W{CoordinationResult{{Conflict{"a.rs", "bob", CoordinationSuggestion::SubmitProposal}}}}},
      {R"({"CoordinationResult":{"Conflict":["a.rs","bob",{"Wait":null}]}})",
       W{CoordinationResult{{Conflict{"a.rs", "bob", CoordinationSuggestion::Wait}}}}},
      {R"({"ClaimAccepted":{"feature":"f","locked_files":["a"]}})",
       W{ClaimAccepted{"f", {"a"}, {}}}},
      {R"({"ClaimAccepted":["f",["a"]]})", W{ClaimAccepted{"f", {"a"}, {}}}},
      {R"({"ClaimAccepted":["f",[],60]})", W{ClaimAccepted{"f", {}, 60}}},
      {R"({"TaskStarted":{"lease_secs":null,"files":[],"feature":"f"}})",
       W{TaskStarted{"f", {}, {}}}},
      {R"({"TaskStarted":{"feature":"f","files":["a"],"lease_secs":30,"extra":{"x":[1]}}})",
       W{TaskStarted{"f", {"a"}, 30}}},
      {R"({"TaskConflict":{"files":["a"],"owners":["bob"]}})", W{TaskConflict{{"a"}, {"bob"}}}},
      {R"({"Prediction":{"predicted_files":["a"],"conflicts":[]}})", W{Prediction{{{"a"}, {}}}}},
      {R"({"StatusResult":{}})", W{StatusResult{}}},
      {R"({"StatusResult":[null]})", W{StatusResult{}}},
      {R"({"StatusResult":{"coordinator":"bob"}})", W{StatusResult{"bob"}}},
      {R"({"ImpactRadiusResult":[["a","b"]]})", W{ImpactRadiusResult{{"a", "b"}}}},
      {R"({"HeatmapSnapshot":{"active_files":{},"claims":[],"cursors":[]}})", W{HeatmapSnapshot{}}},
      {R"({"HeatmapSnapshot":{"active_files":{"a":1,"b":2,"a":3},"claims":["c"],)"
       R"("cursors":[{"user":"ann","file_path":"a","line":0,"character":18446744073709551615},["bob","b",4,5]]}})",
       W{HeatmapSnapshot{{{{"a", 3}, {"b", 2}},
                          {"c"},
                          {{"ann", "a", 0, 18446744073709551615ull}, {"bob", "b", 4, 5}}}}}},
      {R"({"Notification":"hello"})", W{Notification{"hello"}}},
      {R"({"LeaseRenewed":{"renewed":2,"lease_secs":30}})", W{LeaseRenewed{2, 30}}},
      {R"({"LeaseRenewed":[2,30]})", W{LeaseRenewed{2, 30}}},
      {R"({"Released":{"count":4}})", W{Released{4}}},
  };
  for (const Case& c : cases) expect_read(c.text, c.want);
}

TEST(WatcherResponseTest, Refusals) {
  // Spells the variants in the order the message lists them, so a new or moved variant changes
  // this string too.
  const std::string all =
      "`Ok`, `Error`, `CoordinationResult`, `ClaimAccepted`, `TaskStarted`, `TaskConflict`, "
      "`Prediction`, `StatusResult`, `ImpactRadiusResult`, `HeatmapSnapshot`, `Notification`, "
      "`LeaseRenewed`, `Released`";
  struct Case {
    std::string_view text;
    std::string error;
  };
  // Columns count from 1 and mark where reading stopped: in {"Released":[1,2]} the second number
  // is character 16. Too few array elements are an invalid length, too many are trailing
  // characters. StatusResult refuses an empty array though its field may be null or left out of an
  // object. A one-key object may hold no second key, so the comma after null is refused. A bare
  // name for a variant that needs content is refused without a position. Names match by exact
  // case.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("Ok" "Ok")", at_column("trailing characters", 6)},
      {R"({"Ok":1})", at_column("invalid type: integer `1`, expected unit", 7)},
      {R"("Error")", "invalid type: unit variant, expected newtype variant"},
      {R"("Notification")", "invalid type: unit variant, expected newtype variant"},
      {R"("Released")", "invalid type: unit variant, expected struct variant"},
      {R"({"ok":null})", at_column("unknown variant `ok`, expected one of " + all, 5)},
      {R"({"Ok":null,"Error":"x"})", at_column("expected value", 11)},
      {R"({1:null})", at_column("invalid type: integer `1`, expected variant identifier", 2)},
      {R"({"Error":1})", at_column("invalid type: integer `1`, expected a string", 10)},
      {R"({"LeaseRenewed":{"renewed":1}})", at_column("missing field `lease_secs`", 29)},
      {R"({"LeaseRenewed":{"lease_secs":1}})", at_column("missing field `renewed`", 32)},
      {R"({"LeaseRenewed":{"renewed":-1,"lease_secs":1}})",
       at_column("invalid value: integer `-1`, expected usize", 29)},
      {R"({"LeaseRenewed":[1,1.5]})",
       at_column("invalid type: floating point `1.5`, expected u64", 22)},
      {R"({"StatusResult":[]})", at_column("invalid length 0, expected struct variant "
                                           "WatcherResponse::StatusResult with 1 element",
                                           18)},
      {R"({"Released":[]})", at_column("invalid length 0, expected struct variant "
                                       "WatcherResponse::Released with 1 element",
                                       14)},
      {R"({"Released":[1,2]})", at_column("trailing characters", 16)},
      {R"({"TaskConflict":[["a"]]})", at_column("invalid length 1, expected struct variant "
                                                "WatcherResponse::TaskConflict with 2 elements",
                                                23)},
      {R"({"TaskConflict":"a"})",
       at_column(
           "invalid type: string \"a\", expected struct variant WatcherResponse::TaskConflict",
           19)},
      {R"({"CoordinationResult":"Granted"})",
       "invalid type: unit variant, expected struct variant"},
      {R"({"CoordinationResult":{"Denied":{}}})",
       at_column("unknown variant `Denied`, expected `Granted` or `Conflict`", 31)},
      {R"({"CoordinationResult":{"Conflict":{"file":"a","current_coordinator":"b","suggestion":"submit_proposal"}}})",
       at_column("unknown variant `submit_proposal`, expected `Wait` or `SubmitProposal`", 102)},
      {R"({"HeatmapSnapshot":{"active_files":{},"claims":[]}})",
       at_column("missing field `cursors`", 50)},
      {R"({"HeatmapSnapshot":{"active_files":{"a":-1},"claims":[],"cursors":[]}})",
       at_column("invalid value: integer `-1`, expected usize", 42)},
  };
  // The row's text is streamed so that a failure names its input.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.error) << c.text;
}

// The two records the replies carry, read on their own.
TEST(WatcherResponseTest, CursorAndPredictionRecords) {
  // The keys come in reverse order with an unknown x among them, showing that fields are matched
  // by name.
  auto cursor = json::from_text<CursorInfo>(
      R"({"character":7,"x":null,"line":3,"file_path":"a","user":"u"})");
  ASSERT_TRUE(cursor.ok()) << cursor.error().to_string();
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(*cursor, (CursorInfo{"u", "a", 3, 7}));
  struct Case {
    std::string_view text;
    std::string error;
  };
  // The first missing field in declaration order is reported: the second row lacks user and line
  // and names user. Only whole numbers from 0 to 2^64-1 fit; 18446744073709551616 is one past the
  // end, is read as floating point and so fails as a wrong type, as 1.0 does, while -1 fails as a
  // wrong value. A repeated field is refused at its second key, before its value, unlike a
  // repeated map key, where the last one wins. The array form needs all 4 elements.
  const std::vector<Case> cursors = {
      {R"({"user":"u","file_path":"a","line":1})", at_column("missing field `character`", 37)},
      {R"({"file_path":"a","character":1})", at_column("missing field `user`", 31)},
      {R"({"user":"u","file_path":"a","line":-1,"character":0})",
       at_column("invalid value: integer `-1`, expected usize", 37)},
      {R"({"user":"u","file_path":"a","line":1.0,"character":0})",
       at_column("invalid type: floating point `1.0`, expected usize", 38)},
      {R"({"user":"u","file_path":"a","line":18446744073709551616,"character":0})",
       at_column("invalid type: floating point `1.8446744073709552e19`, expected usize", 55)},
      {R"({"user":"u","file_path":"a","line":"3","character":0})",
       at_column("invalid type: string \"3\", expected usize", 38)},
      {R"(["u","a",1])",
       at_column("invalid length 3, expected struct CursorInfo with 4 elements", 11)},
      {R"({"user":"u","user":"v"})", at_column("duplicate field `user`", 18)},
      {"true", at_column("invalid type: boolean `true`, expected struct CursorInfo", 4)},
  };
  for (const Case& c : cursors)
    EXPECT_EQ(outcome_on<CursorInfo>("text", c.text), c.error) << c.text;

  // The outer array is the record and the inner arrays are its two fields in order,
  // predicted_files then conflicts.
  auto prediction = json::from_text<PredictionResult>(R"([["a"],["b"]])");
  ASSERT_TRUE(prediction.ok()) << prediction.error().to_string();
  EXPECT_EQ(*prediction, (PredictionResult{{"a"}, {"b"}}));
  // An empty list is accepted, but null is no substitute for one. In ["a"] the outer array already
  // stands for the record, so the string is taken as the first field, predicted_files, and
  // refused.
  const std::vector<Case> predictions = {
      {R"({"predicted_files":[]})", at_column("missing field `conflicts`", 22)},
      {R"({"predicted_files":null,"conflicts":[]})",
       at_column("invalid type: null, expected a sequence", 23)},
      {R"(["a"])", at_column("invalid type: string \"a\", expected a sequence", 4)},
      {"1", at_column("invalid type: integer `1`, expected struct PredictionResult", 1)},
  };
  for (const Case& c : predictions)
    EXPECT_EQ(outcome_on<PredictionResult>("text", c.text), c.error) << c.text;
}

}  // namespace watcher_response_test
}  // namespace norle::protocol::testing
