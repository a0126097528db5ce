// Checkouts in server mode against the test server on 127.0.0.1: a
// workstream model behind it that names the token's user and keeps "main"
// and its carried draft, a hook for answers a test wants to force, and
// further checkouts of the same repository standing for other devices.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "norle/json/json.h"
#include "norle/test_server/test_server.h"
#include "norle/test_server/workstream_model.h"
#include "norle/test_support/ada_server.h"
#include "workspace_test_support.h"

namespace norle::workspace::test_support {

// Answers a test forces in place of the model's; none lets the model
// answer.
using ForcedAnswer = norle::test_support::ServerAnswer;

class ServerModeTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    set_env("NORLE_REPO_ID", "repo-1");
    set_env("NORLE_TOKEN", "tok1");
    be_server_checkout(root_);
  }
  void TearDown() override {
    server_.reset();
    WorkspaceTest::TearDown();
  }

  static void be_server_checkout(const fs::path& root) {
    write_text(root / ".norle/config.json", R"({"mode": "server"})");
  }

  // Starts the test server with `features`; "main" is on the model at
  // `head`.
  void serve(const protocol::Hash& head, std::vector<std::string> features) {
    model_ = std::make_shared<test_server::WorkstreamModel>();
    model_->add_workstream("main", head);
    auto started = test_server::TestServer::start(norle::test_support::ada_server_options(
        model_, std::move(features),
        [forced = forced_, reviews = reviews_](const protocol::NorleRequest& request) {
          std::optional<protocol::NorleResponse> answer = forced->answer(request);
          return answer ? answer : reviews->answer(request);
        }));
    ASSERT_TRUE(started.ok()) << started.error().to_string();
    server_ = std::move(started).value();
    set_env("NORLE_SERVER_URL", "http://127.0.0.1:" + std::to_string(server_->port()));
  }

  // The suggestions the server lists from now on, and the display names
  // it gives user ids.
  void list_suggestions(std::vector<protocol::SuggestionRecord> records) {
    std::lock_guard lock(reviews_->mutex);
    reviews_->suggestions = std::move(records);
  }
  void name_users(std::map<std::string, std::string, std::less<>> names) {
    std::lock_guard lock(reviews_->mutex);
    reviews_->names = std::move(names);
  }

  // From now on `answer` answers first.
  void force(ForcedAnswer answer) { forced_->set(std::move(answer)); }

  // A workspace of the server-mode checkout at `root`.
  WorkspaceImpl open_at(const fs::path& root) {
    base::Result<WorkspaceImpl> ws = WorkspaceImpl::open(root);
    EXPECT_TRUE(ws.ok()) << error_of(ws);
    return std::move(ws).value();
  }
  WorkspaceImpl open_checkout() { return open_at(root_); }

  // Another checkout of the repository at top/<name>: format 2, "main" at
  // the same head as this one, in server mode.
  fs::path other_checkout(const std::string& name) const {
    const fs::path root = top_ / name;
    fs::create_directories(root / ".norle");
    const auto repo = std::make_shared<const store::Repo>(root);
    EXPECT_TRUE(repo->write_format_version().ok());
    const store::LocalBackend local(repo);
    EXPECT_TRUE(
        local.create_workstream(actor(), store::CreateRequest{"main", std::nullopt, {}}).ok());
    const protocol::Hash head = store::find_workstream_meta(*repo_, "main").value().head;
    EXPECT_TRUE(store::store_state(*repo, store::load_state(*repo_, head).value()).ok());
    protocol::WorkstreamMeta theirs = store::find_workstream_meta(*repo, "main").value();
    theirs.head = head;
    EXPECT_TRUE(store::save_workstream_meta(*repo, theirs).ok());
    be_server_checkout(root);
    return root;
  }

  // Writes the files of `state`, a head of "main", into the checkout at
  // `root` and records them as what this session rendered there.
  void show_on_disk(const fs::path& root, const store::SharedState& state) {
    const engine::Contents contents = contents_of(*state);
    for (const auto& [path, bytes] : contents) write_text(root / path, bytes);
    WorkspaceImpl ws = open_at(root);
    ws.note_rendered_head(state->id, state->id);
    ASSERT_TRUE(ws.record_rendered("main", state).ok());
  }

  // The "type" of every request the server read that is not part of
  // opening a connection, in order.
  std::vector<std::string> requests_sent() const {
    std::vector<std::string> types;
    for (const test_server::ReceivedRequest& r : server_->recording().requests) {
      const json::Value tree = json::to_value(r.request);
      const json::Value* type = tree.as_object().find("type");
      const std::string name(type->as_string());
      if (name != "subscribe" && name != "capabilities" && name != "whoami") types.push_back(name);
    }
    return types;
  }
  template <class R>
  std::vector<R> requests_of() const {
    return test_server::requests_of<R>(server_->recording());
  }

  std::shared_ptr<test_server::WorkstreamModel> model_;
  std::unique_ptr<test_server::TestServer> server_;

 private:
  // Suggestions filtered as the server does, and user names.
  struct Reviews {
    std::optional<protocol::NorleResponse> answer(const protocol::NorleRequest& request) {
      std::lock_guard lock(mutex);
      if (const auto* names_asked = std::get_if<protocol::requests::UserNames>(&request.v)) {
        protocol::responses::UserNames known;
        for (const std::string& id : names_asked->ids) {
          if (const auto found = names.find(id); found != names.end()) {
            known.users.emplace(id, found->second);
          }
        }
        return protocol::NorleResponse{std::move(known)};
      }
      const auto* list = std::get_if<protocol::requests::ListSuggestions>(&request.v);
      if (list == nullptr) return std::nullopt;
      protocol::responses::Suggestions listed;
      for (const protocol::SuggestionRecord& record : suggestions) {
        const protocol::Suggestion& s = record.suggestion;
        if (list->workstream && *list->workstream != s.workstream) continue;
        if (list->owner && *list->owner != s.owner) continue;
        if (list->author && *list->author != s.author) continue;
        if (list->state == protocol::ItemState::Pending &&
            !std::holds_alternative<protocol::SuggestionState::Pending>(s.state.v)) {
          continue;
        }
        listed.items.push_back(record);
      }
      return protocol::NorleResponse{std::move(listed)};
    }
    std::mutex mutex;
    std::vector<protocol::SuggestionRecord> suggestions;
    std::map<std::string, std::string, std::less<>> names;
  };
  std::shared_ptr<Reviews> reviews_ = std::make_shared<Reviews>();

  struct Forced {
    std::optional<protocol::NorleResponse> answer(const protocol::NorleRequest& request) {
      std::lock_guard lock(mutex);
      return forced ? forced(request) : std::nullopt;
    }
    void set(ForcedAnswer answer) {
      std::lock_guard lock(mutex);
      forced = std::move(answer);
    }
    std::mutex mutex;
    ForcedAnswer forced;
  };
  std::shared_ptr<Forced> forced_ = std::make_shared<Forced>();
};

}  // namespace norle::workspace::test_support
