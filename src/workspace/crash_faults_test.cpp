// Every write path of the store with a fault at each of its steps in turn,
// then a crash that loses what was not flushed: the store still verifies,
// nothing a write acknowledged is lost, and the next write, on fresh
// handles, goes on.
#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "norle/engine/object_store.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/records/oplog.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/layout/store_check.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/recent_states.h"
#include "norle/store/objects/state_objects.h"
#include "norle/test_support/faulty_files.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

using norle::test_support::FaultyFiles;
using protocol::Draft;
using protocol::Hash;
using test_support::error_of;

// The round a draft of draft_naming() was made in; 0 for any other.
int round_of(const Draft& draft) {
  // Rounds start at 1, so 0 is below all of them and a draft of another shape does not pass for a
  // kept one.
  if (draft.ops.size() != 1) return 0;
  const auto* created = std::get_if<protocol::Operation::FileCreate>(&draft.ops[0].v);
  // Drops the leading "r": "r12" gives 12. std::stoi throws if no number follows, so this is meant
  // for drafts of draft_naming().
  return created == nullptr ? 0 : std::stoi(created->path.substr(1));
}

// A draft on `head` that creates the file "r<round>" from the blob of
// `content`, as an add names a stored blob.
Draft draft_naming(const Hash& head, int round, const std::string& content) {
  // The draft holds just the hash of `content`. The caller has to store the blob, and does so
  // before writing the draft, so that the draft on disk does not name a blob that is not there.
  Draft draft = Draft::create(head);
  draft.ops.push_back({protocol::Operation::FileCreate{
      "r" + std::to_string(round), {}, protocol::hash_bytes(content), std::nullopt}});
  return draft;
}

// Pairs each way of writing to the store with a test of what it left, and numbers the writes by
// round so that no two write the same. The maps at the end carry ids from a write to the later
// question whether it was kept.
class CrashFaultsTest : public test_support::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // The lock log's writes are no step of the paths under test.
    set_env("NORLE_LOCK_LOG", "");
  }

  // A fresh handle on the store, with no state of this process held.
  store::Repo fresh_repo() const {
    // Without this a state could be served from memory after the crash, and its loss on disk would
    // go unseen.
    store::RecentStates::global().clear();
    return store::Repo(root_);
  }
  store::SessionKey session_key() const { return {root_, std::string("tester")}; }

  // One way of writing to the store. `write` makes the change of `round`
  // (1, 2, ...) through fresh handles; `kept` tells whether what `round`
  // acknowledged is still there.
  struct WritePath {
    // `name` appears in the failure messages. `kept` is asked about acknowledged rounds only, so
    // it may look up with at() what `write` stored on success.
    const char* name;
    std::function<base::Status(int round)> write;
    std::function<bool(int round)> kept;
    // The steps faulted, then crashed at: an add's many writes are crashed
    // at each flush, where what lasts is decided.
    FaultyFiles::Step steps = FaultyFiles::Step::Any;
  };

  // The functions capture `this` and use its maps and root, so they must not outlive the fixture.
  std::vector<WritePath> write_paths() {
    return {
        {"the draft write",
         [this](int round) -> base::Status {
           WorkspaceImpl ws = NORLE_TRY(WorkspaceImpl::open(root_));
           const store::Repo repo = fresh_repo();
           const Hash head = NORLE_TRY(store::find_workstream_meta(repo, "main")).head;
           // The old draft is read from disk and not remembered, as the write before may have
           // failed or landed only in part.
           const Draft old =
               NORLE_TRY(store::load_draft(repo, "tester", "main")).value_or(Draft::create(head));
           // The blob goes in before the draft that names it.
           NORLE_TRY(engine::put_blob(store::FsStore(repo.objects_dir()), blob_of(round)));
           drafts_[round] = draft_naming(head, round, blob_of(round));
           return ws.write_draft("main", old, drafts_[round], {"r"}, protocol::DraftVia::Add);
         },
         [this](int round) {
           // The draft of this round or a later one; this round's kept as an
           // object and logged.
           const store::Repo repo = fresh_repo();
           const std::optional<Draft> draft = store::load_draft(repo, "tester", "main").value();
           // One file holds the latest draft, so round 3 is no longer in it once round 4 has been
           // written. A higher number is accepted here, and the object and the log entry looked up
           // below show that round 3 itself was not lost.
           if (!draft || round_of(*draft) < round) return false;
           const Hash kept = store::draft_object_id(drafts_.at(round));
           const base::Result<std::optional<std::string>> object =
               engine::get_blob(store::FsStore(repo.objects_dir()), kept);
           if (!object.ok() || !*object) return false;
           const std::vector<store::OpLogEntry> log = store::read_oplog(repo).value();
           for (const store::OpLogEntry& entry : log) {
             // Entries of other kinds give a null pointer and are passed over.
             const auto* updated =
                 std::get_if<protocol::oplog::Action::DraftUpdated>(&entry.action.v);
             if (updated != nullptr && updated->after == kept) return true;
           }
           return false;
         }},
        {"an add",
         [this](int round) -> base::Status {
           // Binary files, stored as blobs, and a text file, in a folder
           // of their own each round.
           for (int i = 0; i < 3; ++i) {
             // These files are the input and not the store under test. The folder is new each
             // round, so every add finds files it has not seen.
             test_support::write_text(root_ / added_file(round, i), added_bytes(round, i));
           }
           test_support::write_text(root_ / ("add" + std::to_string(round)) / "notes.txt",
                                    blob_of(round) + "\n");
           WorkspaceImpl ws = NORLE_TRY(WorkspaceImpl::open(root_));
           NORLE_TRY(ws.acquire_locks());
           NORLE_TRY(ws.add({}));
           return base::ok_status();
         },
         [this](int round) {
           // The draft creates this round's binary files from their blobs.
           const store::Repo repo = fresh_repo();
           const std::optional<Draft> draft = store::load_draft(repo, "tester", "main").value();
           if (!draft) return false;
           const store::FsStore objects(repo.objects_dir());
           int found = 0;
           for (const protocol::Operation& op : draft->ops) {
             const auto* created = std::get_if<protocol::Operation::FileCreate>(&op.v);
             // The draft collects the files of all rounds, so an operation counts only if its path
             // is one of this round's three.
             for (int i = 0; i < 3; ++i) {
               if (created == nullptr || created->path != added_file(round, i)) continue;
               if (!created->blob) return false;
               const base::Result<std::optional<std::string>> bytes =
                   engine::get_blob(objects, *created->blob);
               // An absent blob gives an empty optional, which is unequal to any string, so
               // missing and altered bytes both fail here.
               if (!bytes.ok() || *bytes != added_bytes(round, i)) return false;
               ++found;
             }
           }
           // All three files must be there; an add of which one file is missing counts as lost.
           return found == 3;
         },
         FaultyFiles::Step::Sync},
        {"the op-log append",
         [this](int round) -> base::Status {
           const store::OpLogEntry entry = NORLE_TRY(store::append_oplog_entry(
               fresh_repo(), "ann", std::nullopt, "tester",
               protocol::oplog::Action{protocol::oplog::Action::DraftUpdated{
                   "r" + std::to_string(round), std::nullopt, std::nullopt, {}, {}}}));
           // Set only after the append succeeded. The log gives the entry its id, so it cannot be
           // worked out from the round later.
           appended_[round] = entry.id;
           return base::ok_status();
         },
         [this](int round) {
           const std::vector<store::OpLogEntry> log = store::read_oplog(fresh_repo()).value();
           for (const store::OpLogEntry& entry : log) {
             if (entry.id == appended_.at(round)) return true;
           }
           return false;
         }},
        {"the object store",
         [this](int round) -> base::Status {
           NORLE_TRY(engine::put_blob(store::FsStore(fresh_repo().objects_dir()), blob_of(round)));
           return base::ok_status();
         },
         [this](int round) {
           const store::FsStore objects(fresh_repo().objects_dir());
           // The blob's id is the hash of its bytes, so it follows from the round and no map is
           // needed.
           const base::Result<std::optional<std::string>> bytes =
               engine::get_blob(objects, protocol::hash_bytes(blob_of(round)));
           return bytes.ok() && *bytes == blob_of(round);
         }},
        {"a downloaded blob taken in",
         [this](int round) -> base::Status {
           // As a download fills its part file.
           const store::FsStore objects(fresh_repo().objects_dir());
           const Hash id = protocol::hash_bytes(blob_of(round));
           const std::filesystem::path part = objects.blob_part_path(id);
           // The handle is the one the test has overridden, so these steps are counted and made to
           // fail like those inside the store.
           platform::Files& files = platform::files();
           NORLE_TRY(
               platform::sync_new_folders(NORLE_TRY(files.create_folders(part.parent_path()))));
           std::unique_ptr<platform::File> file =
               NORLE_TRY(files.open(part, platform::OpenFor::Append));
           // The file is opened for appending, so bytes left in it would stay ahead of the new
           // ones and the content would no longer match `id`.
           NORLE_TRY(file->truncate(0));
           NORLE_TRY(file->write(blob_of(round)));
           NORLE_TRY(file->close());
           // The part file's bytes were not flushed above. `write` acknowledges the blob when this
           // call succeeds, so after it the blob has to last through a crash.
           return objects.adopt_blob(part, id);
         },
         [this](int round) {
           const store::FsStore objects(fresh_repo().objects_dir());
           const base::Result<std::optional<std::string>> bytes =
               engine::get_blob(objects, protocol::hash_bytes(blob_of(round)));
           return bytes.ok() && *bytes == blob_of(round);
         }},
        {"the state store",
         [this](int round) -> base::Status {
           const store::Repo repo = fresh_repo();
           const engine::Contents contents = contents_of_round(round);
           protocol::WorkstreamState state =
               NORLE_TRY(engine::state_from_files(contents, store::FsStore(repo.objects_dir())));
           // The id is stored only if the state was, as NORLE_TRY returns first on an error.
           stored_[round] = NORLE_TRY(store::store_state(
               repo, std::make_shared<const protocol::WorkstreamState>(std::move(state))));
           return base::ok_status();
         },
         [this](int round) {
           const store::Repo repo = fresh_repo();
           const base::Result<store::SharedState> state =
               store::load_state(repo, stored_.at(round));
           if (!state.ok()) return false;
           // Loading the state is not enough: its contents are read back too, so a lost blob of a
           // file counts as a lost round.
           const base::Result<engine::Contents> contents =
               store::read_state_contents(**state, store::FsStore(repo.objects_dir()));
           return contents.ok() && *contents == contents_of_round(round);
         }},
        {"the session file",
         [this](int round) {
           return store::save_active_session(session_key(),
                                             {"ws-" + std::to_string(round), {}, {}, {}});
         },
         [this](int round) {
           const base::Result<store::ActiveSession> session =
               store::load_active_session(session_key());
           // The prefix is tested first, since std::stoi would throw on a slug without a number
           // after "ws-". The file is replaced each round, so a later round's slug is accepted as
           // well.
           return session.ok() && session->workstream_slug.starts_with("ws-") &&
                  std::stoi(session->workstream_slug.substr(3)) >= round;
         }},
        {"a record file",
         [this](int round) -> base::Status {
           const store::Repo repo = fresh_repo();
           protocol::WorkstreamMeta meta = NORLE_TRY(store::find_workstream_meta(repo, "main"));
           // This number serves as the round's mark; the rest of the record is written back as it
           // was read.
           meta.parent_synced = static_cast<std::uint64_t>(round);
           return store::save_workstream_meta(repo, meta);
         },
         [this](int round) {
           const base::Result<protocol::WorkstreamMeta> meta =
               store::find_workstream_meta(fresh_repo(), "main");
           // A later round overwrites the mark, so a higher number also shows that this round was
           // not lost. Falling back to a lower one would mean it was.
           return meta.ok() && meta->parent_synced >= static_cast<std::uint64_t>(round);
         }},
    };
  }

  static std::string blob_of(int round) { return "blob of round " + std::to_string(round); }
  static std::string added_file(int round, int i) {
    return "add" + std::to_string(round) + "/b" + std::to_string(i) + ".bin";
  }
  static std::string added_bytes(int round, int i) {
    // The length is given because the first byte is a NUL, at which a plain C string would end.
    // The NUL and 0xFF, which does not occur in UTF-8, keep the file from passing as text.
    return std::string("\0\xFF", 2) + blob_of(round) + " file " + std::to_string(i);
  }
  static engine::Contents contents_of_round(int round) {
    // One file stays the same in every round and one changes, so each state is new while part of
    // what it refers to is already stored.
    return {{"kept.txt", "the same in every state\n"},
            {"round.txt", "round " + std::to_string(round) + "\n"}};
  }

  // The store verifies and keeps what every round in `acknowledged` wrote.
  void expect_sound(const WritePath& path, const std::vector<int>& acknowledged) const {
    const store::StoreCheck check = store::check_store(fresh_repo());
    EXPECT_TRUE(check.problems.empty()) << testing::PrintToString(check.problems);
    // Goes through all earlier rounds again, as a later write or crash could also damage what was
    // kept until then.
    for (const int round : acknowledged) {
      EXPECT_TRUE(path.kept(round)) << "round " << round << " of " << path.name << " is lost";
    }
  }

  // Filled before the draft is written, while the two maps below are filled after success.
  std::map<int, Draft> drafts_;
  std::map<int, Hash> appended_;
  std::map<int, Hash> stored_;
};

// For both errors, the fault is put at step 1, then 2, and so on, until a write finishes before
// reaching it. If a write takes five steps, n runs from 1 to 6. Each n uses two rounds, one with
// the fault and one without, so that makes 12 rounds, and the second error goes on from round 13.
TEST_F(CrashFaultsTest, AFaultAtAnyStepThenACrashLosesNothingAcknowledged) {
  for (const WritePath& path : write_paths()) {
    // Each path starts before the first entry of the log, so that making
    // the log is one of its steps.
    std::filesystem::remove(root_ / ".norle" / "oplog.jsonl");
    FaultyFiles faulty;
    // Declared after `faulty`, so it is destroyed first and the override does not outlast the
    // object it points to.
    const platform::FilesOverride faults(faulty);
    std::vector<int> acknowledged;
    // Not reset for the second error, so no write repeats one that is already in the store.
    int round = 0;
    for (const int err : {ENOSPC, EIO}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(path.name) + ", " + std::strerror(err) + " at step " +
                     std::to_string(n));
        faulty.fail_at(path.steps, n, err);
        const base::Status faulted = path.write(++round);
        // Asked before fail_at() is called again, so the answer is about this round's fault.
        const bool happened = faulty.fault_happened();
        // Takes the fault away, as the checks and the write that follow are expected to succeed.
        faulty.fail_at(FaultyFiles::Step::Any, 0, 0);
        // A write may succeed in spite of the fault, and is then held to its word like any other.
        // One that failed promises nothing: its change may be there or not, but the store has to
        // verify either way.
        if (faulted.ok()) acknowledged.push_back(round);
        if (!happened) {
          EXPECT_TRUE(faulted.ok()) << faulted.error().to_string();
        }
        faulty.crash();
        expect_sound(path, acknowledged);

        // Runs on what the crash left behind, so remains of a half-done write must not stand in
        // its way.
        const base::Status next = path.write(++round);
        ASSERT_TRUE(next.ok()) << next.error().to_string();
        acknowledged.push_back(round);
        faulty.crash();
        expect_sound(path, acknowledged);
        // The fault lay past the last step, so every step has had its turn with this error.
        if (!happened) break;
        ASSERT_LT(n, 400) << "the write never ends";
      }
    }
  }
}

TEST_F(CrashFaultsTest, AnAcknowledgedDraftKeepsTheBlobItNamesInANewFolder) {
  const store::Repo repo = fresh_repo();
  const store::FsStore objects(repo.objects_dir());
  const Hash head = store::find_workstream_meta(repo, "main").value().head;
  // Content whose blob starts a folder of its own.
  std::string content;
  // A blob's folder follows from its hash, so contents are tried in turn until one falls in a
  // folder that does not exist yet. The folder's own entry then has to last through the crash
  // along with the blob.
  for (int n = 0; content.empty(); ++n) {
    const std::string candidate = "new file " + std::to_string(n) + "\n";
    const std::filesystem::path blob =
        store::blob_object_path(repo.objects_dir(), protocol::hash_bytes(candidate));
    if (!std::filesystem::exists(blob.parent_path())) content = candidate;
  }
  const Draft draft = draft_naming(head, 1, content);
  // Put in place after the setup, so that the crash bears on the blob and the draft written below.
  FaultyFiles faulty;
  const platform::FilesOverride faults(faulty);
  {
    WorkspaceImpl ws = WorkspaceImpl::open(root_).value();
    ASSERT_TRUE(engine::put_blob(objects, content).ok());
    const base::Status written =
        ws.write_draft("main", Draft::create(head), draft, {"r1"}, protocol::DraftVia::Add);
    ASSERT_TRUE(written.ok()) << written.error().to_string();
  }
  // The workspace is closed by now, and no fault was set, so the crash alone decides what is lost.
  faulty.crash();

  const store::StoreCheck check = store::check_store(fresh_repo());
  EXPECT_TRUE(check.problems.empty()) << testing::PrintToString(check.problems);
  EXPECT_EQ(store::load_draft(fresh_repo(), "tester", "main").value(), draft);
  // The draft would be of no use without this: it holds the blob's hash and not the content.
  EXPECT_EQ(engine::get_blob(objects, protocol::hash_bytes(content)).value(), content);
}

}  // namespace
}  // namespace norle::workspace
