// The remote backend syncing workstreams from the test server: the
// server's workstream model answers, then state pages and blobs, and a test
// may script replies of one request type ahead of both.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fetch_test_support.h"
#include "norle/engine/apply.h"
#include "norle/protocol/records/ws_cache.h"
#include "norle/store/objects/record_file.h"
#include "norle/test_server/workstream_model.h"
#include "server_cache.h"

namespace norle::server::test_support {

// Replies sent ahead of the model, by request type; each is used once.
struct ScriptedReplies {
  // Held by both take() and SyncTest::script(), so a test can queue replies while the server is
  // answering requests.
  std::mutex mutex;
  // The transparent comparison lets take() look a type up by string_view without building a
  // string. A type whose replies are used up stays in the map with an empty queue.
  std::map<std::string, std::deque<protocol::NorleResponse>, std::less<>> by_type;

  // Gives the oldest reply queued for `type`. A type never scripted and one whose queue has run
  // dry both give nullopt, which sends the caller on to the model.
  std::optional<protocol::NorleResponse> take(std::string_view type) {
    std::lock_guard lock(mutex);
    auto found = by_type.find(type);
    if (found == by_type.end() || found->second.empty()) return std::nullopt;
    protocol::NorleResponse next = std::move(found->second.front());
    found->second.pop_front();
    return next;
  }
};

// Test fixture that joins a workstream model, a blob model and scripted replies behind one test
// server. The usual order is serve_model(), then grow() or script(), then calls on the backend;
// reopen() stands in for a client restart, as the checkout stays and the backend object goes.
class SyncTest : public FetchTest {
 protected:
  RemoteBackend& serve_model() {
    // The blob model is replaced here, so blobs added to an earlier one are not served. Call this
    // before grow(), which adds its blobs to the current model.
    blobs_ = std::make_shared<test_server::BlobModel>(1048576);
    test_server::TestServerOptions options;
    options.blobs = blobs_;
    // The lambda copies the shared pointers, not `this`. Whatever grow() and script() later put
    // into these objects is seen by the running server, but pointing a member at a new object
    // would not be.
    options.fallback = [served = served_, blobs = blobs_, model = model_,
                        scripted = scripted_](const test_server::ReceivedRequest& r)
        -> std::optional<std::vector<test_server::Outgoing>> {
      // The model is not asked at all for a request that a scripted reply answers.
      if (auto next = scripted->take(request_type_name(r.request))) {
        return std::vector{test_server::reply(std::move(*next))};
      }
      if (auto answer = model->answer(r.request)) {
        return std::vector{test_server::reply(std::move(*answer))};
      }
      return answer_fetch(*served, *blobs, r.request);
    };
    serve(std::move(options));
    return reopen();
  }
  // A new backend object on a new connection: empty in-memory caches over
  // the same checkout.
  RemoteBackend& reopen() {
    // The old backend is destroyed before connect() runs, so the two never exist together.
    // References returned by earlier calls of serve_model() or reopen() are dead from here on.
    backend_.reset();
    backend_.emplace(repo_, connect());
    return *backend_;
  }

  void script(std::string type, protocol::NorleResponse reply) {
    std::lock_guard lock(scripted_->mutex);
    scripted_->by_type[std::move(type)].push_back(std::move(reply));
  }

  // Adds `count` changes to the model's workstream `ws` (made at need),
  // each creating one binary file whose blob the server holds; every state
  // reached is served by pages. Returns the changes, oldest first.
  std::vector<protocol::NorledChange> grow(const std::string& ws, std::size_t count,
                                           std::uint32_t seed = 1) {
    const store::FsStore server_store(root_ / "server-objects");
    std::optional<test_server::ModelWorkstream> known = model_->workstream(ws);
    if (!known) {
      // A new workstream starts at the empty state, which must be served as well because it is the
      // first head a client can ask for.
      model_->add_workstream(ws, empty_.id);
      serve_state(empty_);
      known = model_->workstream(ws);
    }
    // The changes continue from the head's recorded state. A head that grow() did not put in
    // states_ counts as the empty state.
    store::SharedState state = served_state(known->head);
    std::vector<protocol::NorledChange> made;
    for (std::size_t n = 0; n < count; ++n) {
      // `known` is a copy taken before the loop, so its seq stays fixed while changes are added:
      // with seq 3 and a count of 2 the new changes get 4 and 5.
      const std::uint64_t seq = known->seq + n + 1;
      const std::string name = ws + "-" + std::to_string(seq);
      // The bytes depend on seed and seq only: seed 1 with seq 2 gives 100005. Pass another seed
      // when two workstreams must not share blobs at equal seqs.
      const std::string bytes = pattern_bytes(64, seed * 100003u + static_cast<std::uint32_t>(seq));
      const Hash blob = blobs_->add_blob(bytes);
      EXPECT_TRUE(engine::put_blob(server_store, bytes));
      protocol::NorledChange change;
      change.changeset = protocol::Changeset::create(
          {.intent = "add " + name, .ops = {create_naming(name + ".bin", blob)}});
      base::Result<protocol::WorkstreamState> next =
          engine::apply_ops(*state, change.changeset.ops, server_store);
      EXPECT_TRUE(next) << next.error().to_string();
      change.entry.seq = seq;
      change.entry.workstream = ws;
      change.entry.changeset = change.changeset.id;
      // Read before `state` is replaced below, so each entry's head_before equals the head_after
      // of the one before it.
      change.entry.head_before = state->id;
      change.entry.head_after = next->id;
      state = std::make_shared<const protocol::WorkstreamState>(std::move(*next));
      // The pages of a state are served before the model names it as head.
      serve_state(*state);
      states_[state->id] = state;
      model_->add_change(change);
      made.push_back(std::move(change));
    }
    return made;
  }

  protocol::WsCache cache_of(std::string_view ws) const { return read_ws_cache(*repo_, ws); }
  void write_cache(std::string_view ws, const protocol::WsCache& cache) const {
    // A failed ASSERT ends only this helper; the calling test runs on, marked as failed.
    ASSERT_TRUE(store::save_json(server_cache_workstream_path(*repo_, ws), cache));
  }
  void make_shallow() const {
    std::filesystem::create_directories(root_ / ".norle/server");
    write_text(root_ / ".norle/server/shallow.json", "{}");
  }
  protocol::WorkstreamInfo info_of(const std::string& ws) const {
    // The model must already hold `ws`.
    return test_server::WorkstreamModel::info_of(ws, *model_->workstream(ws));
  }
  // Counts every recorded request, whatever its type; take the number before an action and hand it
  // to types_since() afterwards.
  std::size_t requests_seen() const { return server_->recording().requests.size(); }
  // The request types seen since `from` requests, without capabilities.
  std::vector<std::string> types_since(std::size_t from) const {
    std::vector<std::string> all = request_types();
    // `from` counts all recorded requests while `all` is a filtered list, so the offset has to be
    // converted. If the first 3 requests were capabilities, subscribe and one other, `skipped` is
    // 1. This relies on request_types() leaving out the same two types.
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < from && i < server_->recording().requests.size(); ++i) {
      const std::string_view type = request_type_name(server_->recording().requests[i].request);
      if (type != "capabilities" && type != "subscribe") ++skipped;
    }
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(skipped), all.end());
  }
  std::vector<std::optional<Hash>> sinces_asked() const {
    std::vector<std::optional<Hash>> out;
    for (const rq::ChangesSince& ask : requests_of<rq::ChangesSince>()) {
      // Every request is also checked for its limit, so a test that only looks at the since values
      // still fails when the limit changes.
      EXPECT_EQ(ask.limit, 500u);
      out.push_back(ask.since);
    }
    return out;
  }

  store::SharedState served_state(const Hash& id) const {
    auto found = states_.find(id);
    return found != states_.end() ? found->second
                                  : std::make_shared<const protocol::WorkstreamState>(empty_);
  }

  const protocol::WorkstreamState empty_ = protocol::WorkstreamState::from_files({});
  std::shared_ptr<test_server::WorkstreamModel> model_ =
      std::make_shared<test_server::WorkstreamModel>();
  // Made together with the fixture, so replies can be scripted before serve_model() as well.
  std::shared_ptr<ScriptedReplies> scripted_ = std::make_shared<ScriptedReplies>();
  // The state after each change made by grow(), by id; a later grow() of the same workstream picks
  // up from here.
  std::map<Hash, store::SharedState> states_;
};

}  // namespace norle::server::test_support
