// The follow step over a real local checkout, run in this process.
#include "norle/watcher/follow_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "follow_test_support.h"
#include "local_checkout_test_support.h"
#include "norle/engine/diff.h"
#include "norle/engine/object_store.h"
#include "norle/platform/files.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "norle/watcher/follow_driver.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

using FollowStepTest = LocalCheckoutTest;

// The locks one part takes and gives back, in the order of their release.
const std::vector<std::string> kOnePart{"shared", "session:tester"};

// "out/f007" for 7: names that sort in the order they were made.
std::string generated_name(int i) {
  // Pads to three digits: 7 gives "7", then two zeros in front, so "out/f007", while 501 stays as
  // it is. Without the zeros "f10" would sort before "f2" and the expected lists would not hold.
  std::string digits = std::to_string(i);
  // The size test keeps the unsigned subtraction from wrapping round to a huge count for numbers
  // of more than three digits.
  digits.insert(0, digits.size() < 3 ? 3 - digits.size() : 0, '0');
  return "out/f" + digits;
}

// The system's files, counting the renames onto each path below `.norle`:
// every record written there ends in one.
class RecordWrites final : public platform::Files {
 public:
  // Path below `.norle` to its renames, since the last call.
  std::map<std::string, int> take() {
    // The map is read and emptied under one lock, so a rename made at the same moment lands in
    // this answer or in the next, not in both or neither.
    const std::lock_guard lock(mutex_);
    return std::exchange(renames_, {});
  }

  // Like the other overrides except `rename`, this passes the call on unchanged, so a step under
  // the recorder works on the real disk.
  base::Result<std::unique_ptr<platform::File>> open(const fs::path& path, platform::OpenFor how,
                                                     std::uint32_t mode) override {
    return system_.open(path, how, mode);
  }
  base::Result<platform::FileInfo> info(const fs::path& path, platform::Links links) override {
    return system_.info(path, links);
  }
  base::Result<std::vector<platform::FolderEntry>> list(const fs::path& folder) override {
    return system_.list(folder);
  }
  base::Result<fs::path> canonical(const fs::path& path) override {
    return system_.canonical(path);
  }
  // Counts before renaming, so an attempt that fails is counted too. Renames onto paths outside
  // `.norle`, such as the user's own files, are passed on uncounted.
  base::Status rename(const fs::path& from, const fs::path& to) override {
    // The generic form has forward slashes on every platform, which the search below relies on.
    const std::string text = to.generic_string();
    if (const std::size_t at = text.find("/.norle/"); at != std::string::npos) {
      const std::lock_guard lock(mutex_);
      // "/.norle/" is 8 characters long, so skipping 8 from where it starts leaves the path below
      // the folder: "/x/.norle/a/b" is counted as "a/b".
      ++renames_[text.substr(at + 8)];
    }
    return system_.rename(from, to);
  }
  base::Result<bool> remove(const fs::path& path) override { return system_.remove(path); }
  base::Status remove_folder(const fs::path& folder) override {
    return system_.remove_folder(folder);
  }
  base::Result<bool> remove_tree(const fs::path& path) override {
    return system_.remove_tree(path);
  }
  base::Result<std::vector<fs::path>> create_folders(const fs::path& folder) override {
    return system_.create_folders(folder);
  }
  base::Result<fs::path> create_unique_folder(const std::string& prefix) override {
    return system_.create_unique_folder(prefix);
  }
  base::Status sync_folder(const fs::path& folder) override { return system_.sync_folder(folder); }

 private:
  // Held by reference and not owned. It is bound when the recorder is built, which the test does
  // before it installs the override.
  platform::Files& system_ = platform::system_files();
  // Guards `renames_`, since a step may rename from more than one thread. It is not held during
  // the rename itself.
  std::mutex mutex_;
  std::map<std::string, int> renames_;
};

TEST_F(FollowStepTest, FlagsChooseTheParts) {
  // A disk check and a sync each bring the carry part along, hence two rounds for either. With all
  // flags set the carry still runs once, so it is 3 rounds. With carrying off, a disk check does
  // nothing and a sync keeps only its own round.
  const struct {
    const char* name;
    FollowFlags flags;
    bool carry_draft;
    bool adds;   // the add part runs
    int rounds;  // parts that take the locks
    bool syncs;  // the sync part runs (and fails: a local checkout has no server)
  } cases[] = {
      {"no flag", {}, true, false, 0, false},
      {"carry", {false, false, true}, true, false, 1, false},
      {"disk", {false, true, false}, true, true, 2, false},
      {"sync", {true, false, false}, true, false, 2, true},
      {"all", {true, true, true}, true, true, 3, true},
      {"disk, drafts not carried", {false, true, false}, false, false, 0, false},
      {"carry, drafts not carried", {false, false, true}, false, false, 0, false},
      {"sync, drafts not carried", {true, false, false}, false, false, 1, true},
  };
  // The sync failure is expected on stderr, while the warnings of the add and carry parts in the
  // tests below go to stdout.
  const std::string local_sync =
      "⚠️  Could not update files on disk: This repository works in local mode: there is "
      "nothing to sync. Connect it to a server with 'norle init --server <url>'.\n";
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new text for each case, so the add part has something to find and a draft left by an
    // earlier case cannot pass for this one's.
    const std::string text = "edit " + std::to_string(++round) + "\n";
    write_text(root() / "notes.txt", text);
    // Drops the releases recorded so far, so that the list taken after the step holds that step's
    // alone.
    take_released_locks();

    const Printed printed = step(c.flags, c.carry_draft);
    std::vector<std::string> expected_locks;
    for (int i = 0; i < c.rounds; ++i) {
      // Two rounds give four names: "shared", "session:tester" and the same pair again. A part
      // that kept a lock, or gave them back in another order, would break the match.
      expected_locks.insert(expected_locks.end(), kOnePart.begin(), kOnePart.end());
    }
    EXPECT_EQ(take_released_locks(), expected_locks);
    EXPECT_EQ(printed.out, c.adds ? "📝 Added to your draft: notes.txt\n" : "");
    EXPECT_EQ(printed.err, c.syncs ? local_sync : "");
    // Checks both directions: the draft holds this case's text when the add part ran, and must not
    // hold it when it did not.
    EXPECT_EQ(in_draft("notes.txt") == text, c.adds);
  }
}

TEST(AddedLineTest, ShowsFiveLabelsAndCountsTheRest) {
  // The cases sit on both sides of the limit: five labels are shown with no tail, and the sixth is
  // the first to be counted instead of shown.
  const struct {
    std::vector<std::string> labels;
    std::string line;
  } cases[] = {
      {{"a.rs::f"}, "📝 Added to your draft: a.rs::f"},
      {{"l1", "l2", "l3", "l4", "l5"}, "📝 Added to your draft: l1, l2, l3, l4, l5"},
      {{"l1", "l2", "l3", "l4", "l5", "l6"},
       "📝 Added to your draft: l1, l2, l3, l4, l5 and 1 more"},
  };
  for (const auto& c : cases) EXPECT_EQ(added_line(c.labels), c.line);
}

TEST(StaleDraftWarningTest, NamesTheOtherDeviceAndItsTimeWhenKnown) {
  using Conflict = workspace::CarriedOutcome::Conflict;
  // A fixed moment, formatted below with the same local-time call, so the expected hour follows
  // the time zone of the machine running the test.
  const base::Timestamp at = base::Timestamp::from_unix(1796000000, 0);
  const std::string tail =
      " (revision 4), differently: nothing was overwritten. Keep that one with 'norle draft take "
      "--force', or this one with 'norle draft send --force'.";
  // `where` is the part between "also changed" and the revision. It is empty with no device known,
  // and an unnamed device drops the " on ..." but keeps the time.
  const struct {
    Conflict conflict;
    std::string where;
  } cases[] = {
      {Conflict{"main", std::nullopt, 4}, ""},
      {Conflict{"main", workspace::OtherDevice{"desk", at}, 4},
       " on desk at " + at.format_local("%H:%M")},
      {Conflict{"main", workspace::OtherDevice{"", at}, 4}, " at " + at.format_local("%H:%M")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stale_draft_warning(c.conflict),
              "⚠️  Your draft in 'main' also changed" + c.where + tail);
  }
}

TEST_F(FollowStepTest, AddedEditsAreListedByLabelAndAStepWithNothingNewPrintsNothing) {
  // Seven files make five labels and "2 more", so the limit is seen through a whole step and not
  // just in `added_line`.
  for (int i = 1; i <= 7; ++i) write_text(root() / ("l" + std::to_string(i)), "text\n");
  EXPECT_EQ(step({false, true, false}).out,
            "📝 Added to your draft: l1, l2, l3, l4, l5 and 2 more\n");

  // A new source file is listed by its path, then its edited symbols.
  write_text(root() / "src" / "lib.rs", "fn a() -> u32 {\n    1\n}\n\nfn b() -> u32 {\n    2\n}\n");
  EXPECT_EQ(step({false, true, false}).out, "📝 Added to your draft: src/lib.rs\n");
  // Only the number in `b` changes, from 2 to 3, so `a` must not be listed. The file is already in
  // the draft from the step before, which is why a symbol is named and not the bare path.
  write_text(root() / "src" / "lib.rs", "fn a() -> u32 {\n    1\n}\n\nfn b() -> u32 {\n    3\n}\n");
  EXPECT_EQ(step({false, true, false}).out, "📝 Added to your draft: src/lib.rs::b\n");

  const Printed again = step({false, true, true});
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "");
}

// A wake-up from the drafts folder alone, after a step that added an edit
// and whatever came next.
TEST_F(FollowStepTest, AWakeUpFromTheDraftsFolderRunsBothPartsUnlessItsOwnPartsLeftItSo) {
  const FollowFlags drafts{false, false, false, true};
  const store::Repo repo(root());
  // Another command writing the session's draft as every writer does.
  const auto written_elsewhere = [&] {
    // The draft is saved back just as it was loaded, and the wake-up must still run: a write by
    // someone else counts even when the contents are the same.
    const std::optional<protocol::Draft> draft = store::load_draft(repo, "tester", "main").value();
    // ASSERT returns only from this lambda, so the case would go on after a failure here.
    ASSERT_TRUE(draft.has_value());
    ASSERT_TRUE(store::save_draft(repo, "tester", "main", *draft).ok());
  };
  const struct {
    const char* name;
    std::function<void()> then;
    FollowFlags woken;
    bool runs;
  } cases[] = {
      {"nothing", [] {}, drafts, false},
      {"nothing, and a disk check", [] {}, {false, true, false, true}, true},
      {"a carry",
       [&] {
         // A carry by this same watcher must not make the folder look changed by others.
         step({false, false, true});
       },
       drafts, false},
      {"the draft written elsewhere", written_elsewhere, drafts, true},
      {"the draft written elsewhere, then a carry",
       [&] {
         // The carry that follows must not hide the foreign write before it, or an edit to the
         // draft made elsewhere would be passed over.
         written_elsewhere();
         step({false, false, true});
       },
       drafts, true},
      {"an add that failed",
       [&] {
         // The key file makes the add fail. It is deleted before the wake-up, so the add part can
         // run again without a warning and the output stays empty.
         write_text(root() / "key.pem", "test key\n");
         step({false, true, false});
         fs::remove(root() / "key.pem");
       },
       drafts, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(root() / "notes.txt", "edit " + std::to_string(++round) + "\n");
    // Each case starts from an add that worked, as the wake-up is judged against what that step
    // left behind.
    ASSERT_EQ(step({false, true, false}).out, "📝 Added to your draft: notes.txt\n");
    c.then();
    // The releases of the add and of `then` are thrown away here; only the woken step's are
    // compared.
    take_released_locks();
    const Printed woken = step(c.woken);
    EXPECT_EQ(woken.out + woken.err, "");
    // One pair for the add part and one for the carry part, as the drafts wake-up runs both or
    // neither.
    std::vector<std::string> both = kOnePart;
    both.insert(both.end(), kOnePart.begin(), kOnePart.end());
    EXPECT_EQ(take_released_locks(), c.runs ? both : std::vector<std::string>{});
  }

  // What such a step adds: an edit made meanwhile.
  written_elsewhere();
  // No disk check is asked for, yet the edit is picked up, because the foreign write makes the
  // wake-up run the add part.
  write_text(root() / "notes.txt", "last\n");
  EXPECT_EQ(step(drafts).out, "📝 Added to your draft: notes.txt\n");
  EXPECT_EQ(in_draft("notes.txt"), "last\n");
}

// Taken in under a name with U+FFFD, the file would be another on the
// user's other devices.
TEST_F(FollowStepTest, AFileWhoseNameIsNotUtf8IsLeftOutWithAWarning) {
  // The escape ends at the dot, which is no hex digit, so the name holds the single byte E9. On
  // its own that byte is not valid UTF-8.
  write_text(root() / "caf\xE9.txt", "a latin-1 name\n");
  write_text(root() / "a.txt", "a\n");
  const Printed first = step({false, true, false});
  EXPECT_EQ(first.out, "📝 Added to your draft: a.txt\n");
  EXPECT_EQ(first.err,
            "warning: 'caf\\xE9.txt' is left out of the repository: its name is not valid UTF-8\n");
  EXPECT_EQ(in_draft("a.txt"), "a\n");
  // Neither is the file stored under a repaired name, nor is it renamed or changed on disk.
  EXPECT_EQ(in_draft("caf\uFFFD.txt"), std::nullopt);
  EXPECT_EQ(read_text(root() / "caf\xE9.txt"), "a latin-1 name\n");

  // A fresh edit gives the second step real work, so the missing warning shows that the file is
  // warned about once and not that the step did nothing.
  write_text(root() / "a.txt", "b\n");
  const Printed second = step({false, true, false});
  EXPECT_EQ(second.out, "📝 Added to your draft: a.txt\n");
  EXPECT_EQ(second.err, "");
}

// A step ends with no dead entry in the file-hash memo, whose weak
// references would keep the memory of the file states gone.
TEST_F(FollowStepTest, AStepLeavesNoDeadEntryInTheFileHashMemo) {
  // The memo belongs to the whole process and may hold entries from other tests, so the test
  // compares sizes and does not expect it to be empty.
  protocol::FileHashMemo& memo = protocol::FileHashMemo::global();
  std::vector<std::shared_ptr<const protocol::FileState>> files;
  for (int i = 0; i < 100; ++i) {
    files.push_back(std::make_shared<const protocol::FileState>());
    memo.put(files.back(), protocol::Hash{});
  }
  // Frees the last strong references. The 100 entries stay in the memo but are now dead, and
  // `before` still counts them.
  files.clear();
  const std::size_t before = memo.size();
  // No flag is set, so the clean-up has to happen even in a step that runs none of its parts.
  step({});
  // At least 100 fewer; dead entries of other tests may go too. Adding on the left avoids an
  // unsigned subtraction that could wrap.
  EXPECT_LE(memo.size() + 100, before);
}

// Another user's stitch that turns main's head into `contents`.
void norle_into_main(const fs::path& root, const engine::Contents& contents) {
  const auto repo = std::make_shared<const store::Repo>(root);
  const store::LocalBackend local(repo);
  // The head is read first and used both for the diff and as `base_head`, so the operations fit
  // the state the change claims to start from.
  const protocol::Hash head = local.get_workstream("main").value().head;
  const store::FsStore objects(repo->objects_dir());
  const store::SharedState base = store::load_state(*repo, head).value();
  std::vector<protocol::Operation> ops = engine::diff_states(*base, contents, objects).value();
  const protocol::Changeset change =
      protocol::Changeset::create({.change_id = base::Uuid::new_v4(),
                                   .base_head = head,
                                   .author = "ann",
                                   .intent = "a change",
                                   .created_at = base::Timestamp::now(),
                                   .ops = std::move(ops)});
  const base::Result<store::StitchResult> stitched = local.submit_stitch(
      store::Actor{"ann", "ann", std::nullopt}, "main", change, {protocol::Origin::Stitch{}}, {});
  ASSERT_TRUE(stitched.ok()) << stitched.error().to_string();
  // A submit can succeed with another kind of result, so the kind is checked too; otherwise main
  // might not have moved.
  ASSERT_TRUE(std::holds_alternative<store::NorledReport>(*stitched));
}

// A file the head dropped is still on disk, unedited, when the next edit is
// added: the add removes it from disk rather than failing over it.
TEST_F(FollowStepTest, AFileTheHeadRemovedIsTakenOffDiskWhileTheNextEditIsAdded) {
  norle_into_main(root(), {{"old.txt", "old\n"}});
  // The same bytes as in the head, so the file counts as unedited and the step below lists only
  // notes.txt.
  write_text(root() / "old.txt", "old\n");
  write_text(root() / "notes.txt", "v1\n");
  ASSERT_EQ(step({false, true, false}).out, "📝 Added to your draft: notes.txt\n");

  // Removes old.txt from main. notes.txt was never in main, only in the draft, so it is not
  // touched by this.
  norle_into_main(root(), {});
  write_text(root() / "notes.txt", "v2\n");
  const Printed printed = step({false, true, false});
  // The edit is added and the draft is also moved onto the new head, both in the one step.
  EXPECT_EQ(printed.out,
            "📝 Added to your draft: notes.txt\n"
            "Carried your draft forward onto the new head of 'main'.\n");
  EXPECT_EQ(printed.err, "");
  EXPECT_FALSE(fs::exists(root() / "old.txt"));
  EXPECT_EQ(in_draft("notes.txt"), "v2\n");
  EXPECT_EQ(in_draft("old.txt"), std::nullopt);
}

TEST_F(FollowStepTest, PastFiveHundredNewFilesOnlyTrackedFilesAreAddedAfterOneWarning) {
  // Adding the file to the draft is enough to make it tracked; it is never stitched into main.
  write_text(root() / "tracked.txt", "v1\n");
  ASSERT_EQ(step({false, true, false}).out, "📝 Added to your draft: tracked.txt\n");

  const auto new_file = [this](int i) {
    const std::string name = generated_name(i);
    write_text(root() / name, "generated\n");
    return name;
  };
  // Names 0 to 500 make 501 new files, the smallest count that is refused.
  for (int i = 0; i < 501; ++i) new_file(i);
  write_text(root() / "tracked.txt", "v2\n");
  EXPECT_EQ(step({false, true, false}).out,
            new_files_warning(501) + "\n" + "📝 Added to your draft: tracked.txt\n");
  EXPECT_EQ(in_draft("tracked.txt"), "v2\n");
  EXPECT_EQ(in_draft("out/f000"), std::nullopt);
  // The wording is pinned once here; the other checks build it with `new_files_warning`.
  EXPECT_EQ(
      new_files_warning(501),
      "⚠️  501 new files appeared (is a build folder missing from .norleignore?): only edits "
      "to files Norle already tracks are added. Add new files yourself with 'norle add "
      "<path>'.");

  // The same count is not warned about again; another count is.
  write_text(root() / "tracked.txt", "v3\n");
  EXPECT_EQ(step({false, true, false}).out, "📝 Added to your draft: tracked.txt\n");
  // One more file makes 502. The number is part of the text, so the warning differs from the last
  // one and is shown again, here with no added line since tracked.txt has not changed.
  new_file(501);
  EXPECT_EQ(step({false, true, false}).out, new_files_warning(502) + "\n");
  EXPECT_EQ(in_draft("tracked.txt"), "v3\n");
}

TEST_F(FollowStepTest, FiveHundredNewFilesAreAllAdded) {
  // Exactly 500, the largest count still added in full. With the 501 files of the test above, it
  // fixes both sides of the limit.
  for (int i = 0; i < 500; ++i) {
    write_text(root() / generated_name(i), "generated\n");
  }
  EXPECT_EQ(step({false, true, false}).out,
            "📝 Added to your draft: out/f000, out/f001, out/f002, out/f003, out/f004 and 495 "
            "more\n");
  // The last file is looked up because the printed line names only the first five and counts the
  // other 495.
  EXPECT_EQ(in_draft("out/f499"), "generated\n");
}

TEST_F(FollowStepTest, AFailedPartIsWarnedAboutOnceAndLeavesTheLocksFree) {
  const std::string not_added = "⚠️  Could not add your edits to your draft: ";
  // a.txt has nothing wrong with it, but it shares the step with a file that is refused. The add
  // takes all or nothing, so it stays out of the draft as well.
  write_text(root() / "a.txt", "a\n");
  write_text(root() / "key.pem", "test key\n");
  const Printed refused = step({false, true, false});
  // `rfind` from position 0 can match only at the start, so this tests for a prefix. The search
  // from position 1 further down would find a second copy of the warning.
  EXPECT_EQ(refused.out.rfind(not_added, 0), 0u) << refused.out;
  EXPECT_NE(refused.out.find("key.pem"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find(not_added, 1), std::string::npos) << refused.out;
  EXPECT_EQ(refused.err, "");
  EXPECT_TRUE(locks_free());
  EXPECT_EQ(in_draft("a.txt"), std::nullopt);

  // The same refusal again is not repeated.
  EXPECT_EQ(step({false, true, false}).out, "");

  // With the key file gone, a.txt is added without being written again: a failed add does not mark
  // the edits it saw as handled.
  fs::remove(root() / "key.pem");
  EXPECT_EQ(step({false, true, false}).out, "📝 Added to your draft: a.txt\n");
  EXPECT_TRUE(locks_free());

  // A draft that cannot be read stops the add part; the carry part still runs.
  const fs::path draft = store::draft_path(root() / ".norle", "tester", "main");
  // Spoils the stored draft itself, so loading it fails before any edit can be added.
  write_text(draft, "{ not json");
  write_text(root() / "a.txt", "b\n");
  take_released_locks();
  const Printed unreadable = step({false, true, false});
  EXPECT_EQ(unreadable.out.rfind(not_added, 0), 0u) << unreadable.out;
  // The first pair comes from the add part that failed, the second from the carry part after it. A
  // lock kept by the failure would show up here.
  EXPECT_EQ(take_released_locks(),
            (std::vector<std::string>{"shared", "session:tester", "shared", "session:tester"}));
  EXPECT_TRUE(locks_free());
}

TEST_F(FollowStepTest, ACheckoutThatCannotBeOpenedFailsBothPartsEveryTime) {
  // Neither part can open the checkout now, so each prints its own warning with the same reason at
  // the end.
  fs::rename(root() / ".norle", tree_.root() / "moved");
  const std::string missing = "Not a Norle repository (no .norle/ here). Run 'norle init' first.\n";
  const std::string both = "⚠️  Could not add your edits to your draft: " + missing +
                           "⚠️  Your draft was not carried to your other devices: " + missing;
  // Each warning replaces the other as the last one, so both come again.
  EXPECT_EQ(step({false, true, false}).out, both);
  EXPECT_EQ(step({false, true, false}).out, both);
  // The carry part alone repeats only its own.
  EXPECT_EQ(step({false, false, true}).out, "");
}

TEST(WarnOnceTest, RepeatsOnlyAfterAnotherWarning) {
  // The path need not exist: `warn_once` is tested on the remembered warning alone, with no
  // checkout behind it.
  WatcherShared shared("/nowhere", "laptop", config::FollowSettings{std::nullopt, true});
  ::testing::internal::CaptureStdout();
  // Of the five texts the second and the fifth equal the one just before them and are dropped,
  // which leaves a, b, a. Only the last warning is remembered, so "a" comes back after "b".
  for (const char* text : {"⚠️  a", "⚠️  a", "⚠️  b", "⚠️  a", "⚠️  a"})
    warn_once(shared, text);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "⚠️  a\n⚠️  b\n⚠️  a\n");
}

TEST_F(FollowStepTest, TheDriverGoesOnAfterAFailedStep) {
  StepLog log;
  // The step itself reports success even when its add part was refused, so the driver sees no
  // error and waits for the next request.
  auto driver = FollowDriver::start(shared_, log.step([this](std::size_t) {
    EXPECT_TRUE(follow_step(shared_, {false, true, false}).ok());
    return base::Status();
  }));
  write_text(root() / "key.pem", "test key\n");
  ::testing::internal::CaptureStdout();
  shared_->request_disk_check();
  // The key file may go only after the first step has finished; removed earlier, it might not be
  // seen and no warning would be printed.
  ASSERT_TRUE(log.wait_finished(1));
  fs::remove(root() / "key.pem");
  write_text(root() / "a.txt", "a\n");
  shared_->request_disk_check();
  ASSERT_TRUE(log.wait_finished(2));
  // The driver is destroyed before the capture ends, so no step can still be printing when the
  // output is read.
  driver.reset();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("⚠️  Could not add your edits to your draft: ", 0), 0u) << out;
  // The newline in front shows that the added line starts a line of its own, after the warning
  // that opens the output.
  EXPECT_NE(out.find("\n📝 Added to your draft: a.txt\n"), std::string::npos) << out;
  EXPECT_EQ(in_draft("a.txt"), "a\n");
}

// A step writes each record it changes once, the first one included, and a
// wake-up with nothing changed writes none.
TEST_F(FollowStepTest, AStepWritesEachRecordOnceAndAQuietOneNone) {
  // Declared before the override that refers to it, so it is destroyed after the override is gone.
  RecordWrites writes;
  const platform::FilesOverride counted(writes);
  // The first text creates the records and the later two replace them, so both kinds of write are
  // counted.
  for (const char* text : {"a\n", "a2\n", "a3\n"}) {
    write_text(root() / "a.txt", text);
    EXPECT_EQ(step({false, true, true}).out, "📝 Added to your draft: a.txt\n");
    // `take()` also empties the counts, so each round is judged alone. A record renamed twice in
    // one step would show a count of 2 and be named by its path.
    for (const auto& [path, count] : writes.take()) EXPECT_EQ(count, 1) << path;
  }
  step({false, true, true});
  // Compared with an empty map, so a failure prints which record the quiet step wrote.
  EXPECT_EQ(writes.take(), (std::map<std::string, int>{}));
}

}  // namespace
}  // namespace norle::watcher
