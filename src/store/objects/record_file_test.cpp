/*
 * Checks how records travel to disk and back: the exact text a saved record gets, the errors for
 * absent, malformed and unreadable files, and what remains after a failed write. The error texts
 * are compared whole, with the Linux error names and numbers, so a change of wording fails here.
 */
#include "norle/store/objects/record_file.h"

#include <gtest/gtest.h>

#include <set>

#include "norle/protocol/records/agent_info.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using norle::test_support::names_in;
using protocol::AgentInfo;
using test_support::read_text;
using test_support::write_text;

// A record with the shapes the pretty form lays out: nested, empty and
// absent members.
struct Sample {
  std::string name;
  std::vector<std::uint64_t> counts;
  std::vector<std::string> none;
  std::optional<AgentInfo> agent;
  std::optional<std::string> note;
};

// The constraint admits Sample alone, so the tag of another record does not match this overload.
template <std::same_as<Sample> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  // The two optionals differ when empty: note is dropped from the text by omit_if_none(), while
  // the empty model inside AgentInfo is written as null.
  return record<S>("Sample", req("name", &S::name), def("counts", &S::counts),
                   def("none", &S::none), opt("agent", &S::agent),
                   opt("note", &S::note).omit_if_none());
}

class RecordFileTest : public test_support::StoreTest {};

TEST_F(RecordFileTest, SavedRecordIsPrettyWithoutFinalLineFeedAndReadsBack) {
  const fs::path path = root_ / ".norle" / "drafts" / "tester" / "main.json";
  // The name joins a two-byte UTF-8 letter, which must reach the file unescaped, with double
  // quotes, which must be escaped.
  const Sample sample{
      "caf\xc3\xa9 \"x\"", {1, 2}, {}, AgentInfo{"bot", std::nullopt}, std::nullopt};
  base::Status saved = save_json(path, sample);
  ASSERT_TRUE(saved.ok()) << saved.error().to_string();
  EXPECT_EQ(read_text(path),
            "{\n"
            "  \"name\": \"caf\xc3\xa9 \\\"x\\\"\",\n"
            "  \"counts\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"none\": [],\n"
            "  \"agent\": {\n"
            "    \"name\": \"bot\",\n"
            "    \"model\": null\n"
            "  }\n"
            "}");
  // A single name in the folder shows that the save left no temporary beside its target.
  EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{"main.json"});

  base::Result<std::optional<Sample>> read = read_json<Sample>(path);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->name, sample.name);
  EXPECT_EQ((*read)->counts, sample.counts);
  EXPECT_EQ((*read)->agent, sample.agent);
}

TEST_F(RecordFileTest, ReadingMissingMalformedAndUnreadableFiles) {
  fs::create_directories(root_ / "dir");
  const fs::path file = root_ / "record.json";

  base::Result<std::optional<AgentInfo>> missing = read_json<AgentInfo>(root_ / "missing.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  // Columns count from 1 up to the character at fault. In {"name": 7} the digit is the 10th
  // character, and in {"model": "m"} the missing name is noticed at the closing brace, the 14th.
  // Empty content is an error, unlike an absent file.
  const struct {
    const char* content;
    std::string message;
  } malformed[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"model\": \"m\"}", "missing field `name` at line 1 column 14"},
      {"{\"name\": 7}", "invalid type: integer `7`, expected a string at line 1 column 10"},
      {"{\"name\": \"a\"} x", "trailing characters at line 1 column 15"},
  };
  for (const auto& c : malformed) {
    write_text(file, c.content);
    base::Result<std::optional<AgentInfo>> read = read_json<AgentInfo>(file);
    ASSERT_FALSE(read.ok()) << c.content;
    EXPECT_EQ(read.error().to_string(), "parsing " + file.string() + ": " + c.message);
  }

  // White space around the value and keys the record does not name are
  // fine.
  write_text(file, "\n {\"extra\": [1, {}], \"name\": \"a\"} \n");
  base::Result<std::optional<AgentInfo>> lenient = read_json<AgentInfo>(file);
  ASSERT_TRUE(lenient.ok()) << lenient.error().to_string();
  EXPECT_EQ(**lenient, (AgentInfo{"a", std::nullopt}));

  // A folder exists, so it must not pass for an absent file; reading it fails with EISDIR, 21 on
  // Linux.
  base::Result<std::optional<AgentInfo>> dir = read_json<AgentInfo>(root_ / "dir");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().to_string(),
            "reading " + (root_ / "dir").string() + ": Is a directory (os error 21)");
}

TEST_F(RecordFileTest, FailedRenameKeepsTheTargetAndLeavesNoTemporaryFile) {
  // The target is a non-empty folder: the rename over it fails.
  const fs::path target = root_ / "target";
  fs::create_directories(target);
  write_text(target / "kept", "kept");
  base::Status saved = save_json(target, AgentInfo{"a", std::nullopt});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().to_string(),
            "saving " + target.string() + ": Is a directory (os error 21)");
  // The folder holds the target alone, so the failed save cleaned up after itself.
  EXPECT_EQ(names_in(root_), std::set<std::string>{"target"});
  EXPECT_EQ(read_text(target / "kept"), "kept");
}

TEST_F(RecordFileTest, FolderThatCannotBeMadeOrPathWithoutOne) {
  // A regular file stands where a folder is needed, so making plain/sub fails with ENOTDIR.
  write_text(root_ / "plain", "old");
  base::Status blocked = write_atomic(root_ / "plain" / "sub" / "f", "x");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().to_string(),
            "creating " + (root_ / "plain" / "sub").string() + ": Not a directory (os error 20)");

  // The standard library gives "/" as the parent_path() of "/", so the refusal comes from the
  // atomic write and not from the path taken for the sweep.
  base::Status bare = write_atomic("/", "x");
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().to_string(), "/ has no parent directory");
}

}  // namespace
}  // namespace norle::store
