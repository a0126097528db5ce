/*
 * Drives the whole registry through the function pointers each entry carries, skipping those that
 * are null, so a newly registered type is covered without a new test. The remaining tests pin the
 * exact report text for chosen types and the lookups by name.
 */
#include "probe.h"

#include <gtest/gtest.h>

#include "commands.h"

namespace norle::probe {
namespace {

TEST(ProbeTest, EveryRegisteredTypeRoundTrips) {
  ASSERT_FALSE(entries().empty());
  for (const Entry& e : entries()) {
    if (e.round_trip == nullptr) continue;
    // Each seed generates one value per type. The seed is printed on failure, so round_trip can be
    // rerun with it alone; ASSERT ends the test at the first mismatch.
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
      std::string failure;
      ASSERT_TRUE(e.round_trip(seed, failure)) << e.name << " seed " << seed << ": " << failure;
    }
  }
}

TEST(ProbeTest, EveryEnumValueAndAlternativeReadsBackAsItself) {
  std::size_t enums = 0;
  for (const Entry& e : entries()) {
    if (e.every_variant == nullptr) continue;
    ++enums;
    std::string failure;
    EXPECT_TRUE(e.every_variant(failure)) << e.name << ": " << failure;
  }
  // Without this floor the test would pass with nothing checked if the every_variant pointers were
  // all null.
  EXPECT_GE(enums, 20u);
}

TEST(ProbeTest, MutatedTextsOfEveryRegisteredTypeReadOrFailCleanly) {
  for (const Entry& e : entries()) {
    if (e.mutated_reads == nullptr) continue;
    std::string failure;
    // The seed depends on the length of the name, so "Hash" would run with 0xF022 + 4 = 0xF026.
    // mutated_reads makes a new original every 64 rounds, so 400 rounds use 7 originals, the last
    // from round 384.
    EXPECT_TRUE(e.mutated_reads(0xF022 + e.name.size(), 400, failure)) << e.name << ": " << failure;
  }
}

TEST(ProbeTest, NamesAreUnique) {
  // find_entry returns the first match, so a later entry with a repeated name would get another
  // entry's address and fail here.
  for (const Entry& e : entries()) EXPECT_EQ(find_entry(e.name), &e) << e.name;
}

TEST(ProbeTest, ReportsValueAndWrittenForms) {
  const Entry* e = find_entry("AgentInfo");
  ASSERT_NE(e, nullptr);
  // The input is an array, so fields are taken by position; the absent second one reads as None
  // and is written back as null.
  Report r = e->read(Path::Text, R"(["bot"])");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text,
            "ok\n"
            "AgentInfo { name: \"bot\", model: None }\n"
            "{\"name\":\"bot\",\"model\":null}\n"
            "{\n  \"name\": \"bot\",\n  \"model\": null\n}\n");
}

TEST(ProbeTest, ReportsErrorsPerPath) {
  const Entry* e = find_entry("ChangeRequestOrigin");
  ASSERT_NE(e, nullptr);
  struct Case {
    Path path;
    const char* input;
    const char* text;
  };
  // Only the text path knows where a bad value stood: in {"kind":7} the 7 is column 9. The
  // buffered and value paths convert an already parsed document and report no position. The last
  // case fails earlier, while parsing, so it has a position even on the buffered path.
  const Case cases[] = {
      {Path::Text, R"({"kind":7})",
       "error\ninvalid type: integer `7`, expected variant identifier at line 1 column 9\n"},
      {Path::Buffered, R"({"kind":-1})",
       "error\ninvalid type: integer `-1`, expected variant identifier\n"},
      {Path::Value, R"({"kind":7})",
       "error\ninvalid type: integer `7`, expected variant identifier\n"},
      {Path::Buffered, R"({"kind":)", "error\nEOF while parsing a value at line 1 column 8\n"},
  };
  for (const Case& c : cases) {
    Report r = e->read(c.path, c.input);
    EXPECT_FALSE(r.ok) << c.input;
    EXPECT_EQ(r.text, c.text) << c.input;
  }
  // The same document that the text and value paths refuse is accepted here, because the buffered
  // path takes the integer 7 for a variant; -1 is still refused above.
  EXPECT_TRUE(e->read(Path::Buffered, R"({"kind":7})").ok);
}

TEST(ProbeTest, CommandsAreFoundByName) {
  for (const Command& c : commands()) EXPECT_EQ(find_command(c.name), &c) << c.name;
  EXPECT_EQ(find_command("nope"), nullptr);
}

TEST(ProbeTest, ParsesPathNames) {
  Path p;
  ASSERT_TRUE(parse_path("buffered", p));
  EXPECT_EQ(p, Path::Buffered);
  EXPECT_FALSE(parse_path("Text", p));
}

}  // namespace
}  // namespace norle::probe
