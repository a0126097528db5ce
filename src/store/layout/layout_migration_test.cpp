/*
 * Runs the migration of a store in the older layout on a small checkout and checks what it leaves:
 * workstream records, disk marker, session file, format file and operation log. The fixture writes
 * two files into the checkout, and its helpers add legacy workstream records and change files.
 * Each test runs the migration and then reads the results back through the store's own loaders.
 * The expected head is computed from the same two file texts and not taken from the report, so a
 * migration that recorded some other state would be noticed.
 */
#include "norle/store/layout/layout_migration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "norle/engine/state_build.h"
#include "norle/json/json.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "norle/test_support/json_text.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using norle::test_support::pretty;
using protocol::Hash;
using protocol::LegacyChangeset;
using protocol::WorkstreamMeta;
using test_support::read_text;
using test_support::write_text;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The two names turn up in different places: the user "ann" as creator and log actor, the session
// "tester" in the disk marker and in the file name sessions/tester.json.
const Actor kAnnTester{"ann", "tester", std::nullopt};

// Every file below `dir` with its bytes and modification time.
std::map<fs::path, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& dir) {
  // Ordered by path, so two snapshots compare equal whatever order the directory iterator gives.
  std::map<fs::path, std::pair<std::string, fs::file_time_type>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Folders are left out: an empty folder made between two snapshots would not show as a
    // difference.
    if (entry.is_regular_file())
      files[entry.path()] = {read_text(entry.path()), entry.last_write_time()};
  }
  return files;
}

class LayoutMigrationTest : public test_support::RepoTest {
 protected:
  // The base class owns root_ and repo_, so its set-up has to run before they are used here.
  void SetUp() override {
    RepoTest::SetUp();
    write_text(root_ / "a.txt", "alpha\n");
    write_text(root_ / "src/b.py", "def b():\n    return 1\n");
    fs::create_directories(repo_->dir());
  }

  // The id of the state of the checkout's two files.
  Hash files_state() const {
    // The same paths and texts as SetUp() writes. Change both together, or the expected head no
    // longer matches the checkout. The tests call this after migrate(), so anything the scratch
    // store puts under root_ comes too late to be taken for a checkout file.
    const engine::Contents contents{{"a.txt", "alpha\n"}, {"src/b.py", "def b():\n    return 1\n"}};
    return engine::state_from_files(contents, FsStore(root_ / "scratch"))->id;
  }
  // The folder name is used as given, so a record whose slug is ".." can still sit in a plain
  // folder such as "dots".
  fs::path legacy_dir(std::string_view folder) const {
    return repo_->dir() / "workstreams" / folder;
  }
  // Records share one id unless the test passes its own, as the one for "feat" does to see that
  // the id is carried over.
  void legacy_record(std::string_view folder, std::string slug, std::optional<std::string> parent,
                     std::string id = "a1b2c3d4-e5f6-4789-8abc-def012345678") {
    LegacyWorkstream w;
    w.id = *base::Uuid::parse(id);
    // Copied before the next line moves `slug` away; the other way round the name would be lost.
    w.name = slug;
    w.slug = std::move(slug);
    w.base_ref = "HEAD";
    w.created_at = base::Timestamp::from_unix(1600000000, 0);
    w.parent = std::move(parent);
    write_text(legacy_dir(folder) / "workstream.json", pretty(w));
  }
  // A legacy change file in a lane of `ws`; the stored changeset's id.
  Hash legacy_change(std::string_view ws, std::string_view lane, std::string name,
                     std::int64_t created) {
    // The creation time is a parameter because the order of the migrated changesets is checked
    // against it. The returned id comes from upgrading this same value in memory, so it equals the
    // migrated one only if the JSON file keeps all that the id depends on.
    LegacyChangeset change{
        base::Uuid::new_v4(), "bob", "change " + name, base::Timestamp::from_unix(created, 0), {}};
    write_text(workstream_dir(*repo_, ws) / "lanes" / lane / "changes" / name, pretty(change));
    return protocol::upgrade_legacy_changeset(change).id;
  }
  MigrationReport migrate() {
    // A failed migration is noted as a test failure and answered with an empty report, so the test
    // runs on without reading a value that is not there.
    auto report = migrate_legacy_layout(*repo_, kAnnTester);
    EXPECT_TRUE(report.ok()) << report.error().to_string();
    return report.ok() ? *report : MigrationReport{};
  }
  // The lookup is dereferenced unchecked: ask only for a workstream that must have a record.
  WorkstreamMeta meta(std::string_view ws) const { return *find_workstream_meta(*repo_, ws); }
};

TEST_F(LayoutMigrationTest, StoreWithoutWorkstreamsStartsMainFromTheFilesOnce) {
  const MigrationReport report = migrate();
  const Hash head = files_state();
  EXPECT_THAT(report.workstreams, ElementsAre("main"));
  EXPECT_EQ(report.head, head);
  EXPECT_EQ(report.file_count, 2u);
  EXPECT_EQ(report.legacy_changesets, 0u);
  EXPECT_EQ(report.dropped_changes, 0u);
  EXPECT_FALSE(report.already_current);
  EXPECT_TRUE(report.warnings.empty());

  const WorkstreamMeta main = meta("main");
  // Main is the root: it has no parent and no parent head, yet its synced parent head is set, to
  // its own head.
  EXPECT_FALSE(main.parent || main.parent_head);
  EXPECT_EQ(main.head, head);
  EXPECT_EQ(main.synced_parent_head, head);
  EXPECT_EQ(main.created_by, "ann");
  EXPECT_TRUE(main.history.empty() && main.legacy_changesets.empty());
  EXPECT_TRUE(has_state(*repo_, head));

  EXPECT_EQ(*load_disk_marker(*repo_), (DiskMarker{"main", "tester", head}));
  EXPECT_EQ(*load_active_session({root_, std::nullopt}),
            (ActiveSession{"main", std::nullopt, head, std::nullopt}));
  EXPECT_EQ(read_text(repo_->dir() / "format"), "2\n");
  const std::vector<OpLogEntry> log = *read_oplog(*repo_);
  ASSERT_EQ(log.size(), 1u);
  // The last number is the count of legacy changesets taken over, 0 here and 2 in the test with
  // lanes.
  EXPECT_EQ(log[0].action, (Action{Action::Migrated{{"main"}, head, 0}}));
  EXPECT_EQ(log[0].actor, "ann");

  // Modification times are compared along with the bytes, so a second run that rewrote a file with
  // the same content would be caught too.
  const auto before = snapshot(repo_->dir());
  const MigrationReport again = migrate();
  EXPECT_TRUE(again.already_current);
  EXPECT_TRUE(again.workstreams.empty());
  EXPECT_EQ(snapshot(repo_->dir()), before);
}

// A write that fails shows which writes came before it: disk marker,
// session file, format file, log entry.
TEST_F(LayoutMigrationTest, WritesMarkerThenSessionThenFormatThenLogEntry) {
  // A folder standing at a file's path keeps that file from being written, and a plain file at
  // "sessions" keeps the session's folder from being made. With "format" blocked, for example, the
  // marker and the session are already there, hence 2.
  const struct {
    std::string blocked;  // made a folder (or, for "sessions", a file)
    int writes_before;
  } cases[] = {{"disk.json", 0}, {"sessions", 1}, {"format", 2}, {"oplog.jsonl", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    // Each round starts from nothing; a marker or session left by the round before would pass for
    // one written in this round.
    fs::remove_all(repo_->dir());
    if (c.blocked == "sessions") {
      write_text(repo_->dir() / "sessions", "");
    } else {
      fs::create_directories(repo_->dir() / c.blocked);
    }
    EXPECT_FALSE(migrate_legacy_layout(*repo_, kAnnTester).ok());
    // Where the marker's own path is a folder, a load that fails and a load that finds nothing
    // both count as not written.
    EXPECT_EQ(load_disk_marker(*repo_).ok() && load_disk_marker(*repo_)->has_value(),
              c.writes_before > 0);
    EXPECT_EQ(fs::is_regular_file(repo_->dir() / "sessions" / "tester.json"), c.writes_before > 1);
    // The version reads as 1 until the format file is written, also while a folder blocks its
    // place.
    EXPECT_EQ(repo_->read_format_version(), c.writes_before > 2 ? 2u : 1u);
    EXPECT_TRUE(meta("main").slug == "main");  // records come first of all
  }
  // A failed run is redone in full by the next.
  fs::remove_all(repo_->dir() / "format");
  // The last round got as far as writing the format file, which would make the store count as
  // current; that is why it is removed above. The folder in the log's place has to go as well, or
  // the log entry would fail again.
  fs::remove_all(repo_->dir() / "oplog.jsonl");
  EXPECT_THAT(migrate().workstreams, ElementsAre("main"));
  EXPECT_EQ(read_oplog(*repo_)->size(), 1u);
}

TEST_F(LayoutMigrationTest, LegacyWorkstreamsGetRecordsParentsAndNorledChangesets) {
  // Parents that cannot stand: main names "feat" but must end without a parent, "feat" names an
  // unknown workstream and "self" names itself, and both of these go under main. Only "sub" keeps
  // the parent it names.
  legacy_record("main", "main", "feat");
  legacy_record("feat", "feat", "nowhere", "00000000-0000-4000-8000-000000000001");
  legacy_record("sub", "sub", "feat");
  legacy_record("self", "self", "self");
  // Written out of order, with a stray file among them.
  const Hash late = legacy_change("feat", "norled", "1.json", 300);
  // The later file name has the earlier time, 100 against 300, so the expected order {early, late}
  // can only come from sorting by creation time and not by name.
  const Hash early = legacy_change("feat", "norled", "2.json", 100);
  write_text(workstream_dir(*repo_, "feat") / "lanes/norled/changes/notes.txt", "not json");
  legacy_change("feat", "draft", "d.json", 1);
  legacy_change("sub", "stitch", "s.json", 1);
  legacy_change("sub", "stitch", "t.json", 2);

  const MigrationReport report = migrate();
  const Hash head = files_state();
  EXPECT_THAT(report.workstreams, ElementsAre("feat", "main", "self", "sub"));
  EXPECT_EQ(report.legacy_changesets, 2u);
  // The three are d.json in the draft lane and s.json and t.json in the stitch lane; only the
  // norled lane is taken over. The stray notes.txt adds to neither count.
  EXPECT_EQ(report.dropped_changes, 3u);

  EXPECT_FALSE(meta("main").parent);
  const WorkstreamMeta feat = meta("feat");
  EXPECT_EQ(feat.parent, "main");
  EXPECT_EQ(feat.parent_head, head);
  EXPECT_EQ(feat.id, *base::Uuid::parse("00000000-0000-4000-8000-000000000001"));
  EXPECT_EQ(feat.created_at, base::Timestamp::from_unix(1600000000, 0));
  EXPECT_EQ(feat.legacy_changesets, (std::vector<Hash>{early, late}));
  EXPECT_TRUE(load_changeset(*repo_, early).ok());
  EXPECT_EQ(meta("sub").parent, "feat");
  EXPECT_EQ(meta("self").parent, "main");
  EXPECT_EQ(read_oplog(*repo_)->back().action,
            (Action{Action::Migrated{report.workstreams, head, 2}}));
  // The legacy files stay.
  EXPECT_TRUE(fs::exists(legacy_dir("feat") / "workstream.json"));
  EXPECT_TRUE(fs::exists(workstream_dir(*repo_, "sub") / "lanes/stitch/changes/s.json"));
}

TEST_F(LayoutMigrationTest, UnreadableRecordsAndInvalidNamesAreKeptAndNamed) {
  legacy_record("dots", "..", std::nullopt);
  legacy_record("empty", "a//b", std::nullopt);
  // The slug holds an escape character. The warnings are searched for it below, since a raw one
  // would act on the terminal that prints them.
  legacy_record("escape", "x\x1b[2J", std::nullopt);
  write_text(legacy_dir("broken") / "workstream.json", "{\"id\": ");
  const MigrationReport report = migrate();
  EXPECT_THAT(report.workstreams, ElementsAre("main"));
  // One for each of the three refused slugs and one for the record cut off in the middle of its
  // JSON.
  ASSERT_EQ(report.warnings.size(), 4u);
  for (const std::string& warning : report.warnings)
    EXPECT_EQ(warning.find('\x1b'), std::string::npos);
  EXPECT_THAT(report.warnings,
              ::testing::Contains(HasSubstr((legacy_dir("broken") / "workstream.json").string())));
  EXPECT_THAT(report.warnings,
              ::testing::Contains("the legacy workstream '..' is skipped: '..' has a '..' part"));
  EXPECT_THAT(report.warnings,
              ::testing::Contains(HasSubstr("the legacy workstream 'a//b' is skipped")));
  EXPECT_EQ(read_text(legacy_dir("broken") / "workstream.json"), "{\"id\": ");
  // "%2E%2E" is ".." with both dots percent-encoded: no folder is made for the skipped name even
  // in that form.
  EXPECT_FALSE(fs::exists(repo_->dir() / "workstreams" / "%2E%2E"));
}

TEST_F(LayoutMigrationTest, ExistingRecordsAndTheSessionsWorkstream) {
  // "kept" already has a record: left as it is, its lanes unread.
  legacy_record("kept", "kept", std::nullopt);
  legacy_change("kept", "norled", "1.json", 1);
  WorkstreamMeta kept;
  kept.slug = "kept";
  // A head that no file in the checkout leads to, so a record rebuilt from the files would differ
  // from the saved text.
  kept.head = *Hash::from_hex(std::string(64, '7'));
  ASSERT_TRUE(save_workstream_meta(*repo_, kept).ok());
  const std::string kept_text = read_text(workstream_dir(*repo_, "kept") / "stream.json");
  ASSERT_TRUE(save_active_session({root_, std::nullopt},
                                  ActiveSession{"kept", "tidy up", std::nullopt, kept.head})
                  .ok());

  const MigrationReport report = migrate();
  EXPECT_THAT(report.workstreams, ElementsAre("kept", "main"));
  EXPECT_EQ(report.legacy_changesets, 0u);
  EXPECT_EQ(read_text(workstream_dir(*repo_, "kept") / "stream.json"), kept_text);
  // Only the third field changes, from unset to the migrated head; the workstream, the text and
  // the fourth field stay as they were saved.
  EXPECT_EQ(*load_active_session({root_, std::nullopt}),
            (ActiveSession{"kept", "tidy up", report.head, kept.head}));
  EXPECT_EQ(load_disk_marker(*repo_)->value().workstream, "kept");
}

// No record exists for "elsewhere", so both the session and the disk marker have to name main
// afterwards.
TEST_F(LayoutMigrationTest, SessionOnAnUnknownWorkstreamMovesToMain) {
  ASSERT_TRUE(save_active_session({root_, std::nullopt}, ActiveSession{"elsewhere", std::nullopt,
                                                                       std::nullopt, std::nullopt})
                  .ok());
  const MigrationReport report = migrate();
  EXPECT_EQ(load_active_session({root_, std::nullopt})->workstream_slug, "main");
  EXPECT_EQ(*load_disk_marker(*repo_), (DiskMarker{"main", "tester", report.head}));
}

}  // namespace
}  // namespace norle::store
