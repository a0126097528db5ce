/*
 * Tests the TOML form of decision records from both sides: exact layout and key order when
 * writing, defaults and error messages when reading, and equality after a round trip. Two sample
 * records, one with only the required fields and one with lists, agent and anchors, feed most
 * tests and also seed the mutation test at the end.
 */
#include "norle/decisions/decision_toml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norle/base/mutator.h"

namespace norle::decisions {
namespace {

using protocol::SymbolKind;

// Dereferences the result unchecked, so these arguments must stay valid under validate_decision.
DecisionRecord minimal() {
  return *DecisionRecord::create("D-1a2b", "Use one lock", "Simpler", "ann",
                                 base::Timestamp::from_unix(1700000000, 0));
}

DecisionRecord full() {
  DecisionRecord record = minimal();
  // Quotes, a newline and a tab make the round trip depend on correct escaping.
  record.alternatives = {"two locks", "a \"lock-free\" queue\nwith\ttabs"};
  record.constraints = {"no allocation é"};
  record.status = Status::Superseded;
  record.status_note = "replaced";
  record.supersedes = "D-0000";
  record.superseded_by = "D-ffff";
  // TOML drops a newline right after the opening delimiter of a multi-line string, so this value
  // would come back changed if it were written in that form carelessly.
  record.intent = "\nleading newline";
  record.stitch = "0123";
  record.agent = AgentRef{"helper", "m-1"};
  // The second anchor has neither sig_hash nor shape_hash, so one record covers both the present
  // and the absent case.
  record.anchors = {
      Anchor{"src/a.rs", "A::f", SymbolKind::Method, std::string(64, 'a'), std::string(64, 'b'),
             std::string(64, 'c')},
      Anchor{"src/b.py", "g", SymbolKind::Function, std::string(64, 'd'), {}, {}},
  };
  return record;
}

TEST(DecisionTomlTest, RecordsRoundTrip) {
  DecisionRecord no_model = full();
  // An agent with a name but no model: the table must still be written and its missing key read
  // back as empty.
  no_model.agent->model.reset();
  for (const DecisionRecord& record : {minimal(), full(), no_model}) {
    auto text = to_toml(record);
    ASSERT_TRUE(text.ok()) << text.error().to_string();
    auto back = from_toml(*text);
    ASSERT_TRUE(back.ok()) << back.error().to_string() << "\n" << *text;
    EXPECT_EQ(*back, record) << *text;
  }
}

TEST(DecisionTomlTest, MinimalLayout) {
  // Pins the whole text: unset optionals and empty lists leave no line, except for anchors, which
  // is written as an empty array.
  EXPECT_EQ(*to_toml(minimal()),
            "id = \"D-1a2b\"\n"
            "title = \"Use one lock\"\n"
            "why = \"Simpler\"\n"
            "status = \"active\"\n"
            "author = \"ann\"\n"
            "created = \"2023-11-14T22:13:20Z\"\n"
            "anchors = []\n");
}

TEST(DecisionTomlTest, KeysInFieldOrderTablesLast) {
  const std::string text = *to_toml(full());
  // Each search starts where the previous match ended, so a key that exists but comes too early is
  // not found and the test fails.
  std::size_t at = 0;
  for (std::string_view key : {"id =",
                               "title =",
                               "why =",
                               "alternatives =",
                               "constraints =",
                               "status =",
                               "status_note =",
                               "supersedes =",
                               "superseded_by =",
                               "author =",
                               "intent =",
                               "stitch =",
                               "created =",
                               "[agent]",
                               "name = \"helper\"",
                               "model =",
                               "[[anchors]]",
                               "file = \"src/a.rs\"",
                               "symbol =",
                               "kind = \"method\"",
                               "body_hash =",
                               "sig_hash =",
                               "shape_hash =",
                               "[[anchors]]",
                               "kind = \"function\""}) {
    std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << "\n" << text;
    // Stepping past the match lets the second "[[anchors]]" in the list find the second table
    // instead of the first one again.
    at = found + key.size();
  }
  // The empty array and [[anchors]] tables can't both appear in one document, so it must be gone
  // once there are anchors.
  EXPECT_EQ(text.find("anchors = []"), std::string::npos);
}

TEST(DecisionTomlTest, AbsentKeysReadAsEmpty) {
  // Covers three things at once: absent lists and agent, a key the reader doesn't know, and a
  // timestamp with an offset.
  auto record = from_toml(
      "id = \"D-1a2b\"\ntitle = \"t\"\nwhy = \"w\"\nstatus = \"stale\"\nauthor = \"a\"\n"
      "created = \"2023-11-14T23:13:20+01:00\"\nunknown = 1\n");
  ASSERT_TRUE(record.ok()) << record.error().to_string();
  EXPECT_EQ(record->status, Status::Stale);
  // 23:13:20 at +01:00 is 22:13:20 UTC, the same instant as in the sample records.
  EXPECT_EQ(record->created, base::Timestamp::from_unix(1700000000, 0));
  EXPECT_TRUE(record->alternatives.empty() && record->anchors.empty() && !record->agent);
}

TEST(DecisionTomlTest, ReadingErrors) {
  // Lacks status and created, so each case can leave one out or supply a wrong value.
  const std::string head = "id = \"D-1a2b\"\ntitle = \"t\"\nwhy = \"w\"\nauthor = \"a\"\n";
  // Complete as it stands; whatever a case appends is the sole cause of its error.
  const std::string good = head + "status = \"active\"\ncreated = \"2023-11-14T22:13:20Z\"\n";
  // Has no kind, and a line appended after it still belongs to this table. Alone it triggers the
  // missing-field message; followed by a kind line it is a full anchor, which lets the two-anchor
  // case fail at number 2.
  const std::string anchor = "\n[[anchors]]\nfile = \"a\"\nsymbol = \"f\"\nbody_hash = \"h\"\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {head + "created = \"2023-11-14T22:13:20Z\"\n", "missing field `status`"},
      {head + "status = \"open\"\ncreated = \"2023-11-14T22:13:20Z\"\n", "unknown status `open`"},
      {head + "status = \"active\"\ncreated = 5\n",
       "invalid type for `created`: expected a string"},
      {head + "status = \"active\"\ncreated = \"yesterday\"\n",
       "invalid `created`: input contains invalid characters"},
      {good + "alternatives = [1]\n",
       "invalid type for `alternatives`: expected an array of strings"},
      {good + "anchors = 3\n", "invalid type for `anchors`: expected an array of tables"},
      {good + anchor + "kind = \"function\"\n" + anchor + "kind = \"gizmo\"\n",
       "anchor 2: unknown symbol kind `gizmo`"},
      {good + anchor, "anchor 1: missing field `kind`"},
      {good + "[agent]\nmodel = \"m\"\n", "agent: missing field `name`"},
      {"id = = 1\n",
       "Error while parsing value: could not determine value type at line 1, column 6"},
  };
  for (const auto& [text, expected] : cases) {
    auto record = from_toml(text);
    ASSERT_FALSE(record.ok()) << text;
    EXPECT_EQ(record.error().to_string(), expected) << text;
  }
}

TEST(DecisionTomlTest, TextThatIsNotUtf8IsRefused) {
  DecisionRecord record = minimal();
  // The byte 0xFF never occurs in UTF-8. It sits in the second item to show that the whole list is
  // checked, while the message names just the key.
  record.constraints = {"ok", "bad \xff"};
  auto text = to_toml(record);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().to_string(), "the value of `constraints` is not valid UTF-8");
}

// Seeded mutations of records' TOML: reading ends in a record that writes
// back to a text reading as the same record, or in an error, never in a
// crash or a sanitizer report.
TEST(DecisionTomlFuzz, MutatedRecordsReadOrFailCleanly) {
  const std::vector<std::string> corpus = {*to_toml(minimal()), *to_toml(full())};
  // A fixed seed repeats the same mutations on every run, so a failure can be reproduced.
  base::Mutator mutator(0xD7F022);
  // Counts the inputs that were readable; without the check at the end, the loop could pass while
  // exercising nothing but the error path.
  int reads = 0;
  for (int round = 0; round < 8000; ++round) {
    const std::string text =
        mutator.mutate(corpus[mutator.below(corpus.size())],
                       {"[", "]", "[[anchors]]", "[agent]", "=", "\"", "'''", "\"\"\"", "\\u", "#",
                        "\n", ",", "{", "}", "1979-05-27T07:32:00Z", "1e400", "inf"});
    base::Result<DecisionRecord> read = from_toml(text);
    if (!read.ok()) {
      EXPECT_FALSE(read.error().to_string().empty());
      // A refused input is a good outcome as long as it carries a message; the round trip applies
      // to readable ones only.
      continue;
    }
    ++reads;
    base::Result<std::string> written = to_toml(*read);
    // TOML text has to be UTF-8, so strings that came out of a successful parse must be writable
    // again.
    ASSERT_TRUE(written.ok()) << text << "\n" << written.error().to_string();
    base::Result<DecisionRecord> again = from_toml(*written);
    ASSERT_TRUE(again.ok()) << *written << "\n" << again.error().to_string();
    // Records are compared, not texts: comments, unknown keys, key order and quoting style may
    // differ between the mutated input and what is written.
    EXPECT_EQ(*again, *read) << text;
  }
  EXPECT_GT(reads, 100);  // many mutations leave a readable record
}

}  // namespace
}  // namespace norle::decisions
