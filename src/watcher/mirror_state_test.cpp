// The mirror's state file and its list of changed files, on disk.
#include "norle/watcher/mirror_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "watcher_test_support.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

// Two different heads, so that a mix-up between the head shown and the head of the run would be
// noticed.
const std::string kShownHead(64, 'a');
const std::string kRanHead(64, 'b');

base::Timestamp at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return base::Timestamp::from_unix(seconds, nanos);
}

// write_state puts raw text in the state file, past the writer under test, so that the reader can
// be given text the writer would not produce.
class MirrorStateTest : public ::testing::Test {
 protected:
  fs::path root() const { return tree_.checkout(); }
  void write_state(std::string_view text) { write_text(mirror_state_path(root()), text); }

  TempTree tree_;
};

TEST_F(MirrorStateTest, IsWrittenWithKeysInOrderNullsAndNoFinalLineEnd) {
  // The quarter second in the first time must appear as ".250", while the second time, one second
  // later and whole, is written without a fraction.
  const MirrorState state{"main", kShownHead, at(1796000000, 250000000),
                          Ran{kRanHead, at(1796000001), 2, 3.04}};
  ASSERT_TRUE(save_mirror_state(root(), state).ok());
  EXPECT_EQ(read_text(root() / ".norle" / "mirror" / "state.json"),
            "{\n"
            "  \"workstream\": \"main\",\n"
            "  \"head\": \"" +
                kShownHead +
                "\",\n"
                "  \"updated_at\": \"2026-11-30T00:53:20.250Z\",\n"
                "  \"ran\": {\n"
                "    \"head\": \"" +
                kRanHead +
                "\",\n"
                "    \"at\": \"2026-11-30T00:53:21Z\",\n"
                "    \"exit_code\": 2,\n"
                "    \"secs\": 3.04\n"
                "  }\n"
                "}");
  // Reading the file back gives an equal state, with the fraction of the time and the 3.04 seconds
  // intact.
  EXPECT_EQ(load_mirror_state(root()), state);

  // Absent values are null; a run that has no exit code and a duration
  // that is not a number.
  EXPECT_EQ(mirror_state_text(MirrorState{"main", std::nullopt, std::nullopt, std::nullopt}),
            "{\n  \"workstream\": \"main\",\n  \"head\": null,\n  \"updated_at\": null,\n"
            "  \"ran\": null\n}");
  // JSON has no infinity, so the duration is written as null. Only the text is checked here,
  // because a null duration is refused on reading, as a case in the next test shows.
  const MirrorState odd_run{
      "main", kShownHead, at(0),
      Ran{kRanHead, at(0), std::nullopt, std::numeric_limits<double>::infinity()}};
  const std::string text = mirror_state_text(odd_run);
  EXPECT_NE(text.find("\"exit_code\": null,\n    \"secs\": null\n"), std::string::npos) << text;
}

TEST_F(MirrorStateTest, ReadsAnyKeyOrderAndTurnsEverythingElseIntoTheEmptyState) {
  const MirrorState empty;
  EXPECT_EQ(load_mirror_state(root()), empty) << "no file";

  // One bad or missing required field empties the whole state: a run without "secs" also loses a
  // valid workstream. Whole numbers are accepted as durations, so 1 reads as 1.0. The exit code
  // 2147483648 is one more than a signed 32-bit integer can hold.
  const struct {
    const char* name;
    std::string text;
    MirrorState expected;
  } cases[] = {
      {"other order, unknown keys, missing optionals",
       R"({"extra": [1, {"x": null}], "ran": {"secs": 1, "at": "2026-11-30T00:53:21Z",
           "head": ")" +
           kRanHead + R"("}, "workstream": "main"})",
       MirrorState{"main", std::nullopt, std::nullopt, Ran{kRanHead, at(1796000001), {}, 1.0}}},
      {"nulls", R"({"workstream": "m", "head": null, "updated_at": null, "ran": null})",
       MirrorState{"m", std::nullopt, std::nullopt, std::nullopt}},
      {"negative exit code", R"({"workstream": "m", "ran": {"head": "h",
           "at": "2026-11-30T00:53:21Z", "exit_code": -1, "secs": 0.5}})",
       MirrorState{"m", std::nullopt, std::nullopt, Ran{"h", at(1796000001), -1, 0.5}}},
      {"workstream missing", R"({"head": ")" + kShownHead + R"("})", empty},
      {"run without secs", R"({"workstream": "m", "ran": {"head": "h",
           "at": "2026-11-30T00:53:21Z"}})",
       empty},
      {"secs null", R"({"workstream": "m", "ran": {"head": "h",
           "at": "2026-11-30T00:53:21Z", "secs": null}})",
       empty},
      {"run without head", R"({"workstream": "m", "ran": {"at": "2026-11-30T00:53:21Z",
           "secs": 1}})",
       empty},
      {"exit code past 32 bits", R"({"workstream": "m", "ran": {"head": "h",
           "at": "2026-11-30T00:53:21Z", "exit_code": 2147483648, "secs": 1}})",
       empty},
      {"bad time", R"({"workstream": "m", "updated_at": "yesterday"})", empty},
      {"not JSON", "{\"workstream\": \"main\"", empty},
      {"not an object", "\"main\"", empty},
      {"empty file", "", empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the file of the one before, so the order of the cases does not matter.
    write_state(c.text);
    EXPECT_EQ(load_mirror_state(root()), c.expected);
  }

  // A folder where the file should be reads as the empty state too.
  fs::remove(mirror_state_path(root()));
  fs::create_directories(mirror_state_path(root()));
  EXPECT_EQ(load_mirror_state(root()), empty);
}

TEST_F(MirrorStateTest, ChangedListHoldsOnePathPerLine) {
  ASSERT_TRUE(write_changed_list(root(), {"a b.txt", "src/a.rs"}).ok());
  EXPECT_EQ(read_text(changed_list_path(root())), "a b.txt\nsrc/a.rs\n");
  // Replacing a filled list with an empty one must leave an empty file, neither the old paths nor
  // a missing file.
  ASSERT_TRUE(write_changed_list(root(), {}).ok());
  EXPECT_TRUE(fs::exists(changed_list_path(root())));
  EXPECT_EQ(read_text(changed_list_path(root())), "");
  EXPECT_EQ(changed_list_path(root()), root() / ".norle" / "mirror" / "changed.txt");
}

}  // namespace
}  // namespace norle::watcher
