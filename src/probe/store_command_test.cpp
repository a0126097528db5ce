/*
 * Builds real stores in a temporary folder, damages them one way at a time and compares what
 * store_command prints. StoreCommandTest::build makes a store through the same backend calls that
 * ordinary work uses and records the ids and paths in a BuiltStore, from which each damage finds
 * its file and predicts its report. The undamaged store is checked first, with its exact counts.
 * The damage cases then leave the counts out and compare the report line, the number of problems
 * and the exit status.
 */
#include "store_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/engine/diff.h"
#include "norle/platform/process.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "norle/test_support/file_text.h"
#include "norle/test_support/temp_dir.h"

namespace norle::probe {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using protocol::hash_bytes;
using protocol::short_hash;

using test_support::read_text;
using test_support::write_text;

// Flipping one bit keeps the file's length and is certain to change the byte, so a report can't
// come from a truncated file or a lucky match. A failed ASSERT leaves this helper only, not the
// test that called it.
void flip_middle_byte(const fs::path& path) {
  std::string bytes = read_text(path);
  ASSERT_FALSE(bytes.empty()) << path;
  bytes[bytes.size() / 2] ^= 0x20;
  write_text(path, bytes);
}

// Changes the first match alone. The assertion catches a text that is no longer in the file, where
// the damage would otherwise silently do nothing. The two texts may differ in length, as "ann" and
// "anna" do below.
void replace_once(const fs::path& path, const std::string& from, const std::string& to) {
  std::string text = read_text(path);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << path;
  write_text(path, text.replace(at, from.size(), to));
}

// The id of a process that has ended.
platform::ProcessId gone_pid() {
  // The child leaves through _exit so that it neither runs the exit handlers nor flushes the
  // buffers copied from the test process. waitpid is needed because an ended child keeps its
  // process id until its parent has collected it, and would still look present.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<platform::ProcessId>(child);
}

// The process id in the name is what ties the file to its writer: the tests use the running
// process for a file to be left alone and an ended one for a file to be reported. The UUID keeps
// two files of one process apart.
std::string temporary_name(platform::ProcessId pid) {
  return ".tmp-" + std::to_string(pid) + "-" + base::Uuid::new_v4().to_string();
}

// The length is given because the text holds zero bytes. Built from the pointer alone, the view
// would end at the first of them, after 8 bytes instead of 16.
constexpr std::string_view kLogo{"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16};

// A checkout whose store holds what a created workstream and one norled
// stitch leave: a text file and a binary one (each with its blob), their
// file objects, two states with manifests and cache packs, the changeset and
// two log entries.
struct BuiltStore {
  fs::path root;
  Hash empty;  // the first head
  Hash head;   // after the stitch
  Hash changeset;
  Hash blob;
  Hash lib_object;  // src/lib.rs's file object
  Hash logo_object;

  fs::path dir() const { return root / ".norle"; }
  fs::path objects() const { return dir() / "objects"; }
  fs::path file_object(const Hash& id) const {
    return store::packed_object_path(objects() / "files", id, "bin");
  }
  fs::path manifest(const Hash& id) const {
    return store::packed_object_path(objects() / "states", id, "bin");
  }
  fs::path cache_pack(const Hash& id) const { return store::cache_pack_path(dir(), id); }
  // Gives a path the way the reports print it, relative to .norle and with forward slashes, for
  // example objects/blobs/zz/notes.txt.
  std::string below(const fs::path& path) const {
    return path.lexically_relative(dir()).generic_string();
  }
  // An empty draft on the head, and where session s1 keeps its draft.
  protocol::Draft draft() const { return protocol::Draft::create(head); }
  fs::path draft_file() const { return store::draft_path(dir(), "s1", "main"); }
  base::Status save_draft(const protocol::Draft& draft) const {
    return store::save_draft(store::Repo(root), "s1", "main", draft);
  }
  base::Status save_session(const store::ActiveSession& session) const {
    return store::save_active_session({root, "s1"}, session);
  }
};

// "<file>: names the <what> <short id> (<role>), which is missing".
std::string names_missing(const BuiltStore& s, const fs::path& file, const std::string& what,
                          const Hash& id, const std::string& role) {
  return s.below(file) + ": names the " + what + " " + short_hash(id) + " (" + role +
         "), which is missing";
}

class StoreCommandTest : public ::testing::Test {
 protected:
  // The name becomes the store's own folder under scratch_, so stores built in one test do not
  // touch each other. The checks here are EXPECT and not ASSERT because a fatal assertion can't be
  // used in a function that returns a value.
  BuiltStore build(const std::string& name) {
    BuiltStore built;
    built.root = scratch_ / name;
    const auto repo = std::make_shared<const store::Repo>(built.root);
    EXPECT_TRUE(repo->write_format_version().ok());
    const store::LocalBackend local(repo);
    const store::Actor ann{"ann", "s1", std::nullopt};
    const auto main = local.create_workstream(ann, {"main", std::nullopt, {}});
    EXPECT_TRUE(main.ok()) << main.error().to_string();
    // The workstream's first head is the state with no files. It is kept because the cache pack
    // case needs a second, intact pack to copy from.
    built.empty = main->head;

    const store::FsStore objects(repo->objects_dir());
    const store::SharedState before = *store::load_state(*repo, built.empty);
    const engine::Contents after{{"src/lib.rs", "fn a() {}\n\nfn b() { 1 }\n"},
                                 {"logo.png", std::string(kLogo)}};
    const protocol::Changeset change =
        protocol::Changeset::create({.change_id = base::Uuid::new_v4(),
                                     .base_head = built.empty,
                                     .author = "ann",
                                     .intent = "a change",
                                     .created_at = base::Timestamp::from_unix(1700000000, 0),
                                     .ops = *engine::diff_states(*before, after, objects)});
    const auto norled =
        local.submit_stitch(ann, "main", change, protocol::Origin{protocol::Origin::Stitch{}}, {});
    EXPECT_TRUE(norled.ok() && std::holds_alternative<store::NorledReport>(*norled));
    built.head = std::get<store::NorledReport>(*norled).entry.state_after;
    built.changeset = change.id;
    // A blob is named by the hash of its bytes, so its id is worked out here without asking the
    // store.
    built.blob = hash_bytes(kLogo);
    const store::SharedState state = *store::load_state(*repo, built.head);
    built.lib_object = state->files.at("src/lib.rs")->hash();
    built.logo_object = state->files.at("logo.png")->hash();

    // A session on the head with a draft that makes a file from the logo's
    // blob and reverts the stitch, and a render it has yet to record.
    protocol::Draft draft = built.draft();
    draft.ops.push_back({protocol::Operation::FileCreate{"copy.png", {}, built.blob, {}}});
    draft.reverts.push_back(built.changeset);
    EXPECT_TRUE(store::save_draft(*repo, "s1", "main", draft).ok());
    EXPECT_TRUE(built.save_session({"main", std::nullopt, built.head, built.head}).ok());
    // The third field names a state that was never stored, and the undamaged store must still
    // verify, so this also pins down that such a state is no fault. A head the store lacks, in the
    // fourth field, is one, as the pending render case below shows.
    const store::PendingRender pending{"main", store::draft_object_id(draft),
                                       hash_bytes("unstored"), built.head};
    EXPECT_TRUE(store::save_pending_render({built.root, "s1"}, pending).ok());
    return built;
  }

  static CommandOutcome verify(const fs::path& root) {
    // The string has a name because args holds views into it; a view of a temporary would dangle
    // before store_command read it.
    const std::string text = root.string();
    const std::vector<std::string_view> args{"verify", text};
    return store_command(args);
  }

  // Must stay above scratch_: members are initialised in the order of their declaration, and
  // scratch_ takes its path from this one.
  test_support::TempDir temp_{"norle-probe"};
  const fs::path scratch_ = temp_.path();
};

// The two blobs are the text of src/lib.rs and the logo, the two manifests and packs belong to the
// empty state and the head, and the log entries are the creation and the stitch. The draft's
// copy.png adds no blob because it reuses the logo's.
constexpr std::string_view kCounts =
    "(2 blobs, 1 changesets, 2 file objects, 2 manifests, 2 cache packs, 2 oplog entries)";

TEST_F(StoreCommandTest, AStoreBuiltByRealOperationsVerifies) {
  const BuiltStore built = build("clean");
  // A writer still at work leaves its temporary file; that is no fault.
  write_text(built.objects() / "blobs" / "ab" / temporary_name(platform::current_pid()), "half");
  const CommandOutcome outcome = verify(built.root);
  EXPECT_EQ(outcome.text, "store: ok " + std::string(kCounts) + "\n");
  EXPECT_EQ(outcome.exit_status, 0);
}

TEST_F(StoreCommandTest, EachDamageIsReportedOnItsOwnLine) {
  // Each row makes a single fault and returns the whole line expected for it, so a damage that set
  // off a second report would fail the comparison.
  const struct {
    const char* name;
    // Damages the store and returns the line that reports it.
    std::function<std::string(const BuiltStore&)> damage;
  } cases[] = {
      {"a byte of a blob flipped",
       [](const BuiltStore& s) {
         const fs::path blob = store::blob_object_path(s.objects(), s.blob);
         flip_middle_byte(blob);
         return s.below(blob) + ": corrupt Blob object " + s.blob.to_hex();
       }},
      {"a changeset's text edited",
       [](const BuiltStore& s) {
         const fs::path path =
             store::object_path(s.objects(), engine::ObjectKind::Changeset, s.changeset);
         replace_once(path, "a change", "b change");
         return s.below(path) + ": corrupt Changeset object " + s.changeset.to_hex();
       }},
      {"a byte of a file object flipped",
       [](const BuiltStore& s) {
         flip_middle_byte(s.file_object(s.lib_object));
         return s.below(s.file_object(s.lib_object)) + ": corrupt pack: checksum mismatch";
       }},
      {"a file object under another's name",
       [](const BuiltStore& s) {
         // The copied file is intact, so its checksum holds and the fault lies in the name it now
         // has. The report therefore gives the logo's hash, which is what the content really
         // hashes to. overwrite_existing is needed because copy_file fails on a target that
         // exists.
         fs::copy_file(s.file_object(s.logo_object), s.file_object(s.lib_object),
                       fs::copy_options::overwrite_existing);
         return s.below(s.file_object(s.lib_object)) + ": its file state hashes to " +
                short_hash(s.logo_object);
       }},
      {"a byte of a manifest flipped",
       [](const BuiltStore& s) {
         flip_middle_byte(s.manifest(s.head));
         return s.below(s.manifest(s.head)) + ": corrupt pack: checksum mismatch";
       }},
      {"a file object that a manifest names removed",
       [](const BuiltStore& s) {
         // The report is filed under the manifest that names the object and not under the removed
         // path. The empty state's manifest names no files, so one line is enough.
         fs::remove(s.file_object(s.lib_object));
         return s.below(s.manifest(s.head)) + ": names the file object " +
                short_hash(s.lib_object) + " (src/lib.rs), which is missing";
       }},
      {"a byte of a cache pack flipped",
       [](const BuiltStore& s) {
         flip_middle_byte(s.cache_pack(s.head));
         return s.below(s.cache_pack(s.head)) + ": corrupt pack: checksum mismatch";
       }},
      {"a cache pack holding another state",
       [](const BuiltStore& s) {
         fs::copy_file(s.cache_pack(s.empty), s.cache_pack(s.head),
                       fs::copy_options::overwrite_existing);
         return s.below(s.cache_pack(s.head)) + ": the pack holds state " + short_hash(s.empty);
       }},
      {"a line of the operation log edited",
       [](const BuiltStore& s) {
         // Both log entries are ann's and the first match is the one edited; the entry after it is
         // left as it was written.
         replace_once(s.dir() / "oplog.jsonl", R"("actor":"ann")", R"("actor":"anna")");
         return std::string("oplog.jsonl: the hash chain breaks at entry 1");
       }},
      {"a temporary file of a writer that is gone",
       [](const BuiltStore& s) {
         const platform::ProcessId pid = gone_pid();
         const fs::path temporary = s.objects() / "blobs" / "ab" / temporary_name(pid);
         write_text(temporary, "half");
         return s.below(temporary) + ": a temporary file of process " + std::to_string(pid) +
                ", which is gone";
       }},
      {"a draft on a head the store lacks",
       [](const BuiltStore& s) {
         // The save replaces the draft that build left. This one still reverts a stored changeset,
         // so the base head is the only thing it names that is missing.
         protocol::Draft draft = protocol::Draft::create(hash_bytes("no such state"));
         draft.reverts.push_back(s.changeset);
         EXPECT_TRUE(s.save_draft(draft).ok());
         return names_missing(s, s.draft_file(), "state", draft.base_head, "its base head");
       }},
      {"a draft making a file from a blob that is gone",
       [](const BuiltStore& s) {
         protocol::Draft draft = s.draft();
         const Hash gone = hash_bytes("gone");
         draft.ops.push_back({protocol::Operation::FileCreate{"new.txt", {}, gone, {}}});
         EXPECT_TRUE(s.save_draft(draft).ok());
         return names_missing(s, s.draft_file(), "blob", gone, "new.txt");
       }},
      {"a draft reverting a changeset that is gone",
       [](const BuiltStore& s) {
         protocol::Draft draft = s.draft();
         const Hash gone = hash_bytes("gone");
         draft.reverts.push_back(gone);
         EXPECT_TRUE(s.save_draft(draft).ok());
         return names_missing(s, s.draft_file(), "changeset", gone, "reverted");
       }},
      {"a draft that does not read",
       [](const BuiltStore& s) {
         // An empty object is valid JSON, so the reader gets as far as looking for the first
         // required field. Column 2 is the closing brace.
         write_text(s.draft_file(), "{}");
         return s.below(s.draft_file()) + ": missing field `base_head` at line 1 column 2";
       }},
      {"a session rendered from a state the store lacks",
       [](const BuiltStore& s) {
         const Hash gone = hash_bytes("no such state");
         // The third field is the rendered state and the fourth the rendered head. This case
         // breaks the one and keeps the other valid; the next case does the reverse, which shows
         // that each is looked up and reported under its own role.
         EXPECT_TRUE(s.save_session({"main", std::nullopt, gone, s.head}).ok());
         return names_missing(s, store::session_file_path({s.root, "s1"}), "state", gone,
                              "rendered");
       }},
      {"a session whose rendered head the store lacks",
       [](const BuiltStore& s) {
         const Hash gone = hash_bytes("no such state");
         EXPECT_TRUE(s.save_session({"main", std::nullopt, s.head, gone}).ok());
         return names_missing(s, store::session_file_path({s.root, "s1"}), "state", gone,
                              "rendered head");
       }},
      {"a pending render on a head the store lacks",
       [](const BuiltStore& s) {
         const Hash gone = hash_bytes("no such state");
         const store::SessionKey key{s.root, "s1"};
         EXPECT_TRUE(store::save_pending_render(key, {"main", std::nullopt, s.head, gone}).ok());
         return names_missing(s, store::pending_render_path(key), "state", gone, "rendered head");
       }},
      {"a file the store does not name",
       [](const BuiltStore& s) {
         write_text(s.objects() / "blobs" / "zz" / "notes.txt", "mine");
         return std::string("objects/blobs/zz/notes.txt: not an object of this store");
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a newly built store, case-1, case-2 and so on, so damages do not add
    // up.
    const BuiltStore built = build("case-" + std::to_string(++n));
    const std::string line = c.damage(built);
    const CommandOutcome outcome = verify(built.root);
    // The counts change with some damages; the clean store's are checked above.
    EXPECT_EQ(outcome.text.substr(0, outcome.text.rfind(" (")), line + "\nstore: 1 problem(s)");
    EXPECT_EQ(outcome.exit_status, 1);
  }
}

TEST_F(StoreCommandTest, BadArgumentsAndAFolderWithoutAStore) {
  // One argument is too few, and in the next line "repair" is an unknown action. Both give status
  // 2, while an existing folder without a store gives 1.
  EXPECT_EQ(store_command(std::vector<std::string_view>{"verify"}).exit_status, 2);
  EXPECT_EQ(store_command(std::vector<std::string_view>{"repair", "x"}).exit_status, 2);
  const CommandOutcome outcome = verify(scratch_);
  EXPECT_EQ(outcome.text, "error\n" + (scratch_ / ".norle").string() + " is not a folder\n");
  EXPECT_EQ(outcome.exit_status, 1);
}

}  // namespace
}  // namespace norle::probe
