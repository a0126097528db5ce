// The remote backend against the test server for change requests, stitches
// and promotions: the server's change requests per workstream, replies
// queued per request type, and helpers that make server records.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection_test_support.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/server/remote_backend.h"
#include "norle/store/objects/repo.h"
#include "norle/test_server/workstream_model.h"

namespace norle::server::test_support {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::ChangeRequestOrigin;
using protocol::ChangeRequestRecord;
using protocol::Hash;

// What the fallback answers from. Shared with the server's thread.
struct ServedReviews {
  std::mutex mutex;
  // Answers list_change_requests {workstream}.
  std::map<std::string, std::vector<ChangeRequestRecord>> change_requests;
  // Replies for a request "type", taken before anything else answers it.
  std::map<std::string, std::deque<protocol::NorleResponse>> queued;
};

inline ChangeRequestOrigin promotion_of(std::string source, const Hash& changeset) {
  return {ChangeRequestOrigin::Promotion{std::move(source), changeset}};
}
inline ChangeRequestOrigin inherit_of(std::string parent, const Hash& changeset) {
  return {ChangeRequestOrigin::Inherit{std::move(parent), changeset}};
}

// An open change request of `ws` on symbol `name`, its other side written
// by `author`.
inline ChangeRequestRecord server_change_request(std::string ws, ChangeRequestOrigin origin,
                                                 std::string name, std::string author = "bob") {
  ChangeRequestRecord record;
  record.request.id = base::Uuid::new_v4();
  record.request.symbol = protocol::SymbolId{"lib.rs", name, protocol::SymbolKind::Function};
  record.request.this_side.text = "fn " + name + "() { 1 }";
  record.request.other_side.text = "fn " + name + "() { 2 }";
  record.request.other_side.author = std::move(author);
  record.request.assignee = "ada";
  record.request.state = {protocol::ChangeRequestState::Open{}};
  record.workstream = std::move(ws);
  record.origin = std::move(origin);
  record.created_at = base::Timestamp::from_unix(1700000000, 0);
  return record;
}

inline protocol::NorleResponse conflict_reply(std::string message) {
  protocol::ServerError refused;
  refused.code = protocol::ErrorCode::Conflict;
  refused.message = std::move(message);
  return {std::move(refused)};
}

class ReviewTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    repo_ = std::make_shared<const store::Repo>(root_);
    model_ = std::make_shared<test_server::WorkstreamModel>();
  }
  void TearDown() override {
    backend_.reset();
    ConnectionTest::TearDown();
  }

  // Starts the test server and a backend on a new connection to it.
  RemoteBackend& serve_reviews() {
    test_server::TestServerOptions options;
    options.fallback = [served = served_, model = model_](const test_server::ReceivedRequest& r)
        -> std::optional<std::vector<test_server::Outgoing>> {
      const std::string type(request_type_name(r.request));
      {
        std::lock_guard lock(served->mutex);
        auto queue = served->queued.find(type);
        if (queue != served->queued.end() && !queue->second.empty()) {
          protocol::NorleResponse next = std::move(queue->second.front());
          queue->second.pop_front();
          return std::vector{test_server::reply(std::move(next))};
        }
        if (const auto* list = std::get_if<rq::ListChangeRequests>(&r.request.v)) {
          rs::ChangeRequests out;
          if (list->workstream) out.items = served->change_requests[*list->workstream];
          return std::vector{test_server::reply({std::move(out)})};
        }
      }
      return test_server::answer_from(model)(r);
    };
    serve(std::move(options));
    return reopen();
  }
  // A new backend object (empty caches) on a new connection.
  RemoteBackend& reopen() {
    backend_.reset();
    backend_.emplace(repo_, connect());
    return *backend_;
  }

  void serve_change_requests(const std::string& ws, std::vector<ChangeRequestRecord> records) {
    std::lock_guard lock(served_->mutex);
    served_->change_requests[ws] = std::move(records);
  }
  void queue_reply(const std::string& type, protocol::NorleResponse reply) {
    std::lock_guard lock(served_->mutex);
    served_->queued[type].push_back(std::move(reply));
  }

  std::filesystem::path pending_file() const {
    return root_ / ".norle" / "server" / "pending_choices.json";
  }

  std::shared_ptr<const store::Repo> repo_;
  std::shared_ptr<ServedReviews> served_ = std::make_shared<ServedReviews>();
  std::shared_ptr<test_server::WorkstreamModel> model_;
  std::optional<RemoteBackend> backend_;
};

template <class T>
std::string failure_text(const base::Result<T>& result) {
  return result.ok() ? "(ok)" : result.error().to_string();
}

}  // namespace norle::server::test_support
