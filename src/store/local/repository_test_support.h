// Test surroundings of the local backend's history operations: a checkout
// with a root workstream "main", real states and changesets made from file
// contents, and the operation log read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "norle/engine/diff.h"
#include "norle/engine/state_build.h"
#include "norle/json/json.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/symbol.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "store_test_support.h"

namespace norle::store::test_support {

// Ann acts without an agent and bob through the agent "scribe", so a test can tell an author with
// an agent from one without.
inline const Actor kAnn{"ann", "s1", std::nullopt};
inline const Actor kBob{"bob", "s2", protocol::AgentInfo{"scribe", std::nullopt}};

// The path is the one lib() writes, so the id finds a function of that name in contents made by
// lib().
inline protocol::SymbolId rust_fn(std::string name) {
  return {"src/lib.rs", std::move(name), protocol::SymbolKind::Function};
}

// "src/lib.rs" with one function per (name, body) pair, in order.
inline engine::Contents lib(std::initializer_list<std::pair<std::string, std::string>> fns) {
  // A blank line stands between functions but not before the first: {"a", "0"} and {"b", "1"} give
  // "fn a() { 0 }\n\nfn b() { 1 }\n".
  std::string text;
  for (const auto& [name, body] : fns) {
    if (!text.empty()) text += "\n";
    text += "fn " + name + "() { " + body + " }\n";
  }
  return {{"src/lib.rs", text}};
}

// Changes reach the checkout in two ways: through backend_, as create, submit and norle do, or
// written straight to the repository, as edit and stored do. Most helpers dereference what they
// load without a check, so the workstreams and states a test names must already exist.
class RepositoryTest : public StoreTest {
 protected:
  // The base class comes first because the repository is opened on its root_. The backend must
  // stand before create() is called, since create() goes through it.
  void SetUp() override {
    StoreTest::SetUp();
    repo_ = std::make_shared<const Repo>(root_);
    backend_ = std::make_unique<LocalBackend>(repo_);
    create("main");
  }

  // Opened at the first use and kept for the rest of the test, so the references handed out stay
  // valid while the fixture lives.
  const FsStore& objects() {
    if (!objects_) objects_.emplace(repo_->objects_dir());
    return *objects_;
  }

  // Ann is the creator whatever the test does later. A refusal is recorded as a failure and yields
  // an empty record, so the test runs on to its end.
  protocol::WorkstreamMeta create(std::string slug, std::optional<std::string> parent = {},
                                  protocol::InheritMode inherit = protocol::InheritMode::Auto) {
    protocol::Settings settings;
    settings.inherit = inherit;
    auto meta = backend_->create_workstream(kAnn, {std::move(slug), std::move(parent), settings});
    EXPECT_TRUE(meta.ok()) << meta.error().to_string();
    return meta.ok() ? *meta : protocol::WorkstreamMeta{};
  }
  // Looks the record up again on each call instead of keeping a copy, so head() and edit() start
  // from what the last operation left. An unknown workstream must not be asked for.
  protocol::WorkstreamMeta meta(std::string_view ws) { return *find_workstream_meta(*repo_, ws); }
  // Saves the changed record directly, without a backend operation, to set up conditions a test
  // needs. ASSERT_TRUE leaves only this helper when saving fails; the calling test goes on.
  void edit(std::string_view ws, const std::function<void(protocol::WorkstreamMeta&)>& change) {
    protocol::WorkstreamMeta record = meta(ws);
    change(record);
    ASSERT_TRUE(save_workstream_meta(*repo_, record).ok());
  }
  protocol::Hash head(std::string_view ws) { return meta(ws).head; }
  SharedState state(const protocol::Hash& id) { return *load_state(*repo_, id); }
  // The bytes of "src/lib.rs" in the head of ws.
  std::string lib_text(std::string_view ws) {
    // The outer result and the contents inside it are dereferenced in turn, so the head must be
    // readable and must contain the file.
    return **engine::read_state_file(*state(head(ws)), "src/lib.rs", objects());
  }

  // The stored state of `contents`, continuing `base`.
  protocol::Hash stored(const protocol::WorkstreamState& base, const engine::Contents& contents) {
    // No workstream is named here, so no head moves to the new state; the caller uses the returned
    // hash as it likes.
    auto built = engine::state_from_files_on_base(base, contents, objects());
    EXPECT_TRUE(built.ok()) << built.error().to_string();
    auto shared = std::make_shared<const protocol::WorkstreamState>(std::move(*built));
    return *store_state(*repo_, shared);
  }

  // A changeset by `by`, sealed on the state `base_head`, that turns it
  // into `contents`.
  protocol::Changeset change_on(const protocol::Hash& base_head, const engine::Contents& contents,
                                const Actor& by = kAnn, std::string intent = "a change") {
    // The operations are worked out from the stored base state, so base_head must be the hash of a
    // state that can be loaded.
    auto ops = engine::diff_states(*state(base_head), contents, objects());
    EXPECT_TRUE(ops.ok()) << ops.error().to_string();
    return changeset(base_head, std::move(*ops), by, std::move(intent));
  }
  // Takes the operations as they are, even none, and does not check them against base_head. Author
  // and agent both come from `by`.
  protocol::Changeset changeset(const protocol::Hash& base_head,
                                std::vector<protocol::Operation> ops, const Actor& by = kAnn,
                                std::string intent = "a change") {
    // A fresh change id and a time one second later than the last keep changesets with equal
    // contents apart. The first in a test is created at 1700000001, the second at 1700000002.
    return protocol::Changeset::create(
        {.change_id = base::Uuid::new_v4(),
         .base_head = base_head,
         .author = by.user,
         .agent = by.agent,
         .intent = std::move(intent),
         .created_at = base::Timestamp::from_unix(1700000000 + ++clock_, 0),
         .ops = std::move(ops)});
  }

  // Hands the result back unchecked, so tests of refusals can look at the error. `by` is the one
  // who submits and may differ from the changeset's author.
  base::Result<StitchResult> submit(std::string_view ws, const protocol::Changeset& changeset,
                                    const Actor& by = kAnn,
                                    protocol::Origin origin = {protocol::Origin::Stitch{}},
                                    const std::vector<base::Uuid>& groups = {}) {
    return backend_->submit_stitch(by, ws, changeset, origin, groups);
  }
  // Stitches `contents` onto the head of ws and expects it norled.
  NorledReport norle(std::string_view ws, const engine::Contents& contents,
                     const Actor& by = kAnn) {
    // The head is read at the moment of the call, so successive calls build on one another.
    base::Result<StitchResult> result = submit(ws, change_on(head(ws), contents, by), by);
    EXPECT_TRUE(result.ok()) << result.error().to_string();
    // A stitch can succeed with another outcome than a norled one, and that counts as a failure
    // here too. ASSERT macros cannot be used in a function that returns a value, hence ADD_FAILURE
    // and an empty report.
    if (!result.ok() || !std::holds_alternative<NorledReport>(*result)) {
      ADD_FAILURE() << "not norled";
      return {};
    }
    return std::get<NorledReport>(*result);
  }

  std::vector<Action> logged() {
    std::vector<Action> actions;
    std::vector<OpLogEntry> entries = *read_oplog(*repo_);
    for (OpLogEntry& e : entries) actions.push_back(std::move(e.action));
    return actions;
  }
  // The actions logged after the first `from`, each as its compact JSON.
  std::vector<std::string> logged_since(std::size_t from) {
    // The start is held to the size of the log: with 3 entries, `from` 1 gives the last two, and
    // `from` 5 gives none instead of an iterator past the end.
    const std::vector<Action> all = logged();
    return as_json(
        {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()});
  }
  // Text lets a test compare whole actions with literals and shows the difference when they do not
  // match. The order of the actions is kept.
  static std::vector<std::string> as_json(const std::vector<Action>& actions) {
    std::vector<std::string> texts;
    for (const Action& action : actions) json::to_compact(action, texts.emplace_back());
    return texts;
  }
  // Shared with backend_, so the helpers that read records directly look at the same repository
  // the backend works on.
  std::shared_ptr<const Repo> repo_;
  std::unique_ptr<LocalBackend> backend_;
  // Empty until objects() is first called, because the objects directory is known only once repo_
  // exists.
  std::optional<FsStore> objects_;
  // Seconds added to the base time in changeset(), raised before each use.
  int clock_ = 0;
};

}  // namespace norle::store::test_support
