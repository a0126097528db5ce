/*
 * Checks the exact report text for a changeset whose stated id matches, for one whose id does not,
 * and for input that cannot be read.
 */
#include "changeset_command.h"

#include <gtest/gtest.h>

#include <string>

namespace norle::probe {
namespace {

const std::string kZeros(64, '0');

std::string changeset_with_id(std::string_view id) {
  return R"({"id":")" + std::string(id) +
         R"(","change_id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
         R"("base_head":")" +
         kZeros +
         R"(","author":"ana","intent":"fix","created_at":"2024-05-01T12:00:00Z","ops":[]})";
}

TEST(ChangesetCommandTest, PrintsCanonicalBytesIdAndMatch) {
  const std::string id = "0ddacc027e05c13ccd36458553b044f69b98c9f69d20d438fda755cc16f2cc59";
  // The canonical text has its keys in sorted order, leaves out id and change_id, and writes agent
  // and why as null though the input lacks them.
  const std::string expected =
      "canonical:\n"
      "norle/changeset/v2\n"
      R"({"agent":null,"author":"ana","base_head":")" +
      kZeros +
      R"(","created_at":"2024-05-01T12:00:00Z","intent":"fix","ops":[],"why":null})"
      "\n"
      "id: " +
      id + "\n";
  Report r = changeset_report(changeset_with_id(id));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, expected + "id_matches: true\n");
  // Only the stated id changes; it is no part of the canonical bytes, so the computed id stays the
  // same.
  r = changeset_report(changeset_with_id(kZeros));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, expected + "id_matches: false\n");
}

TEST(ChangesetCommandTest, ReportsReadingErrors) {
  const Report r = changeset_report(R"({"id":"abc"})");
  EXPECT_FALSE(r.ok);
  // Column 12 is the closing brace, just after the rejected string.
  EXPECT_EQ(r.text, "error\nhash must be 64 hex characters, got 3 at line 1 column 12\n");
}

}  // namespace
}  // namespace norle::probe
