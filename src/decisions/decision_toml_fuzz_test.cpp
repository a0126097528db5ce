// Seeded mutations of decision-record TOML: reading ends in a record that
// writes back to a text reading as the same record, or in an error, never
// in a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norle/base/mutator.h"
#include "norle/decisions/decision_toml.h"

namespace norle::decisions {
namespace {

TEST(DecisionTomlFuzz, MutatedRecordsReadOrFailCleanly) {
  DecisionRecord record = *DecisionRecord::create("D-1a2b", "Use one lock", "Simpler", "ann",
                                                  base::Timestamp::from_unix(1700000000, 0));
  const std::string minimal = *to_toml(record);
  record.alternatives = {"two locks", "a \"lock-free\" queue\nwith\ttabs"};
  record.constraints = {"no allocation \xC3\xA9"};
  record.status = Status::Superseded;
  record.status_note = "replaced";
  record.supersedes = "D-0000";
  record.intent = "\nleading newline";
  record.agent = AgentRef{"helper", "m-1"};
  record.anchors = {Anchor{"src/a.rs", "A::f", protocol::SymbolKind::Method, std::string(64, 'a'),
                           std::string(64, 'b'), std::string(64, 'c')}};
  const std::vector<std::string> corpus = {minimal, *to_toml(record)};

  base::Mutator mutator(0xD7F022);
  int reads = 0;
  for (int round = 0; round < 8000; ++round) {
    const std::string text =
        mutator.mutate(corpus[mutator.below(corpus.size())],
                       {"[", "]", "[[anchors]]", "[agent]", "=", "\"", "'''", "\"\"\"", "\\u",
                        "#", "\n", ",", "{", "}", "1979-05-27T07:32:00Z", "1e400", "inf"});
    base::Result<DecisionRecord> read = from_toml(text);
    if (!read.ok()) {
      EXPECT_FALSE(read.error().to_string().empty());
      continue;
    }
    ++reads;
    base::Result<std::string> written = to_toml(*read);
    ASSERT_TRUE(written.ok()) << text << "\n" << written.error().to_string();
    base::Result<DecisionRecord> again = from_toml(*written);
    ASSERT_TRUE(again.ok()) << *written << "\n" << again.error().to_string();
    EXPECT_EQ(*again, *read) << text;
  }
  EXPECT_GT(reads, 100);  // many mutations leave a readable record
}

}  // namespace
}  // namespace norle::decisions
