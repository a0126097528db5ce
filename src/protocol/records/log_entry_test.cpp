// The server's log records: the entry flattened beside "seq", what is
// written null or left out, the order of the checks, and a log reply that
// carries them.
#include "norle/protocol/records/log_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norle/protocol/responses/norle_response.h"
#include "request_test_support.h"

namespace norle::protocol::testing {
namespace {

// The same instant is spelled out in the JSON texts below, and restored_record() dereferences the
// parse unchecked, so this must stay a valid RFC 3339 time that matches them.
constexpr std::string_view kEntryAt = "2024-01-02T03:04:05Z";

// The baseline most texts here are compared with. It leaves prev, agent and via unset, so a text
// that omits those keys, or gives null for prev and agent, reads back equal to it.
LogRecord restored_record() {
  LogRecord r;
  r.seq = 7;
  r.entry.id = kHash;
  r.entry.actor = "ann";
  r.entry.action = Action{actions::WorkstreamRestored{"w"}};
  r.entry.at = *base::Timestamp::parse_rfc3339(kEntryAt);
  return r;
}

TEST(LogRecordTest, EntryKeysStandBesideSeqAndViaIsLeftOutWhenAbsent) {
  LogRecord record = restored_record();
  // prev and agent are unset yet keep their keys with null, while via gets no key. The difference
  // is part of the format, so the two kinds of optional field can't be swapped freely.
  expect_round_trip(
      record,
      R"({"seq":7,"id":#,"prev":null,"actor":"ann","agent":null,"action":{"type":"workstream_restored","workstream":"w"},"at":"2024-01-02T03:04:05Z"})");
  record.entry.prev = kHash;
  record.entry.agent = AgentInfo{"bot", "m"};
  record.entry.via = "cli";
  // With all three set, via goes last, after "at", and prev and agent fill the places where null
  // stood.
  expect_round_trip(
      record,
      R"({"seq":7,"id":#,"prev":#,"actor":"ann","agent":{"name":"bot","model":"m"},"action":{"type":"workstream_restored","workstream":"w"},"at":"2024-01-02T03:04:05Z","via":"cli"})");
}

TEST(LogRecordTest, KeysInAnyOrderWithOthersDropped) {
  // This text is only read, not written back: it has an unknown key, the type after the workstream
  // inside the action, and no prev or agent, so the writer would give a different text.
  expect_reads(
      R"({"extra":true,"action":{"workstream":"w","type":"workstream_restored"},"at":"2024-01-02T03:04:05Z","actor":"ann","id":#,"seq":7})",
      restored_record());
  // The record is buffered before its entry is read, so the action may
  // name its variant by position on every path.
  for (std::string_view path : {"text", "buffered", "value"}) {
    // 22 is the position of workstream_restored among the variants of Action. Adding or moving a
    // variant ahead of it changes the number and makes this input name another action.
    auto r = read_on<LogRecord>(
        path,
        filled(
            R"({"seq":7,"id":#,"actor":"ann","action":{"type":22,"workstream":"w"},"at":"2024-01-02T03:04:05Z"})"));
    ASSERT_TRUE(r.ok()) << path << ": " << r.error().to_string();
    EXPECT_EQ(*r, restored_record()) << path;
  }
}

// Records are read from buffered replies (and, in value form, from
// values); a record alone on the text path is positioned, which no reader
// of the system asks for.
TEST(LogRecordTest, SeqIsCheckedFirstThenTheEntryInTableOrder) {
  // A well-formed action shared by several cases, so that the reported error comes from the fields
  // around it.
  const std::string action = R"("action":{"type":"undo","entry":#,"effect":"e"})";
  struct Case {
    std::string input;
    std::string_view error;
    // Set only where the value path differs. A value tree keeps one member per key, so a repeated
    // key is gone before the record is read and the next check reports instead: with "seq" twice
    // and only an id, that is the missing actor.
    std::string_view value_error = {};
  };
  // Several inputs have more than one error, and the expected text shows which check wins.
  // {"actor":"a","action":null} reports the missing seq and not the null action;
  // {"seq":1,"actor":"a"} lacks id, action and at, and reports id.
  const std::vector<Case> cases = {
      {R"({"id":#,"actor":"a",)" + action + R"(,"at":"2024-01-02T03:04:05Z"})",
       "missing field `seq`"},
      {R"({"actor":"a","action":null})", "missing field `seq`"},
      {R"({"seq":1,"seq":2,"id":#})", "duplicate field `seq`", "missing field `actor`"},
      {R"({"seq":1,"id":#,"id":#,"actor":"a"})", "duplicate field `id`", "missing field `action`"},
      {R"({"seq":1,"id":#,"actor":"a","at":"2024-01-02T03:04:05Z"})", "missing field `action`"},
      {R"({"seq":1,"actor":"a"})", "missing field `id`"},
      {R"({"seq":-1,"id":#})", "invalid value: integer `-1`, expected u64"},
      {R"({"seq":1,"id":#,"actor":"a",)" + action + R"(,"at":"yesterday"})",
       "input contains invalid characters"},
      {R"({"seq":1,"id":#,"actor":"a",)" + action + R"(,"at":5})",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {R"({"seq":1,"id":#,"actor":"a","action":{"type":"undo"},"at":"2024-01-02T03:04:05Z"})",
       "missing field `entry`"},
      {R"([1,#,null,"a",null,{"type":"unknown"},"2024-01-02T03:04:05Z"])",
       "invalid type: sequence, expected struct LogRecord"},
  };
  for (const Case& c : cases) {
    const std::string input = filled(c.input);
    EXPECT_EQ(outcome_on<LogRecord>("buffered", input), c.error) << input;
    EXPECT_EQ(outcome_on<LogRecord>("value", input),
              c.value_error.empty() ? c.error : c.value_error)
        << input;
  }
}

TEST(LogRecordTest, LogReplyCarriesServerActions) {
  // prev and agent are left out here, so the reply also shows that records nested in "entries" may
  // omit them.
  const std::string record =
      R"({"seq":7,"id":#,"actor":"ann","action":{"type":"workstream_restored","workstream":"w"},"at":"2024-01-02T03:04:05Z"})";
  expect_reads(R"({"type":"log","entries":[)" + record + "]}",
               NorleResponse{responses::Log{{restored_record()}}});
}

TEST(LogRecordTest, DiagnosticTextShowsSeqAndTheEntry) {
  // Absent options print as None, strings are quoted, the time is not, and a hash is cut to 12 hex
  // digits, so this text can't be used to recover the record.
  EXPECT_EQ(diag(restored_record()),
            "LogRecord { seq: 7, entry: OpLogEntry { id: Hash(0123456789ab), prev: None, actor: "
            "\"ann\", agent: None, action: WorkstreamRestored { workstream: \"w\" }, at: "
            "2024-01-02T03:04:05Z, via: None } }");
}

}  // namespace
}  // namespace norle::protocol::testing
