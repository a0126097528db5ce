/*
 * Turns each whole message of a connection into the answers its session queues. A text is read
 * first as a request envelope, and only if that fails as a coordination request. A request is
 * recorded, then offered to the script, the blob model and the fallback in that order, and the
 * first that answers wins. The script's queues are used up from the front without the lock, so
 * both entry points must run on the server's thread.
 */
#include "responder.h"

#include <limits>
#include <string>

#include "norle/base/bytes.h"
#include "norle/json/json.h"
#include "norle/protocol/wire/frames.h"
#include "norle/protocol/wire/norle_client_message.h"
#include "norle/protocol/wire/watcher_request.h"
#include "norle/test_server/blob_model.h"

namespace norle::test_server {
namespace {

using protocol::NorleResponse;
using protocol::WatcherResponse;
namespace wr = protocol::watcher_responses;

// A capabilities request with this id is answered from the options' features and uses up no
// exchange; with another id it goes through the script.
constexpr std::uint64_t kAnnouncementId = std::numeric_limits<std::uint64_t>::max();

// Reads the tag back from the request's JSON form. A missing or non-string tag gives an empty
// string, which matches only an exchange that accepts any type.
std::string request_type(const protocol::NorleRequest& request) {
  const json::Value tree = json::to_value(request);
  const json::Value* type = tree.as_object().find("type");
  return type != nullptr && type->kind() == json::Value::Kind::String
             ? std::string(type->as_string())
             : std::string();
}

Outgoing error_reply(std::string message) {
  return reply(refusal(protocol::ErrorCode::BadRequest, std::move(message)));
}

Outgoing watcher_error(std::string reason) {
  return outgoing::Watcher{WatcherResponse{wr::Error{std::move(reason)}}};
}

// Takes the core's lock through update, so the caller must not hold it.
void note_fault(TestServer::Core& core, std::string fault) {
  core.update([&](Recording& r) { r.faults.push_back(std::move(fault)); });
}

// The next exchange's answers when it expects `type`; a fault otherwise.
std::optional<std::vector<Outgoing>> scripted(TestServer::Core& core, const std::string& type) {
  auto& exchanges = core.options.script.exchanges;
  if (exchanges.empty()) return std::nullopt;
  Exchange& next = exchanges.front();
  // A mismatch leaves the exchange in place: if the front expects "a" and "b" arrives, "b" gets an
  // error and a later "a" still matches. Returning a list, not nullopt, keeps the blob model and
  // the fallback from answering.
  if (!next.request_type.empty() && next.request_type != type) {
    std::string fault = "expected a " + next.request_type + " request, got " + type;
    note_fault(core, fault);
    return std::vector<Outgoing>{error_reply("test server: " + fault)};
  }
  // `next` refers to the front element, so its answers are moved out before the pop.
  std::vector<Outgoing> answers = std::move(next.answers);
  exchanges.pop_front();
  return answers;
}

Answers answer_request(TestServer::Core& core, ReceivedRequest received) {
  Answers out{received.id, {}};
  const std::string type = request_type(received.request);
  // Recorded before any answer is chosen, so requests that get no reply show up too.
  core.update([&](Recording& r) { r.requests.push_back(received); });
  if (type == "subscribe") return out;
  if (type == "capabilities" && received.id == kAnnouncementId) {
    out.items.push_back(
        reply(NorleResponse{protocol::responses::Capabilities{core.options.features}}));
    return out;
  }
  if (auto answers = scripted(core, type)) {
    out.items = std::move(*answers);
    return out;
  }
  if (core.options.blobs) {
    if (auto answers = core.options.blobs->answer(received.request)) {
      out.items = std::move(*answers);
      return out;
    }
  }
  if (core.options.fallback) {
    if (auto answers = core.options.fallback(received)) {
      out.items = std::move(*answers);
      return out;
    }
  }
  note_fault(core, "no answer for a " + type + " request");
  out.items.push_back(error_reply("test server: no answer for a " + type + " request"));
  return out;
}

// The next scripted answers to a coordination request.
Answers answer_watcher_request(TestServer::Core& core) {
  // The id in these answers stays 0, as a coordination answer carries none.
  auto& queued = core.options.script.watcher_answers;
  if (queued.empty()) return Answers{0, {watcher_error("no coordination answer scripted")}};
  Answers out{0, std::move(queued.front())};
  queued.pop_front();
  return out;
}

}  // namespace

Answers answer_text(TestServer::Core& core, std::size_t connection, std::string_view text) {
  auto message = json::from_text<protocol::NorleClientMessage>(text);
  if (message.ok()) {
    auto& [id, request] = std::get<protocol::envelopes::Request>(message->v);
    return answer_request(core, ReceivedRequest{connection, id, std::move(request)});
  }
  if (json::from_text<protocol::WatcherRequest>(text).ok()) return answer_watcher_request(core);
  const std::string error = message.error().to_string();
  note_fault(core, "unreadable message: " + error);
  return Answers{0, {watcher_error(error)}};
}

std::vector<Answers> answer_blob_frame(TestServer::Core& core, std::string_view frame) {
  if (frame.size() < protocol::kBlobHeaderSize) {
    note_fault(core, "short blob frame");
    return {Answers{0, {watcher_error("short blob frame")}}};
  }
  // Skips the 4-byte tag. The size check above is what lets the reads below go without checks of
  // their own.
  base::ByteReader reader(frame.substr(4));
  const std::uint64_t id = *reader.read_u64();
  protocol::Hash blob;
  const std::string_view hash_bytes = *reader.read_raw(protocol::Hash::kSize);
  std::copy(hash_bytes.begin(), hash_bytes.end(), blob.bytes.begin());
  const std::uint32_t index = *reader.read_u32();
  if (auto answers = scripted(core, "blob_piece")) return {Answers{id, std::move(*answers)}};
  if (!core.options.blobs) {
    // Without a blob model the piece is acknowledged but its bytes are not kept.
    return {Answers{id, {reply(NorleResponse{protocol::responses::BlobPieceStored{blob, index}})}}};
  }
  std::vector<Answers> out;
  // One piece may release replies to other requests, so each answer keeps its own reply id.
  for (Addressed& answer :
       core.options.blobs->take_piece(id, blob, index, frame.substr(protocol::kBlobHeaderSize))) {
    out.push_back(Answers{answer.reply_id, {std::move(answer.message)}});
  }
  return out;
}

}  // namespace norle::test_server
