// Test surroundings of the workspace: a checkout in a temporary folder with
// a private run-time context, states built from real files, the lock log,
// and a scripted server-mode backend.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "disk_bookkeeping.h"
#include "norle/config/run_context.h"
#include "norle/engine/state_build.h"
#include "norle/json/read_value.h"
#include "norle/json/value.h"
#include "norle/store/checkout/checkout_writes.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"
#include "norle/store/objects/state_objects.h"
#include "norle/test_support/error_text.h"
#include "norle/test_support/file_text.h"
#include "norle/test_support/temp_dir.h"
#include "workspace_impl.h"

namespace norle::workspace::test_support {

namespace fs = std::filesystem;

using norle::test_support::error_of;
using norle::test_support::read_text;
using norle::test_support::write_text;

// The hash of 64 times the hex digit.
inline protocol::Hash hash_of(char digit) {
  return *protocol::Hash::from_hex(std::string(64, digit));
}

// A Rust file of functions a, b, c, ... each returning its value.
inline std::string rust_functions(std::initializer_list<int> values) {
  std::string text;
  char name = 'a';
  for (const int value : values) {
    if (!text.empty()) text += "\n";
    text += "fn " + std::string(1, name++) + "() -> u32 {\n    " + std::to_string(value) + "\n}\n";
  }
  return text;
}

// A Python file of the functions f and g returning their values.
inline std::string python_functions(int f, int g) {
  return "def f():\n    return " + std::to_string(f) + "\n\n\ndef g():\n    return " +
         std::to_string(g) + "\n";
}

// A local backend whose answers a test can script, with the server side's
// questions counted: the fake of a server-mode checkout. Everything not
// scripted is the local store's answer.
class ScriptedServer final : public store::RepoBackend, public RemoteSide {
 public:
  explicit ScriptedServer(std::shared_ptr<const store::Repo> repo) : local_(std::move(repo)) {}

  // Scripted answers.
  base::Result<std::string> user_answer = std::string("user-7");
  // A missing name and a name mapped to nullopt give the same answer, no cached head.
  std::map<std::string, std::optional<protocol::Hash>> cached_heads;
  // Recorded questions: every state read or prefetched.
  mutable std::vector<protocol::Hash> states_read;
  mutable int forgets = 0;
  // One entry for each call, in call order, so a test sees repeated settings as well as the last
  // one.
  std::vector<std::vector<std::string>> allowed_secrets_given;

  base::Result<std::string> user() const override { return user_answer; }
  std::optional<protocol::Hash> cached_synced_head(std::string_view ws) const override {
    // The map compares plain strings, so the view has to be copied into a string for the lookup.
    const auto found = cached_heads.find(std::string(ws));
    return found == cached_heads.end() ? std::nullopt : found->second;
  }
  // Only counted: cached_heads stays as it was, and a test that wants the heads gone has to clear
  // the map itself.
  void forget_cached() const override { ++forgets; }
  // Records the question and loads nothing. Prefetches and reads share one list, so a state that
  // is prefetched and then read appears twice.
  void prefetch_state(const protocol::Hash& id) const override { states_read.push_back(id); }

  std::string describe() const override { return "server (scripted)"; }
  base::Result<std::vector<protocol::WorkstreamMeta>> list_workstreams(
      bool include_archived) const override {
    return local_.list_workstreams(include_archived);
  }
  base::Result<std::vector<store::ActiveWorkstream>> list_active_workstreams() const override {
    return local_.list_active_workstreams();
  }
  base::Result<protocol::WorkstreamMeta> get_workstream(std::string_view ws) const override {
    return local_.get_workstream(ws);
  }
  base::Result<bool> workstream_exists(std::string_view ws) const override {
    return local_.workstream_exists(ws);
  }
  // Returns null although this object stands in for the server side, because it is no
  // server::RemoteBackend. Code under test reaches the scripted side through the RemoteSide
  // pointer instead.
  const server::RemoteBackend* as_remote() const override { return nullptr; }
  base::Result<protocol::WorkstreamMeta> create_workstream(
      const store::Actor& actor, const store::CreateRequest& request) const override {
    return local_.create_workstream(actor, request);
  }
  base::Status delete_workstream(const store::Actor& actor, std::string_view ws) const override {
    return local_.delete_workstream(actor, ws);
  }
  base::Result<store::ArchiveReport> archive_workstream(const store::Actor& actor,
                                                        std::string_view ws,
                                                        bool force) const override {
    return local_.archive_workstream(actor, ws, force);
  }
  base::Result<protocol::WorkstreamMeta> restore_workstream(const store::Actor& actor,
                                                            std::string_view ws) const override {
    return local_.restore_workstream(actor, ws);
  }
  base::Result<store::SharedState> read_state(const protocol::Hash& id) const override {
    // Recorded before the read, so a state that the local store fails to deliver is listed too.
    states_read.push_back(id);
    return local_.read_state(id);
  }
  base::Result<protocol::Changeset> read_changeset(const protocol::Hash& id) const override {
    return local_.read_changeset(id);
  }
  base::Result<store::StitchResult> submit_stitch(
      const store::Actor& actor, std::string_view ws, const protocol::Changeset& changeset,
      const protocol::Origin& origin, const std::vector<base::Uuid>& group_ids) const override {
    return local_.submit_stitch(actor, ws, changeset, origin, group_ids);
  }
  void set_allowed_secrets(std::vector<std::string> paths) override {
    // Copies the list first, since the next line moves it into the local backend.
    allowed_secrets_given.push_back(paths);
    local_.set_allowed_secrets(std::move(paths));
  }
  void set_allow_revert(bool allow) override { local_.set_allow_revert(allow); }
  base::Status close_integrations(const store::Actor& actor, std::string_view ws,
                                  const std::vector<base::Uuid>& group_ids) const override {
    return local_.close_integrations(actor, ws, group_ids);
  }
  base::Result<store::PromoteReport> promote(const store::Actor& actor, std::string_view from,
                                             const std::vector<protocol::Hash>& changesets,
                                             std::string_view to) const override {
    return local_.promote(actor, from, changesets, to);
  }
  base::Result<std::vector<store::InheritOutcome>> refresh(const store::Actor& actor,
                                                           std::string_view ws) const override {
    return local_.refresh(actor, ws);
  }
  base::Result<std::vector<protocol::StitchRecord>> list_stitches(
      std::string_view ws) const override {
    return local_.list_stitches(ws);
  }
  base::Result<store::ChangeRequestRecords> list_change_requests(
      std::string_view ws) const override {
    return local_.list_change_requests(ws);
  }
  base::Result<protocol::IntegrationGroup> get_integration(std::string_view ws,
                                                           const base::Uuid& id) const override {
    return local_.get_integration(ws, id);
  }
  base::Result<store::RecordedIntegration> record_integration(
      const store::Actor& actor, const store::IntegrationRequest& request) const override {
    return local_.record_integration(actor, request);
  }
  base::Result<protocol::local::ChangeRequestRecord> resolve_change_request(
      const store::Actor& actor, std::string_view ws, const base::Uuid& id,
      const protocol::ResolutionChoice& choice,
      const std::optional<protocol::Hash>& draft_before) const override {
    return local_.resolve_change_request(actor, ws, id, choice, draft_before);
  }
  base::Status clear_change_request_choice(const store::Actor& actor, std::string_view ws,
                                           const base::Uuid& id) const override {
    return local_.clear_change_request_choice(actor, ws, id);
  }
  base::Result<std::vector<protocol::oplog::OpLogEntry>> read_oplog() const override {
    return local_.read_oplog();
  }
  base::Result<protocol::oplog::OpLogEntry> append_oplog(
      const store::Actor& actor, protocol::oplog::Action action) const override {
    return local_.append_oplog(actor, std::move(action));
  }

 private:
  // Works on the same repository as the fixture, so workstreams and states that a test stores on
  // disk are what the scripted server answers with.
  store::LocalBackend local_;
};

// A checkout at format 2 with the workstream "main", in a temporary
// folder, and a run-time context whose environment holds only what the
// test sets (the session is "tester", the lock log is on).
class WorkspaceTest : public ::testing::Test {
 protected:
  // The order matters: the folder must exist before anything is stored in it, and the context must
  // be entered before the store is used, so that its settings and lock log are the test's own. The
  // format version is written before the first workstream, which leaves a checkout that opens
  // without an upgrade.
  void SetUp() override {
    fs::create_directories(root_ / ".norle");
    ctx_ = std::make_shared<config::RtContext>(
        "workspace-test", config::RtEnv{{"NORLE_AGENT", "tester"},
                                        {"NORLE_USER", "ann"},
                                        {"HOME", (top_ / "home").string()},
                                        {"NORLE_LOCK_LOG", lock_log().string()}});
    // The guard keeps the context entered until it is reset in TearDown, not just until the end of
    // this function.
    guard_.emplace(config::rt_enter(ctx_));
    repo_ = std::make_shared<const store::Repo>(root_);
    ASSERT_TRUE(repo_->write_format_version().ok());
    const store::LocalBackend local(repo_);
    ASSERT_TRUE(
        local.create_workstream(actor(), store::CreateRequest{"main", std::nullopt, {}}).ok());
    // Creating "main" may have logged locks; removing the file lets each test count only its own.
    // Removing a file that does not exist is no error.
    remove_lock_log();
  }
  // Leaves the context before the members are destroyed, while the temporary folder and the
  // context object still exist.
  void TearDown() override { guard_.reset(); }

  static store::Actor actor() { return store::Actor{"ann", "tester", std::nullopt}; }
  // Changes the context already entered, so call it before the open that should see the new value:
  // the actor, for one, is read from the environment during the open.
  void set_env(std::string name, std::string value) {
    ctx_->set_env(std::move(name), std::move(value));
  }

  WorkspaceImpl open_local() {
    base::Result<WorkspaceImpl> ws = WorkspaceImpl::open(root_);
    EXPECT_TRUE(ws.ok()) << error_of(ws);
    return std::move(ws).value();
  }
  // A server-mode workspace over a ScriptedServer, which `server_` then
  // points at.
  WorkspaceImpl open_server() {
    // The opener runs inside this call, so capturing the fixture by pointer is enough. Set
    // cached_heads_ beforehand, because the backend gets a copy; later changes have to go through
    // server_. That pointer is good only while the returned workspace, which owns the backend, is
    // alive.
    base::Result<WorkspaceImpl> ws =
        WorkspaceImpl::open(root_, [this](std::shared_ptr<const store::Repo> repo) {
          auto backend = std::make_unique<ScriptedServer>(std::move(repo));
          backend->cached_heads = cached_heads_;
          server_ = backend.get();
          // The remote pointer is read while the local variable still owns the backend; after the
          // move below, get() would return null.
          OpenedBackend opened{nullptr, backend.get()};
          opened.backend = std::move(backend);
          return base::Result<OpenedBackend>(std::move(opened));
        });
    EXPECT_TRUE(ws.ok()) << error_of(ws);
    return std::move(ws).value();
  }

  fs::path lock_log() const { return top_ / "locks.jsonl"; }
  void remove_lock_log() const { fs::remove(lock_log()); }
  // The "lock" of every "released" line of the lock log, in order.
  std::vector<std::string> released_locks() const {
    std::vector<std::string> locks;
    // If the log does not exist the stream fails to open, the loop never runs and the result is
    // empty.
    std::ifstream in(lock_log());
    for (std::string line; std::getline(in, line);) {
      base::Result<json::Value> event = json::parse_value(line, json::TextReader::Input::Text);
      // Lines that are not JSON, are not objects or have no string under "lock" are passed over
      // without failing the test. A line such as {"lock": "shared"} adds "shared".
      if (!event.ok()) continue;
      if (event->kind() != json::Value::Kind::Object) continue;
      const json::Value* lock = event->as_object().find("lock");
      if (lock != nullptr && lock->kind() == json::Value::Kind::String) {
        locks.emplace_back(lock->as_string());
      }
    }
    return locks;
  }

  // The state of `contents`, stored so that backends can read it.
  store::SharedState stored_state(const engine::Contents& contents) const {
    // Uses the repository's own object folder, the one that objects() and the backends on this
    // repository read from.
    const store::FsStore store(repo_->objects_dir());
    base::Result<protocol::WorkstreamState> state = engine::state_from_files(contents, store);
    EXPECT_TRUE(state.ok()) << error_of(state);
    // Shared as const, so the stored state, the returned value and a draft based on it can rely on
    // the same unchanging object.
    auto shared = std::make_shared<const protocol::WorkstreamState>(std::move(state).value());
    EXPECT_TRUE(store::store_state(*repo_, shared).ok());
    return shared;
  }

  // The state of `contents`, stored and made the head of "main".
  store::SharedState make_head(const engine::Contents& contents) const {
    store::SharedState state = stored_state(contents);
    // Reads the existing record and replaces only its head, so the other fields of "main" survive.
    // The record is saved directly, without a stitch through a backend, and the state is stored
    // first so that the head never names an absent one.
    protocol::WorkstreamMeta meta = store::find_workstream_meta(*repo_, "main").value();
    meta.head = state->id;
    EXPECT_TRUE(store::save_workstream_meta(*repo_, meta).ok());
    return state;
  }
  // Saves the session's draft of "main" on `base` that turns its files
  // into `edits` laid over them (an empty content deletes the file).
  protocol::Draft save_draft_editing(const std::string& session, const store::SharedState& base,
                                     const engine::Contents& edits) const {
    // Starts from all files of the base. With base files a.rs and b.rs and edits that empty a.rs
    // and add c.rs, contents ends as b.rs and c.rs, while paths holds a.rs and c.rs.
    engine::Contents contents = contents_of(*base);
    std::set<std::string, std::less<>> paths;
    for (const auto& [path, bytes] : edits) {
      // Deleted files are listed too; they are gone from contents, so this set is what still names
      // them for the comparison.
      paths.insert(path);
      if (bytes.empty()) {
        contents.erase(path);
      } else {
        contents.insert_or_assign(path, bytes);
      }
    }
    protocol::Draft draft = protocol::Draft::create(base->id);
    // Reads the base from the object store, so the base state must come from stored_state or
    // make_head.
    draft.ops = diff_file_maps(objects(), *base, contents, paths).value();
    EXPECT_TRUE(store::save_draft(*repo_, session, "main", draft).ok());
    return draft;
  }
  // An empty optional means that no draft is stored, whereas a failed load is not turned into one.
  std::optional<protocol::Draft> stored_draft(const std::string& session) const {
    return store::load_draft(*repo_, session, "main").value();
  }
  store::FsStore objects() const { return store::FsStore(repo_->objects_dir()); }
  engine::Contents contents_of(const protocol::WorkstreamState& state) const {
    return store::read_state_contents(state, objects()).value();
  }

  // Declared first because top_ and root_ are built from it in this order. Members are destroyed
  // in reverse, so the folder outlives the repository handle, the guard and the context.
  norle::test_support::TempDir temp_{"norle-workspace"};
  const fs::path top_ = temp_.path();
  const fs::path root_ = top_ / "checkout";
  config::RtContextPtr ctx_;
  std::optional<config::RtGuard> guard_;
  std::shared_ptr<const store::Repo> repo_;
  // Copied into the scripted backend by open_server; open_local does not use it.
  std::map<std::string, std::optional<protocol::Hash>> cached_heads_;
  // Not owned, and null until open_server has run its opener; a second call points it at the newer
  // backend.
  ScriptedServer* server_ = nullptr;
};

}  // namespace norle::workspace::test_support
