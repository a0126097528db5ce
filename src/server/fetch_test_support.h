// The remote backend fetching from the test server: whole states served a
// few keys a page, blob sizes and objects answered from the server's blob
// store, and replies a test scripts sent ahead of those.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "blob_transfer_test_support.h"
#include "norle/base/base64.h"
#include "norle/engine/object_store.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/server/remote_backend.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"
#include "norle/store/objects/state_objects.h"

namespace norle::server::test_support {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using SharedFile = std::shared_ptr<const protocol::FileState>;

// What the fallback answers from. Shared with the server's thread.
struct ServedObjects {
  // Small enough that a state of a few files needs several pages: five keys come as 2, 2 and 1.
  static constexpr std::size_t kPageKeys = 2;

  // Held by answer_fetch for the whole of an answer and by serve_state, script_page and
  // script_objects, so a test can add states and replies while the server runs.
  std::mutex mutex;
  std::vector<std::string> features;
  std::map<Hash, protocol::StateFiles> states;
  // Sent to get_state_page and get_objects before the model answers.
  std::deque<protocol::NorleResponse> pages;
  // Each scripted reply is used once, in the order added; when the queue is empty the blob model
  // answers again.
  std::deque<protocol::NorleResponse> objects;
};

// Cuts one page out of a state's files, in key order. The cursor is the last key already sent, and
// upper_bound starts strictly after it. With keys a, b and c, the first page holds a and b with
// next = b; asking after b gives c and no next.
inline rs::StatePage page_of(const Hash& id, const protocol::StateFiles& files,
                             const std::optional<std::string>& after) {
  rs::StatePage page;
  page.id = id;
  auto it = after ? files.upper_bound(*after) : files.begin();
  for (; it != files.end() && page.files.size() < ServedObjects::kPageKeys; ++it) {
    page.files.insert(*it);
  }
  // Keys are left only when the loop stopped at a full page, so the page is not empty here and
  // rbegin is valid. A state of exactly two keys ends on its first page with next unset.
  if (it != files.end()) page.next = page.files.rbegin()->first;
  return page;
}

// Answers the requests a fetch makes: capabilities, state pages, blob sizes and objects. Any other
// request gives nullopt, meaning that this function has no answer for it. The lock is taken once
// at the top, so the scripted queues and the states are read as one consistent picture.
inline std::optional<std::vector<test_server::Outgoing>> answer_fetch(
    ServedObjects& served, const test_server::BlobModel& blobs,
    const protocol::NorleRequest& request) {
  using test_server::reply;
  std::lock_guard lock(served.mutex);
  // Takes the front reply, so the queue must not be empty; both callers check that first.
  const auto scripted = [](std::deque<protocol::NorleResponse>& queue) {
    protocol::NorleResponse next = std::move(queue.front());
    queue.pop_front();
    return std::vector{reply(std::move(next))};
  };
  if (std::holds_alternative<rq::Capabilities>(request.v)) {
    return std::vector{reply({rs::Capabilities{served.features}})};
  }
  // A scripted page is sent whatever head or cursor was asked for, which lets a test return a
  // wrong page or an error in the middle of a fetch.
  if (const auto* ask = std::get_if<rq::GetStatePage>(&request.v)) {
    if (!served.pages.empty()) return scripted(served.pages);
    const auto state = served.states.find(ask->head);
    if (state == served.states.end()) return std::vector{reply(error_reply("no such state"))};
    return std::vector{reply({page_of(ask->head, state->second, ask->after)})};
  }
  if (const auto* ask = std::get_if<rq::BlobSizes>(&request.v)) {
    rs::BlobSizes sizes;
    for (const Hash& id : ask->ids) {
      if (std::optional<std::string> bytes = blobs.blob(id)) {
        sizes.sizes[id] = bytes->size();
      } else {
        // An unknown id is listed as missing and does not fail the request, so one reply can mix
        // found and missing blobs.
        sizes.missing.push_back(id);
      }
    }
    return std::vector{reply({std::move(sizes)})};
  }
  if (const auto* ask = std::get_if<rq::GetObjects>(&request.v)) {
    if (!served.objects.empty()) return scripted(served.objects);
    rs::Objects objects;
    for (const Hash& id : ask->ids) {
      if (std::optional<std::string> bytes = blobs.blob(id)) {
        // Object bytes travel as base64 text, while the sizes reported for BlobSizes count the raw
        // bytes.
        objects.blobs[id] = base::base64_encode(*bytes);
      } else {
        objects.missing.push_back(id);
      }
    }
    return std::vector{reply({std::move(objects)})};
  }
  return std::nullopt;
}

class FetchTest : public BlobTransferTest {
 protected:
  void SetUp() override {
    BlobTransferTest::SetUp();
    repo_ = std::make_shared<const store::Repo>(root_);
    served_ = std::make_shared<ServedObjects>();
  }
  // The backend was built with the connection, so it goes before the base class tears down what is
  // beneath it.
  void TearDown() override {
    backend_.reset();
    BlobTransferTest::TearDown();
  }

  // Starts a server that answers fetches and returns a backend connected to it. The server has to
  // be up before connect, which builds its URL from the server's port. The returned reference ends
  // with the next call or with TearDown, as both replace or reset backend_.
  RemoteBackend& serve_fetches(std::vector<std::string> features = {}) {
    blobs_ = std::make_shared<test_server::BlobModel>(1048576);
    served_->features = features;
    test_server::TestServerOptions options;
    options.blobs = blobs_;
    options.features = std::move(features);
    // The callback runs on the server's thread and holds its own shared pointers, so the served
    // objects and the blob model live as long as it does.
    options.fallback = [served = served_, blobs = blobs_](const test_server::ReceivedRequest& r) {
      return answer_fetch(*served, *blobs, r.request);
    };
    serve(std::move(options));
    backend_.emplace(repo_, connect());
    return *backend_;
  }

  // States are kept by id: serving the same id again replaces its files.
  void serve_state(const protocol::WorkstreamState& state) {
    std::lock_guard lock(served_->mutex);
    served_->states[state.id] = state.files;
  }
  void script_page(protocol::NorleResponse reply) {
    std::lock_guard lock(served_->mutex);
    served_->pages.push_back(std::move(reply));
  }
  void script_objects(protocol::NorleResponse reply) {
    std::lock_guard lock(served_->mutex);
    served_->objects.push_back(std::move(reply));
  }

  store::FsStore local_store() const { return store::FsStore(repo_->objects_dir()); }
  // Puts a blob in the local store only; the server's blob model does not get it. If the store
  // fails, the test fails and a default Hash comes back so that the caller can go on.
  Hash stored_blob(std::string_view bytes) const {
    base::Result<Hash> id = engine::put_blob(local_store(), bytes);
    EXPECT_TRUE(id) << id.error().to_string();
    return id ? *id : Hash{};
  }
  // A store error and an absent blob both read as nullopt, so an empty result alone does not prove
  // that the blob is absent.
  std::optional<std::string> local_blob(const Hash& id) const {
    base::Result<std::optional<std::string>> got = engine::get_blob(local_store(), id);
    return got ? *got : std::nullopt;
  }

  static SharedFile binary_file(const std::string& key, const Hash& blob) {
    protocol::FileState file;
    file.path = key;
    file.status = protocol::FileStatus::Binary;
    file.blob = blob;
    return std::make_shared<const protocol::FileState>(std::move(file));
  }
  // A text file held whole, without a blob.
  static SharedFile opaque_file(const std::string& key) {
    protocol::FileState file;
    file.path = key;
    file.status = protocol::FileStatus::Opaque;
    return std::make_shared<const protocol::FileState>(std::move(file));
  }
  static protocol::Operation create_naming(const std::string& path, const Hash& blob) {
    protocol::Operation::FileCreate create;
    create.path = path;
    create.blob = blob;
    return protocol::Operation{std::move(create)};
  }

  // One inner list per get_objects request, in the order the server read them, so a test can check
  // both how ids were grouped and that none was asked for twice.
  std::vector<std::vector<Hash>> objects_asked() const {
    std::vector<std::vector<Hash>> out;
    for (const rq::GetObjects& get : requests_of<rq::GetObjects>()) out.push_back(get.ids);
    return out;
  }

  std::shared_ptr<const store::Repo> repo_;
  std::shared_ptr<ServedObjects> served_;
  std::optional<RemoteBackend> backend_;
};

// Lets a test compare the error text without first checking for success: a good result gives
// "(ok)", which then shows up in the failure message.
template <class T>
std::string error_text(const base::Result<T>& result) {
  return result.ok() ? "(ok)" : result.error().to_string();
}

}  // namespace norle::server::test_support
