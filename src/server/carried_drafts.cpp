// The remote backend's side of carried drafts: sending a draft with the
// blobs the server lacks, fetching and rebuilding the one it holds, and the
// content digest of a draft.
#include "norle/server/carried_drafts.h"

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "norle/json/json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/server/remote_backend.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::Operation;

// Caps the ids in one BlobSizes request: 1200 blobs are asked about in requests of 500, 500 and
// 200.
constexpr std::size_t kSizesIdsPerRequest = 500;

// The distinct blobs the operations name, ascending.
std::vector<Hash> draft_blobs(std::span<const Operation> ops) {
  std::vector<Hash> ids;
  for (const Operation& op : ops) {
    // Other operations, and creates that carry their text inline, name no blob and need nothing
    // sent ahead.
    const auto* create = std::get_if<Operation::FileCreate>(&op.v);
    if (create != nullptr && create->blob) ids.push_back(*create->blob);
  }
  // unique drops just adjacent duplicates, so the sort has to come first. It also makes the
  // requests independent of the order of the operations.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The ids of `ids` that the server says it lacks.
base::Result<std::vector<Hash>> missing_on_server(ServerConnection& connection,
                                                  std::span<const Hash> ids) {
  std::vector<Hash> missing;
  // With no ids the loop does not run, so a draft without blobs costs no request here.
  for (std::size_t start = 0; start < ids.size(); start += kSizesIdsPerRequest) {
    const std::span<const Hash> chunk =
        ids.subspan(start, std::min(kSizesIdsPerRequest, ids.size() - start));
    protocol::NorleResponse reply = NORLE_TRY(connection.request_within(
        protocol::NorleRequest{rq::BlobSizes{{chunk.begin(), chunk.end()}}}, kRequestTimeout));
    auto* sizes = std::get_if<rs::BlobSizes>(&reply.v);
    if (sizes == nullptr) return unexpected_reply_error(reply);
    missing.insert(missing.end(), sizes->missing.begin(), sizes->missing.end());
  }
  return missing;
}

// One FileCreate per blob, naming only the blob: all that the upload reads.
std::vector<Operation> creates_naming(std::span<const Hash> blobs) {
  std::vector<Operation> ops;
  ops.reserve(blobs.size());
  for (const Hash& blob : blobs) {
    Operation::FileCreate create;
    create.blob = blob;
    ops.push_back(Operation{std::move(create)});
  }
  return ops;
}

// The draft's JSON object from the carried record: meta's members when meta
// is an object, the carried base_head and ops, and the carried updated_at
// unless meta has its own.
json::Value rebuilt_draft_value(const protocol::CarriedDraft& carried) {
  json::Object object;
  // Meta of another kind, such as null or an array, adds nothing, and the draft is built from the
  // carried fields alone.
  if (carried.meta.kind() == json::Value::Kind::Object) object = carried.meta.as_object();
  // These two replace whatever meta holds under the same names, even when that would not parse.
  object.insert_or_assign("base_head", json::to_value(carried.base_head));
  object.insert_or_assign("ops", json::to_value(carried.ops));
  if (object.find("updated_at") == nullptr) {
    object.insert_or_assign("updated_at", json::to_value(carried.updated_at));
  }
  return json::Value(std::move(object));
}

}  // namespace

bool RemoteBackend::supports_carried_drafts() const {
  // A failure to load the features counts as no support, so callers get a plain false when the
  // server cannot be reached.
  if (!connection_->load_features(kFeaturesTimeout)) return false;
  return connection_->has_feature("carried_drafts");
}

base::Result<DraftSaveReply> RemoteBackend::save_draft(std::string_view ws, std::string_view device,
                                                       std::uint64_t base_rev, bool force,
                                                       const protocol::Draft& draft) const {
  // The blobs go first, so that the server is not given a draft naming content it lacks. An error
  // in any of these steps returns before SaveDraft is sent.
  const std::vector<Hash> missing =
      NORLE_TRY(missing_on_server(*connection_, draft_blobs(draft.ops)));
  if (!missing.empty()) {
    BlobTexts small = NORLE_TRY(upload_missing_blobs(creates_naming(missing)));
    // The upload hands back the texts it left unsent, and they still have to go to the server
    // here.
    if (!small.empty()) NORLE_TRY(put_blobs(std::move(small)));
  }

  // Meta is the draft without the two members that travel as fields of their own; get_draft joins
  // them again through rebuilt_draft_value.
  json::Value meta = json::to_value(draft);
  meta.as_object().erase("base_head");
  meta.as_object().erase("ops");
  protocol::NorleRequest request{rq::SaveDraft{std::string(ws), std::string(device), base_rev,
                                               force, draft.base_head, draft.ops, std::move(meta)}};
  // Serialized just to learn the size, from which the timeout is worked out. This must happen
  // before the request is moved into the call.
  std::string text;
  json::to_compact(request, text);
  protocol::NorleResponse reply =
      NORLE_TRY(connection_->request_within(std::move(request), sized_timeout(text.size())));
  // A stale answer is a successful result, not an error, so callers have to look at which of the
  // two they got.
  if (auto* saved = std::get_if<rs::DraftSaved>(&reply.v)) return DraftSaveReply{*saved};
  if (auto* stale = std::get_if<rs::DraftStale>(&reply.v)) return DraftSaveReply{*stale};
  return unexpected_reply_error(reply);
}

base::Result<ServerDraft> RemoteBackend::get_draft(std::string_view ws) const {
  protocol::NorleResponse reply = NORLE_TRY(connection_->request_within(
      protocol::NorleRequest{rq::GetDraft{std::string(ws)}}, kRequestTimeout));
  auto* held = std::get_if<rs::CarriedDraft>(&reply.v);
  if (held == nullptr) return unexpected_reply_error(reply);
  // The revision is returned even when there is no draft, so a caller can still base its next save
  // on it.
  ServerDraft out{held->rev, std::nullopt};
  if (!held->draft) return out;

  protocol::Draft draft = NORLE_TRY(
      json::from_value<protocol::Draft>(rebuilt_draft_value(*held->draft)).with_context([&] {
        return "the carried draft in '" + std::string(ws) + "' does not parse";
      }));
  // Runs after the parse, so an unreadable draft downloads nothing. If a fetch fails, the whole
  // call fails and no draft is returned.
  NORLE_TRY(fetch_blobs(draft.ops));
  // The rebuild above copied from the carried record, so it is still whole and can be moved out
  // here.
  out.fetched = FetchedDraft{held->rev, std::move(*held->draft), std::move(draft)};
  return out;
}

std::string carried_draft_digest(const protocol::Draft& draft) {
  // A draft without operations, groups and reverts gives the empty string, whatever its base_head
  // or seen entries. Once one of the three is present, those fields count towards the digest too.
  if (draft.ops.empty() && draft.groups.empty() && draft.reverts.empty()) return {};
  json::Value value = json::to_value(draft);
  // Left out so that saving the same content at another time gives the same digest.
  value.as_object().erase("updated_at");
  std::string text;
  json::to_compact(value, text);
  return protocol::hash_bytes(text).to_hex();
}

}  // namespace norle::server
