// Server events: the tag table and its catch-all, the tag step, and the
// fields of each event as they are read.
#include "norle/protocol/events/norle_event.h"

#include <gtest/gtest.h>

#include <string>

#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace norle_event_test {

using namespace events;

// Not valid JSON until each # has been replaced, so pass it through filled before use. The three
// marks stand where norled_entry has kHash.
constexpr std::string_view kEntryJson =
    R"({"seq":3,"workstream":"w","changeset":#,"head_before":#,"head_after":#,"kind":"stitch","author":"a","actor":"b","at":"2024-01-02T03:04:05Z"})";

// The value that kEntryJson must read to; change both together. The kind is not set here, so the
// default of NorledEntry has to match "stitch".
NorledEntry norled_entry() {
  NorledEntry e;
  e.seq = 3;
  e.workstream = "w";
  e.changeset = e.head_before = e.head_after = kHash;
  e.author = "a";
  e.actor = "b";
  e.at = *base::Timestamp::parse_rfc3339("2024-01-02T03:04:05Z");
  return e;
}

// Variant order matters as well as spelling, since the tags are compared as one list. Adding an
// event means updating the count, the list and the catch-all index together; with one more before
// unknown they would be 13 and 12.
TEST(NorleEventTagTest, EachTagIsTheSnakeCaseOfItsVariantsNameAndUnknownIsLast) {
  const auto& desc = json::description<NorleEvent>;
  ASSERT_EQ(desc.count, 12u);
  EXPECT_EQ(checked_tags<NorleEvent>(),
            "`norled`, `message_received`, `suggestion_created`, `suggestion_updated`, "
            "`change_request_opened`, `change_request_resolved`, `dependency_notice`, "
            "`workstream_changed`, `resolution_point_opened`, `resolution_point_resolved`, "
            "`draft_carried`, `unknown`");
  // Index 11 is the last of 12, which keeps the catch-all behind every named event.
  EXPECT_EQ(desc.catch_all_index, 11);
}

// An event of a kind this system does not know is passed over, never an
// error, whatever the rest of it holds.
TEST(NorleEventTagTest, UnknownTagsReadAsUnknownWhateverTheBodyHolds) {
  // "Norled" shows that tags are case-sensitive. The bodies hold wrong types and even a repeated
  // rev, none of which matters because no field is read once the tag is unfamiliar.
  for (std::string_view input : {
           R"({"type":"Norled","entry":null})",
           R"({"type":"","entry":[1,{}]})",
           R"({"at":1,"type":"future_event","rev":-1,"rev":"x"})",
           R"({"type":"unknown"})",
           R"(["future_event"])",
       }) {
    expect_reads(input, NorleEvent{Unknown{}});
  }
  // The array form is the exception: Unknown has no fields, so an element after the tag is one too
  // many.
  expect_refusals<NorleEvent>({
      {R"(["future_event",1])", "invalid length 1, expected 0 elements in sequence"},
  });
}

// Covers errors raised before a variant is chosen. A missing type is known only at the closing
// brace, column 39, while a repeated one is caught as its second key ends, column 24. Where the
// repeat goes unnoticed, the later tag wins: draft_carried is selected and then lacks its
// workstream.
TEST(NorleEventTagTest, TagStep) {
  run_paths<NorleEvent>({
      {R"({"workstream":"w","rev":1,"device":"d"})", at_column("missing field `type`", 39),
       "missing field `type`"},
      {R"({"type":"unknown","type":"draft_carried"})", at_column("duplicate field `type`", 24),
       "duplicate field `type`", "missing field `workstream`"},
      {"null", at_column("invalid type: null, expected internally tagged enum NorleEvent", 4),
       "invalid type: null, expected internally tagged enum NorleEvent"},
      {R"({"type":null})", at_column("invalid type: null, expected variant identifier", 12),
       "invalid type: null, expected variant identifier"},
  });
  // Events come as text: a position never selects a variant there.
  EXPECT_EQ(outcome_on<NorleEvent>("text", R"({"type":3,"workstream":{}})"),
            at_column("invalid type: integer `3`, expected variant identifier", 9));
}

// The fields may stand on either side of the tag, and the unfamiliar key x is skipped. The rev
// used is the largest 64-bit unsigned value, 2^64 - 1, which must survive without rounding.
TEST(NorleEventTest, DraftCarried) {
  expect_reads(
      R"({"device":"laptop","type":"draft_carried","x":[],"workstream":"w","rev":18446744073709551615})",
      NorleEvent{DraftCarried{"w", 18446744073709551615u, "laptop"}});
  // In the array form the fields follow the tag in declared order; a rev of 0 is valid.
  expect_reads(R"(["draft_carried","w",0,"d"])", NorleEvent{DraftCarried{"w", 0, "d"}});
  // A second message is given where the paths disagree. With rev repeated as 1 and then null, one
  // path reports the duplicate and another sees just the later null. Lengths leave out the tag, so
  // ["draft_carried","w",1] has length 2. The first missing field in declared order is reported:
  // workstream, although device is absent too. A rev must be a whole-number token, so 7.0 and "7"
  // are both refused.
  expect_refusals<NorleEvent>({
      {R"(["draft_carried","w",1])",
       "invalid length 2, expected struct variant NorleEvent::DraftCarried with 3 elements"},
      {R"(["draft_carried","w",1,"d",2])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
      {R"({"type":"draft_carried","rev":1})", "missing field `workstream`"},
      {R"({"type":"draft_carried","workstream":"w","rev":1})", "missing field `device`"},
      {R"({"type":"draft_carried","workstream":"w","rev":1,"rev":null,"device":"d"})",
       "duplicate field `rev`", "invalid type: null, expected u64"},
      {R"({"type":"draft_carried","workstream":"w","rev":-1,"device":"d"})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"draft_carried","workstream":"w","rev":7.0,"device":"d"})",
       "invalid type: floating point `7.0`, expected u64"},
      {R"({"type":"draft_carried","workstream":"w","rev":"7","device":"d"})",
       "invalid type: string \"7\", expected u64"},
      {R"({"type":"draft_carried","workstream":null,"rev":1,"device":"d"})",
       "invalid type: null, expected a string"},
  });
}

// These events hold one record under a named key. Keys are case-sensitive: "Entry" is skipped as
// unfamiliar and cannot stand in for entry.
TEST(NorleEventTest, RecordEventsTakeTheirRecordWhole) {
  const std::string entry = filled(kEntryJson);
  expect_reads(R"({"Entry":1,"entry":)" + entry + R"(,"type":"norled"})",
               NorleEvent{Norled{norled_entry()}});
  expect_reads(R"(["norled",)" + entry + "]", NorleEvent{Norled{norled_entry()}});
  // An event may be an array, but the suggestion record inside it may not: [] is refused as a
  // sequence. Null does not count as an empty record either. The last row's missing id belongs to
  // the message, which shows that errors from inside a record come through unchanged.
  expect_refusals<NorleEvent>({
      {R"(["norled"])",
       "invalid length 0, expected struct variant NorleEvent::Norled with 1 element"},
      {R"(["norled",)" + entry + "," + entry + "]",
       "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      {R"({"type":"norled","Entry":{}})", "missing field `entry`"},
      {R"({"type":"norled","entry":null})", "invalid type: null, expected struct NorledEntry"},
      {R"({"type":"suggestion_created","suggestion":[]})",
       "invalid type: sequence, expected struct SuggestionRecord"},
      {R"({"type":"suggestion_updated","suggestion":null})",
       "invalid type: null, expected struct SuggestionRecord"},
      {R"({"type":"change_request_opened"})", "missing field `change_request`"},
      {R"({"type":"dependency_notice","notice":1})",
       "invalid type: integer `1`, expected struct DependencyNotice"},
      {R"({"type":"workstream_changed","workstream":"w"})",
       "invalid type: string \"w\", expected struct WorkstreamInfo"},
      {R"(["resolution_point_resolved"])",
       "invalid length 0, expected struct variant NorleEvent::ResolutionPointResolved with 1 "
       "element"},
      {R"({"type":"message_received","message":{}})", "missing field `id`"},
  });
}

// Strings are quoted and numbers are not; a variant without fields prints as its bare name, with
// no braces.
TEST(NorleEventTest, DiagnosticText) {
  EXPECT_EQ(diag(NorleEvent{DraftCarried{"w", 2, "d"}}),
            R"(DraftCarried { workstream: "w", rev: 2, device: "d" })");
  EXPECT_EQ(diag(NorleEvent{Unknown{}}), "Unknown");
}

}  // namespace norle_event_test
}  // namespace norle::protocol::testing
