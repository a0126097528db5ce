/*
 * Checks the JSON of the log entries and actions in the oplog namespace, which are types apart
 * from the Action and OpLogEntry of the enclosing namespace; the using lines below pick the right
 * ones. The tests go from writing and reading a whole entry, through defaults and the value tree,
 * to the refusals. Actions are tried alone and also inside an entry, as the same error must come
 * through both ways.
 */
#include "norle/protocol/records/oplog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

using oplog::Action;
using oplog::OpLogEntry;

// Must stay 64 hex digits, since hash() dereferences the parse result unchecked.
const std::string kOplogHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The tail of the unknown-variant error, listing the fifteen tags in order. A new or moved variant
// has to be entered here as well.
const std::string kTags =
    "expected one of `migrated`, `workstream_created`, `switched`, `draft_updated`, `norled`, "
    "`rejected`, `promoted`, `inherited`, `change_request_opened`, `change_request_resolved`, "
    "`integrated`, `revert_drafted`, `workstream_archived`, `workstream_restored`, `undo`";

Hash hash() { return *Hash::from_hex(kOplogHex); }

TEST(OpLogJsonTest, EntryIsWrittenInTableOrderWithNulls) {
  OpLogEntry entry;
  entry.id = hash();
  entry.actor = "ana";
  entry.session = "s1";
  // The draft has no previous hash and no via. The first is written as "before":null, the second
  // gets no key.
  entry.action = Action{Action::DraftUpdated{"main", std::nullopt, hash(), {"a.rs::f"}, {}}};
  // Written back with three fraction digits, .120, while the shorter .12 in the second text reads
  // as the same instant.
  entry.at = *base::Timestamp::parse_rfc3339("2024-01-02T03:04:05.120Z");
  const std::string line =
      R"({"id":")" + kOplogHex +
      R"(","prev":null,"actor":"ana","agent":null,"session":"s1",)"
      R"("action":{"type":"draft_updated","workstream":"main","before":null,"after":")" +
      kOplogHex + R"(","symbols":["a.rs::f"]},"at":"2024-01-02T03:04:05.120Z"})";
  EXPECT_EQ(compact(entry), line);
  expect_value_on_all_paths(line, entry);

  // "session" may be left out; "prev" and "agent" may be null or left out.
  OpLogEntry bare = entry;
  // session is a plain string, so a missing key reads as empty and not as an absent value. For the
  // same reason an explicit null is refused, as the entry errors below show.
  bare.session.clear();
  expect_value_on_all_paths(R"({"id":")" + kOplogHex + R"(","actor":"ana","action":)" +
                                compact(entry.action) + R"(,"at":"2024-01-02T03:04:05.12Z","x":1})",
                            bare);

  // A reference into the entry's own action, so setting it changes what compact(entry) writes
  // next. std::get throws if the action holds another variant.
  auto& via = std::get<Action::DraftUpdated>(entry.action.v).via;
  via = DraftVia::Rendered;
  EXPECT_THAT(compact(entry), ::testing::HasSubstr(R"("symbols":["a.rs::f"],"via":"rendered"})"));
}

TEST(OpLogJsonTest, DefaultsOfAnArchivedWorkstreamAreWrittenBack) {
  // force, unpromoted and closed_change_requests at their defaults. They may be missing on input,
  // in object or array form, but the writer always puts them in, so a short text grows when it is
  // rewritten.
  const Action archived{Action::WorkstreamArchived{"w", false, 0, {}}};
  expect_value_on_all_paths(R"({"type":"workstream_archived","workstream":"w"})", archived);
  expect_value_on_all_paths(R"(["workstream_archived","w"])", archived);
  EXPECT_EQ(compact(archived),
            R"({"type":"workstream_archived","workstream":"w","force":false,"unpromoted":0,)"
            R"("closed_change_requests":[]})");
  // "force" belongs to another variant and is dropped like an unknown key. The type comes last, so
  // the fields before it can't be interpreted until the whole object has been seen.
  expect_value_on_all_paths(R"({"workstream":"w","force":true,"type":"workstream_restored"})",
                            Action{Action::WorkstreamRestored{"w"}});
  // The array stops before via, whose absence is allowed at the end; the null before and after
  // still have to be given to hold their places.
  expect_value_on_all_paths(R"(["draft_updated","w",null,null,[]])",
                            Action{Action::DraftUpdated{"w", {}, {}, {}, {}}});
}

TEST(OpLogJsonTest, ValueTreeOrdersKeysByBytes) {
  const Action norled{Action::Norled{"w", hash(), hash(), hash(), hash(), "fix", {"x"}}};
  // In a value tree the members are sorted, so "type" comes second to last here, while the text
  // writer puts it first. Code that walks the tree must not expect the tag in front.
  const json::Value tree = json::to_value(norled);
  std::vector<std::string> keys;
  for (const json::Member& m : tree.as_object()) keys.emplace_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"changeset", "intent", "sealed", "state_after",
                                            "state_before", "symbols", "type", "workstream"}));
}

// The reading errors, on the text path (which adds the position).
TEST(OpLogJsonTest, ReadingErrors) {
  struct Case {
    std::string input;
    std::string error;
  };
  // head opens an entry and at closes it, so a case is made by placing fields between them.
  // Leaving out at, as some cases do, needs a closing brace of its own.
  const std::string head = R"({"id":")" + kOplogHex + R"(","actor":"a",)";
  const std::string at = R"(,"at":"2024-01-02T03:04:05Z"})";
  // Array lengths don't count the tag: ["promoted","a","b",hash] has four elements but is reported
  // as length 3. A default covers a missing key only, so "force":null is still an error.
  const std::vector<Case> actions = {
      {R"({"type":"merged"})", "unknown variant `merged`, " + kTags},
      {R"({"workstream":"w"})", "missing field `type`"},
      {R"({"type":"switched","type":"switched"})", "duplicate field `type`"},
      {R"({"type":"switched","from":"a"})", "missing field `to`"},
      {R"({"type":4})", "invalid type: integer `4`, expected variant identifier"},
      {R"("switched")",
       "invalid type: string \"switched\", expected internally tagged enum Action"},
      {R"({"type":"draft_updated","workstream":"w","symbols":[],"via":"sync"})",
       "unknown variant `sync`, expected one of `add`, `rendered`, `hibernate`, `resume`, `other`"},
      {R"({"type":"workstream_archived","workstream":"w","force":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"workstream_archived","workstream":"w","unpromoted":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"(["workstream_archived"])",
       "invalid length 0, expected struct variant Action::WorkstreamArchived with 4 elements"},
      {R"(["promoted","a","b",")" + kOplogHex + R"("])",
       "invalid length 3, expected struct variant Action::Promoted with 4 elements"},
  };
  for (const Case& c : actions) {
    // Alone, the message must start with the expected text and may go on with a position. Within
    // an entry it is only searched for.
    EXPECT_THAT(outcome_on<Action>("text", c.input), ::testing::StartsWith(c.error)) << c.input;
    EXPECT_THAT(outcome_on<OpLogEntry>("text", head + R"("action":)" + c.input + at),
                ::testing::HasSubstr(c.error))
        << c.input;
  }
  const std::string action = R"("action":{"type":"workstream_restored","workstream":"w"})";
  // The array case stops after the action and so lacks the time: six elements of seven. The
  // "trailing characters" case is a complete entry followed by a second value, which a single read
  // must not ignore.
  const std::vector<Case> entries = {
      {head + R"("session":null,)" + action + at, "invalid type: null, expected a string"},
      {head + action + "}", "missing field `at`"},
      {R"({"actor":"a",)" + action + "}", "missing field `id`"},
      {head + R"("id":")" + kOplogHex + R"(",)" + action + at, "duplicate field `id`"},
      {head + action + at + " {}", "trailing characters"},
      {R"([")" + kOplogHex +
           R"(",null,"a",null,"s",{"type":"workstream_restored","workstream":"w"}])",
       "invalid length 6, expected struct OpLogEntry with 7 elements"},
  };
  for (const Case& c : entries)
    EXPECT_THAT(outcome_on<OpLogEntry>("text", c.input), ::testing::HasSubstr(c.error)) << c.input;
}

}  // namespace
}  // namespace norle::protocol::testing
