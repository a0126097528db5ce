// Test surroundings of a server-mode checkout: a temporary checkout whose
// workstream "main" lives on the test server on 127.0.0.1, with its head's
// files already on disk, and the session's environment.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checkout_checks_test_support.h"
#include "norle/config/run_context.h"
#include "norle/engine/apply.h"
#include "norle/engine/diff.h"
#include "norle/engine/object_store.h"
#include "norle/engine/state_build.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"
#include "norle/store/objects/state_objects.h"
#include "norle/test_server/test_server.h"
#include "norle/test_server/workstream_model.h"
#include "norle/test_support/ada_server.h"
#include "watcher_test_support.h"

namespace norle::watcher {

class ServerCheckoutTest : public ::testing::Test {
 protected:
  ServerCheckoutTest()
      : tree_(config::RtEnv{
            {"NORLE_USER", "ada"}, {"NORLE_TOKEN", "tok1"}, {"NORLE_REPO_ID", "repo-1"}}) {
    EXPECT_TRUE(store::Repo(root_).write_format_version().ok());
    tree_.write_checkout_config(R"({"mode": "server"})");
  }
  ~ServerCheckoutTest() override { server_.reset(); }

  const std::filesystem::path& root() const { return root_; }

  // A state of `contents`, its objects in the checkout's store and on the
  // model.
  protocol::Hash make_state(const engine::Contents& contents) {
    const store::Repo repo(root_);
    const store::FsStore objects(repo.objects_dir());
    base::Result<protocol::WorkstreamState> state = engine::state_from_files(contents, objects);
    EXPECT_TRUE(state.ok()) << state.error().to_string();
    auto shared = std::make_shared<const protocol::WorkstreamState>(std::move(state).value());
    EXPECT_TRUE(store::store_state(repo, shared).ok());
    model_->add_state(shared->id, *shared);
    return shared->id;
  }

  // Norles a change on "main" that makes its files `contents`: the
  // changeset and the state it reaches in the checkout's store and on the
  // model.
  void norle(const engine::Contents& contents) {
    const store::Repo repo(root_);
    const store::FsStore objects(repo.objects_dir());
    const std::optional<test_server::ModelWorkstream> main = model_->workstream("main");
    ASSERT_TRUE(main.has_value());
    const store::SharedState before = store::load_state(repo, main->head).value();
    protocol::NorledChange change;
    change.changeset = protocol::Changeset::create(
        {.base_head = main->head,
         .author = "bob",
         .intent = "change",
         .ops = engine::diff_states(*before, contents, objects).value()});
    ASSERT_TRUE(engine::put_changeset(objects, change.changeset).ok());
    base::Result<protocol::WorkstreamState> after =
        engine::apply_ops(*before, change.changeset.ops, objects);
    ASSERT_TRUE(after.ok()) << after.error().to_string();
    auto shared = std::make_shared<const protocol::WorkstreamState>(std::move(after).value());
    ASSERT_TRUE(store::store_state(repo, shared).ok());
    model_->add_state(shared->id, *shared);
    change.entry.seq = main->seq + 1;
    change.entry.workstream = "main";
    change.entry.author = change.changeset.author;
    change.entry.actor = change.changeset.author;
    change.entry.changeset = change.changeset.id;
    change.entry.head_before = main->head;
    change.entry.head_after = shared->id;
    model_->add_change(std::move(change));
  }

  // Starts the test server, offering `features`, with "main" at a head of
  // `contents`, whose files are written on disk; `adjust` may change the
  // server's options before it starts.
  protocol::Hash serve(const engine::Contents& contents, std::vector<std::string> features = {},
                       const std::function<void(test_server::TestServerOptions&)>& adjust = {}) {
    head_ = make_state(contents);
    head_files_ = contents;
    for (const auto& [path, bytes] : contents) write_text(root_ / path, bytes);
    model_->add_workstream("main", head_);
    test_server::TestServerOptions options = test_support::ada_server_options(
        model_, std::move(features),
        [](const protocol::NorleRequest& request) -> std::optional<protocol::NorleResponse> {
          // The user has no suggestions.
          if (std::holds_alternative<protocol::requests::ListSuggestions>(request.v)) {
            return protocol::NorleResponse{protocol::responses::Suggestions{}};
          }
          return std::nullopt;
        });
    if (adjust) adjust(options);
    auto started = test_server::TestServer::start(std::move(options));
    EXPECT_TRUE(started.ok()) << started.error().to_string();
    if (started.ok()) server_ = std::move(started).value();
    if (server_)
      tree_.set_env("NORLE_SERVER_URL", "http://127.0.0.1:" + std::to_string(server_->port()));
    return head_;
  }

  // Another server-mode checkout of the repository, at `name` beside this
  // one, as a second device has it: `config` as its configuration, the
  // head of "main" served in its store and on disk.
  std::filesystem::path another_checkout(const std::string& name, std::string_view config) {
    const std::filesystem::path root = tree_.root() / name;
    const store::Repo repo(root);
    EXPECT_TRUE(repo.write_format_version().ok());
    write_text(repo.dir() / "config.json", config);
    EXPECT_TRUE(
        store::store_state(repo, store::load_state(store::Repo(root_), head_).value()).ok());
    for (const auto& [path, bytes] : head_files_) write_text(root / path, bytes);
    return root;
  }

  // What a watcher of ada's on `device` is given to follow a checkout on
  // the test server.
  std::map<std::string, std::string> watcher_env(const std::string& device) const {
    return {{"HOME", tree_.home().string()},
            {"PATH", "/usr/bin:/bin"},
            {"NORLE_USER", "ada"},
            {"NORLE_TOKEN", "tok1"},
            {"NORLE_REPO_ID", "repo-1"},
            {"NORLE_DEVICE", device},
            {"NORLE_SERVER_URL", "http://127.0.0.1:" + std::to_string(server_->port())}};
  }

  // The server's draft of "main" applied to the head; none before one is
  // saved on it.
  std::optional<engine::Contents> server_draft() const {
    const std::optional<test_server::ModelWorkstream> main = model_->workstream("main");
    if (!main || !main->draft || main->draft->base_head != head_) return std::nullopt;
    const store::Repo repo(root_);
    base::Result<store::SharedState> head = store::load_state(repo, head_);
    if (!head.ok()) return std::nullopt;
    return applied(**head, main->draft->ops, store::FsStore(repo.objects_dir()));
  }

  // The first lines a watcher in `checkout` prints.
  std::string starting_lines(const std::filesystem::path& checkout) const {
    return "Norle Watcher 0.6.0 starting in " + checkout.string() +
           "\nFollowing this checkout's workstream on the Norle Server (http://127.0.0.1:" +
           std::to_string(server_->port()) + ")...\n";
  }
  static constexpr std::string_view kConnected = "🔗 Connected to the Norle server (as ada).\n";

  test_support::Sandbox tree_;
  const std::filesystem::path root_ = tree_.checkout();
  std::shared_ptr<test_server::WorkstreamModel> model_ =
      std::make_shared<test_server::WorkstreamModel>();
  std::unique_ptr<test_server::TestServer> server_;
  protocol::Hash head_;
  engine::Contents head_files_;
};

}  // namespace norle::watcher
