/*
 * Runs the oplog command against a log in a temporary checkout. The first test builds a chain of
 * two entries, then rewrites the log file directly to see how verify reports an edited entry, an
 * unfinished last line and a line that is no entry. Its steps depend on each other and must stay
 * in order.
 */
#include "oplog_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "norle/test_support/temp_dir.h"

namespace norle::probe {
namespace {

class OpLogCommandTest : public ::testing::Test {
 protected:
  CommandOutcome run(std::string_view verb, std::string_view input = {}) {
    // The arguments are views, so the path string needs a name to outlive the call; a view of the
    // temporary would dangle.
    const std::string root = root_.string();
    std::vector<std::string_view> args{verb, root};
    return oplog_command(args, input);
  }

  // Declared before root_, which is initialised from it; members are initialised in order of
  // declaration.
  test_support::TempDir temp_{"norle-probe"};
  const std::filesystem::path root_ = temp_.path();
};

TEST_F(OpLogCommandTest, AppendsThenVerifies) {
  // With nothing appended yet, the log counts as empty and its chain as whole.
  EXPECT_EQ(run("verify").text, "entries: 0\nchain: ok\n");
  const CommandOutcome first =
      run("append", R"({"actor":"ana","action":{"type":"switched","from":"a","to":"b"}})");
  ASSERT_EQ(first.exit_status, 0) << first.text;
  EXPECT_THAT(first.text,
              ::testing::HasSubstr(R"("prev":null,"actor":"ana","agent":null,"session":"",)"
                                   R"("action":{"type":"switched","from":"a","to":"b"})"));
  // The undo refers to the first entry by id: the printed line starts with the 7 characters
  // {"id":" and the 64 characters after them are the id.
  ASSERT_EQ(run("append", R"({"actor":"ana","session":"s","agent":{"name":"bot"},)"
                          R"("action":{"type":"undo","entry":")" +
                              first.text.substr(7, 64) + R"(","note":"n"}})")
                .exit_status,
            0);
  EXPECT_EQ(run("verify").text, "entries: 2\nchain: ok\n");

  // A line edited after the fact breaks the chain at that entry.
  const std::filesystem::path log = root_ / ".norle" / "oplog.jsonl";
  std::string text;
  {
    // The inner scope closes the reader before the same file is truncated and rewritten.
    std::ifstream in(log, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  text.replace(text.find(R"("to":"b")"), 8, R"("to":"c")");
  // The unfinished line has no line feed and is not counted: verify still finds 2 entries. The
  // temporary stream closes at the end of the statement, so the text is on disk before verify
  // reads it.
  std::ofstream(log, std::ios::binary | std::ios::trunc) << text << "{\"id\":";
  EXPECT_EQ(run("verify").text, "entries: 2\nchain: broken at entry 1\n");

  // Unlike the unfinished tail, a complete line that is not an entry makes the whole log
  // unreadable.
  std::ofstream(log, std::ios::binary | std::ios::trunc) << "[]\n";
  const CommandOutcome bad = run("verify");
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_THAT(bad.text, ::testing::StartsWith("error\nparsing .norle/oplog.jsonl (line 1)"));
}

TEST_F(OpLogCommandTest, RefusalsAndBadArguments) {
  EXPECT_EQ(run("append", R"({"action":{"type":"switched","from":"a","to":"b"}})").text,
            "error\nmissing field `actor` at line 1 column 50\n");
  EXPECT_EQ(run("rewrite").exit_status, 2);
  // Called directly because run supplies the checkout itself and so cannot leave it out.
  EXPECT_EQ(oplog_command(std::vector<std::string_view>{"verify"}, "").exit_status, 2);
}

}  // namespace
}  // namespace norle::probe
