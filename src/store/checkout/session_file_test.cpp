/*
 * Exercises the session, pending render and legacy workstream records against real files in a
 * temporary checkout. Tests put hand-written text on disk to fix what is accepted and the exact
 * error messages, and save records to fix the exact bytes written. Several build up or replace
 * files step by step within one test, so the order of their statements matters. The batch test
 * also depends on where each ObjectBatch goes out of scope.
 */
#include "norle/store/checkout/session_file.h"

#include <gtest/gtest.h>

#include "norle/json/json.h"
#include "norle/store/objects/fs_store.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using test_support::kHash;
using test_support::kHex;
using test_support::read_text;
using test_support::write_text;

class SessionFileTest : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    fs::create_directories(root_ / ".norle" / "sessions");
  }
  // A key without a session name, which resolves to the agent's slug, "tester" in these tests.
  SessionKey own() const { return {root_, std::nullopt}; }
  fs::path norle(std::string_view name) const { return root_ / ".norle" / name; }
  // The message of a failed load, or "ok", so that one comparison covers both results.
  std::string load_error(const SessionKey& key) const {
    auto r = load_active_session(key);
    return r.ok() ? "ok" : r.error().to_string();
  }
};

// The places are filled from the last one tried to the first, and the lower files stay. Each step
// therefore shows that the newly added file takes precedence over those below it.
TEST_F(SessionFileTest, FallsBackFromTheSessionFileToTheLegacyFilesThenMain) {
  EXPECT_EQ(session_file_path(own()), norle("sessions") / "tester.json");
  EXPECT_EQ(session_file_path({root_, "ci"}), norle("sessions") / "ci.json");
  EXPECT_EQ(*load_active_session(own()), (ActiveSession{"main", {}, {}, {}}));

  write_text(norle("context"), "  feature/x\n");
  EXPECT_EQ(*load_active_session(own()), (ActiveSession{"feature/x", {}, {}, {}}));
  // An existing but blank context file gives an empty slug, not "main".
  write_text(norle("context"), " \n");
  EXPECT_EQ(load_active_session(own())->workstream_slug, "");
  // The byte 0xff cannot occur in UTF-8. The bad file stays for the next steps, where its error
  // shows whether the context file was read.
  write_text(norle("context"), "\xff");
  EXPECT_EQ(load_error(own()),
            "reading " + norle("context").string() + ": the file is not valid UTF-8");

  // The legacy session file serves the own session only; the first save
  // writes the session's own file and leaves the legacy one.
  write_text(norle("session.json"), R"({"workstream_slug": "legacy", "intent": "tidy"})");
  const ActiveSession legacy{"legacy", "tidy", {}, {}};
  // Succeeds although the context file is still bad, so the search stopped at session.json.
  EXPECT_EQ(*load_active_session(own()), legacy);
  // The named session gets the context file's error, which shows that it passed over session.json.
  EXPECT_EQ(load_error({root_, "ci"}),
            "reading " + norle("context").string() + ": the file is not valid UTF-8");
  ASSERT_TRUE(save_active_session(own(), legacy).ok());
  EXPECT_TRUE(fs::exists(norle("session.json")));
  // An empty object would fail for want of a slug, so the load below succeeds only if this file is
  // not read.
  write_text(norle("session.json"), "{}");
  EXPECT_EQ(*load_active_session(own()), legacy);

  // A session file that does not read never falls back.
  write_text(norle("sessions") / "tester.json", R"({"intent": null})");
  // The text is 16 characters long and the missing field is noticed at its closing brace. The "{}"
  // in session.json would have given column 2, so the error comes from the session's own file.
  EXPECT_EQ(load_error(own()), "missing field `workstream_slug` at line 1 column 16");
}

TEST_F(SessionFileTest, WrittenFormAndReadingRules) {
  const fs::path file = norle("sessions") / "tester.json";
  // An unknown field is skipped whatever its value, here a nested array and object, and is not
  // kept by the next save.
  write_text(file, R"({"workstream_slug": "x", "colour": [1, {"a": 2}]})");
  const ActiveSession bare = *load_active_session(own());
  EXPECT_EQ(bare, (ActiveSession{"x", {}, {}, {}}));
  ASSERT_TRUE(save_active_session(own(), bare).ok());
  // An empty intent is written as null, while the two empty hashes are left out. The text ends
  // without a newline.
  EXPECT_EQ(read_text(file), "{\n  \"workstream_slug\": \"x\",\n  \"intent\": null\n}");

  const ActiveSession full{"main", "ship it", kHash, kHash};
  ASSERT_TRUE(save_active_session(own(), full).ok());
  EXPECT_EQ(read_text(file),
            "{\n  \"workstream_slug\": \"main\",\n  \"intent\": \"ship it\",\n"
            "  \"rendered\": \"" +
                kHex + "\",\n  \"rendered_head\": \"" + kHex + "\"\n}");
  EXPECT_EQ(*load_active_session(own()), full);
  for (const auto& e : fs::directory_iterator(norle("sessions")))
    EXPECT_EQ(e.path().filename(), "tester.json");  // no temporary left behind

  // A record may also be an array of its fields in order. Hash digits may be capitals, and the
  // fourth field is left out.
  const std::string upper = R"(["main", null, ")" + std::string(kHex.size(), 'A') + R"("])";
  // In an array the intent must be present, even as null, so two elements pass and one does not,
  // though an object may omit it. The columns count from 1: in the duplicate case the second key
  // ends at column 42, and in the trailing case the x stands at column 49.
  const struct {
    std::string input;
    std::string outcome;
  } cases[] = {
      {upper, "ok"},
      {R"(["main", null])", "ok"},
      {R"(["main"])",
       "invalid length 1, expected struct ActiveSession with 4 elements at line 1 column 8"},
      {"{}", "missing field `workstream_slug` at line 1 column 2"},
      {R"({"workstream_slug": "a", "workstream_slug": "b"})",
       "duplicate field `workstream_slug` at line 1 column 42"},
      {R"({"workstream_slug": "a", "rendered": ")" + kHex.substr(1) + R"("})",
       "hash must be 64 hex characters, got 63 at line 1 column 103"},
      {R"({"workstream_slug": "a", "rendered_head": null} x)",
       "trailing characters at line 1 column 49"},
      {"null", "invalid type: null, expected struct ActiveSession at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = json::from_bytes<ActiveSession>(c.input);
    EXPECT_EQ(r.ok() ? "ok" : r.error().to_string(), c.outcome) << c.input;
  }
}

TEST_F(SessionFileTest, EachFailedStepOfASaveNamesItself) {
  fs::remove_all(norle("sessions"));
  // A plain file where the sessions folder belongs makes creating the folder fail, the first step
  // of a save.
  write_text(norle("sessions"), "a file");
  const std::string error = save_active_session(own(), {"main", {}, {}, {}}).error().to_string();
  EXPECT_TRUE(error.starts_with("Failed to create sessions directory: ")) << error;
  fs::remove(norle("sessions"));
  // A name that fits, whose temporary's name is too long to create.
  const SessionKey long_name{root_, std::string(240, 's')};
  // 240 letters and ".json" make 245 characters, within the usual limit of 255 for a file name,
  // which the temporary's added suffix exceeds.
  const std::string write =
      save_active_session(long_name, {"main", {}, {}, {}}).error().to_string();
  EXPECT_TRUE(write.starts_with("Failed to write session: writing ")) << write;
  // A folder at the target's own path lets the temporary be written but not renamed over it, so
  // the last step is the one that fails.
  fs::create_directories(norle("sessions") / "tester.json");
  const std::string rename = save_active_session(own(), {"main", {}, {}, {}}).error().to_string();
  EXPECT_TRUE(rename.starts_with("Failed to save session: saving ")) << rename;
}

// Inside an object batch the pending render waits with the objects: in
// place once a record is written or the batch ends, and never brought back
// after its removal.
TEST_F(SessionFileTest, APendingRenderWaitsInAnObjectBatchUntilARecordIsWritten) {
  const SessionKey key = own();
  const PendingRender pending{"main", std::nullopt, kHash, kHash};
  {
    const ObjectBatch batch;
    ASSERT_TRUE(save_pending_render(key, pending).ok());
    EXPECT_FALSE(fs::exists(pending_render_path(key)));
    // Saving the session is the record write that puts the pending render in place, while the
    // batch is still open.
    ASSERT_TRUE(save_active_session(key, {"main", {}, {}, {}}).ok());
    EXPECT_EQ(load_pending_render(key).value(), pending);
  }
  {
    // The file from the first block still exists here. The new save waits in the batch, and the
    // removal has to deal with both.
    const ObjectBatch batch;
    ASSERT_TRUE(save_pending_render(key, pending).ok());
    ASSERT_TRUE(remove_pending_render(key).ok());
  }
  // Checked after the block, because the end of the batch is the last moment at which a waiting
  // write could bring the file back.
  EXPECT_FALSE(fs::exists(pending_render_path(key)));
  // Without a batch it is in place at once.
  ASSERT_TRUE(save_pending_render(key, pending).ok());
  EXPECT_EQ(load_pending_render(key).value(), pending);
}

TEST_F(SessionFileTest, LegacyWorkstreamRecords) {
  // Without a workstreams folder the result is empty and not an error.
  EXPECT_TRUE(read_legacy_workstreams(root_)->records.empty());
  const fs::path dir = norle("workstreams");
  // A folder without a record, and the plain file below, are skipped and not reported as
  // unreadable.
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "main");
  write_text(dir / "plain-file", "x");
  write_text(dir / "main" / "workstream.json",
             R"({"id": "{a1b2c3d4-e5f6-4789-8abc-def012345678}", "name": "Main", "slug": "main",
                 "base_ref": "refs/heads/main", "base_head": null, "description": "the trunk",
                 "created_at": "2024-05-01T10:00:00+02:00", "head": ")" +
                 kHex + R"(", "extra": 1})");
  auto listed = read_legacy_workstreams(root_);
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  EXPECT_TRUE(listed->unreadable.empty());
  ASSERT_EQ(listed->records.size(), 1u);
  const LegacyWorkstream& main = listed->records.front();
  // The braces around the id are accepted on reading and dropped when it is written out.
  EXPECT_EQ(main.id.to_string(), "a1b2c3d4-e5f6-4789-8abc-def012345678");
  EXPECT_EQ(main.slug, "main");
  EXPECT_EQ(main.description, "the trunk");
  EXPECT_EQ(main.base_head, std::nullopt);
  // The record has no parent field at all, and that reads the same as the null given for
  // base_head.
  EXPECT_EQ(main.parent, std::nullopt);
  EXPECT_EQ(main.head, kHash);
  // The offset is applied: 10:00 at +02:00 is 08:00 in UTC.
  EXPECT_EQ(main.created_at.to_rfc3339(), "2024-05-01T08:00:00Z");

  // base_head is a UUID, not a hash.
  write_text(dir / "main" / "workstream.json",
             R"({"id": "a1b2c3d4-e5f6-4789-8abc-def012345678", "name": "M", "slug": "m",
                 "base_ref": "r", "base_head": ")" +
                 kHex + R"(", "created_at": "2024-05-01T10:00:00Z"})");
  // A record that does not read is set apart with its error.
  const auto unreadable_error = [&] {
    LegacyWorkstreams found = read_legacy_workstreams(root_).value();
    EXPECT_TRUE(found.records.empty());
    EXPECT_EQ(found.unreadable.size(), 1u);
    // Guards the calls to front() below. The stand-by error makes the caller's text comparison
    // fail in the ordinary way.
    if (found.unreadable.empty()) return base::Error("nothing set apart");
    EXPECT_EQ(found.unreadable.front().path, dir / "main" / "workstream.json");
    return found.unreadable.front().error;
  };
  const std::string error = unreadable_error().to_string();
  EXPECT_TRUE(error.starts_with("parsing " + (dir / "main" / "workstream.json").string() +
                                ": UUID parsing failed: "))
      << error;
  write_text(dir / "main" / "workstream.json", "[]");
  // The root message leaves out the "parsing" prefix with the path. It calls the record
  // Workstream, not by the C++ type's name, and column 2 is the end of "[]".
  EXPECT_EQ(unreadable_error().root_message(),
            "invalid length 0, expected struct Workstream with 10 elements at line 1 column 2");
}

}  // namespace
}  // namespace norle::store
