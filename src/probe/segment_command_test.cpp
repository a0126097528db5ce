/*
 * Checks segment_command on strings held in memory, once with a text it can segment and once with
 * a previous state that is broken JSON.
 */
#include "segment_command.h"

#include <gtest/gtest.h>

#include <string>

namespace norle::probe {
namespace {

TEST(SegmentCommandTest, PrintsTheTreeAndReusesAPreviousState) {
  const std::string rust = "fn a() {}\n\nfn b() {}\n";
  CommandOutcome out = segment_command("src/lib.rs", rust, nullptr);
  ASSERT_EQ(out.exit_status, 0);
  // The inner find gives the first newline and the outer one the second; the final + 1 keeps that
  // newline, so exactly two lines are compared.
  EXPECT_EQ(out.text.substr(0, out.text.find('\n', out.text.find('\n') + 1) + 1),
            "path \"src/lib.rs\"\nstatus parsed\n");
  EXPECT_NE(out.text.find("function \"a\""), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("function \"b\""), std::string::npos) << out.text;

  // A previous state that renders the same text is reused as it stands,
  // status included.
  const std::string previous =
      R"({"path":"old.rs","status":"opaque","segments":[{"kind":"file","text":)"
      R"("fn a() {}\n\nfn b() {}\n","body_hash":")" +
      std::string(64, '0') + "\"}]}";
  out = segment_command("src/lib.rs", rust, &previous);
  ASSERT_EQ(out.exit_status, 0);
  EXPECT_NE(out.text.find("status opaque\n"), std::string::npos) << out.text;
}

TEST(SegmentCommandTest, UnreadablePreviousStateIsRefused) {
  const std::string previous = "{";
  CommandOutcome out = segment_command("a.rs", "", &previous);
  EXPECT_EQ(out.exit_status, 1);
  // The 21 characters are "error" with its newline (6) and "previous state:" (15); the JSON
  // reader's own words after them are left open.
  EXPECT_EQ(out.text.substr(0, 21), "error\nprevious state:");
}

}  // namespace
}  // namespace norle::probe
