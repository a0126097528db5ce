// WatcherRequest: the watcher coordination protocol's requests, sent as
// text messages on the Norle server's WebSocket beside the envelopes.
//
// Externally tagged with the PascalCase names: a request with fields is
// {"<Name>":{<fields>}} with its fields in the order below, one without is
// the bare string "<Name>". Only the handshake is ever sent; it opens every
// connection: {"Handshake":{"client_version":"<base::kVersion>","token":"tok1"}}.
// Written compact (json::to_compact); writing cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"

namespace norle::protocol {

namespace watcher_requests {

// The token is the one optional field here that keeps its key when absent, because its schema
// entry has no omit rule: version "1" without a token gives
// {"Handshake":{"client_version":"1","token":null}}, whereas an absent lease_secs drops its key.
struct Handshake {
  std::string client_version;
  std::optional<std::string> token;  // written as null when absent
  friend bool operator==(const Handshake&, const Handshake&) = default;
};
// The user goes out under the key "user_id" here, while the other requests that name one use
// "user". An empty file list is still written, as "files":[].
struct RequestCoordination {
  std::string workstream;
  std::string user_id;
  std::vector<std::string> files;
  friend bool operator==(const RequestCoordination&, const RequestCoordination&) = default;
};
struct ClaimFeature {
  std::string feature;
  std::string user;
  std::vector<std::string> globs;
  // Absent and 0 are different requests: only an absent value drops the key, and a present 0 is
  // written as 0.
  std::optional<std::uint64_t> lease_secs;
  bool ephemeral = false;
  friend bool operator==(const ClaimFeature&, const ClaimFeature&) = default;
};
// Both fields are strings and stand in the opposite order to StartTask's, so positional
// initialisation with the two swapped still compiles; name the fields when filling either one.
struct PredictImpact {
  std::string user;
  std::string intent;
  friend bool operator==(const PredictImpact&, const PredictImpact&) = default;
};
struct QueryStatus {
  std::string file_path;
  friend bool operator==(const QueryStatus&, const QueryStatus&) = default;
};
// A depth left at its default is sent as "depth":0 rather than dropped.
struct QueryImpactRadius {
  std::string symbol;
  std::uint64_t depth = 0;
  friend bool operator==(const QueryImpactRadius&, const QueryImpactRadius&) = default;
};
// Line and character share one type, so swapping them goes unnoticed by the compiler. Zero
// positions are written like any other.
struct UpdateCursor {
  std::string file_path;
  std::uint64_t line = 0;
  std::uint64_t character = 0;
  std::string user;
  friend bool operator==(const UpdateCursor&, const UpdateCursor&) = default;
};
struct SubscribeHeatmap {
  friend bool operator==(const SubscribeHeatmap&, const SubscribeHeatmap&) = default;
};
// The path's key is "file" here, not the "file_path" of QueryStatus and UpdateCursor.
struct ReleaseClaim {
  std::string file;
  std::string user;
  friend bool operator==(const ReleaseClaim&, const ReleaseClaim&) = default;
};
struct StartTask {
  std::string intent;
  std::string user;
  friend bool operator==(const StartTask&, const StartTask&) = default;
};
// Has no fields, so it is written as the bare string "Stop" and not as an object.
struct Stop {
  friend bool operator==(const Stop&, const Stop&) = default;
};
// Stays an object even when its only field is absent, since it is described as a request with
// fields; a bare "RenewLease" is never written.
struct RenewLease {
  std::optional<std::uint64_t> lease_secs;
  friend bool operator==(const RenewLease&, const RenewLease&) = default;
};
struct ReleaseAllClaims {
  friend bool operator==(const ReleaseAllClaims&, const ReleaseAllClaims&) = default;
};

}  // namespace watcher_requests

struct WatcherRequest {
  // A default-constructed request holds the first alternative, a Handshake with an empty version
  // and no token, so moving another type to the front changes what an unset request means.
  std::variant<watcher_requests::Handshake, watcher_requests::RequestCoordination,
               watcher_requests::ClaimFeature, watcher_requests::PredictImpact,
               watcher_requests::QueryStatus, watcher_requests::QueryImpactRadius,
               watcher_requests::UpdateCursor, watcher_requests::SubscribeHeatmap,
               watcher_requests::ReleaseClaim, watcher_requests::StartTask, watcher_requests::Stop,
               watcher_requests::RenewLease, watcher_requests::ReleaseAllClaims>
      v;

  // The held alternative is compared before its fields, so Stop and SubscribeHeatmap differ
  // although both are empty.
  friend bool operator==(const WatcherRequest&, const WatcherRequest&) = default;
};

// "lease_secs" left out when absent and "ephemeral" when false
// ({"RenewLease":{}}); every other field always written.
constexpr auto describe(json::Tag<WatcherRequest>) {
  using namespace json::schema;
  using namespace watcher_requests;
  // The quoted keys, not the C++ member names, fix the wire text: renaming a member leaves the
  // messages alone, while editing a literal or reordering the entries changes them. A new request
  // needs an entry here as well as its place in the variant.
  return external<WatcherRequest>(
      "WatcherRequest",
      alt<Handshake>("Handshake", "Handshake", req("client_version", &Handshake::client_version),
                     def("token", &Handshake::token)),
      alt<RequestCoordination>("RequestCoordination", "RequestCoordination",
                               req("workstream", &RequestCoordination::workstream),
                               req("user_id", &RequestCoordination::user_id),
                               req("files", &RequestCoordination::files)),
      alt<ClaimFeature>("ClaimFeature", "ClaimFeature", req("feature", &ClaimFeature::feature),
                        req("user", &ClaimFeature::user), req("globs", &ClaimFeature::globs),
                        def("lease_secs", &ClaimFeature::lease_secs).omit_if_none(),
                        def("ephemeral", &ClaimFeature::ephemeral).omit_if_false()),
      alt<PredictImpact>("PredictImpact", "PredictImpact", req("user", &PredictImpact::user),
                         req("intent", &PredictImpact::intent)),
      alt<QueryStatus>("QueryStatus", "QueryStatus", req("file_path", &QueryStatus::file_path)),
      alt<QueryImpactRadius>("QueryImpactRadius", "QueryImpactRadius",
                             req("symbol", &QueryImpactRadius::symbol),
                             req("depth", &QueryImpactRadius::depth)),
      alt<UpdateCursor>("UpdateCursor", "UpdateCursor", req("file_path", &UpdateCursor::file_path),
                        req("line", &UpdateCursor::line),
                        req("character", &UpdateCursor::character),
                        req("user", &UpdateCursor::user)),
      unit_alt<SubscribeHeatmap>("SubscribeHeatmap", "SubscribeHeatmap"),
      alt<ReleaseClaim>("ReleaseClaim", "ReleaseClaim", req("file", &ReleaseClaim::file),
                        req("user", &ReleaseClaim::user)),
      alt<StartTask>("StartTask", "StartTask", req("intent", &StartTask::intent),
                     req("user", &StartTask::user)),
      unit_alt<Stop>("Stop", "Stop"),
      alt<RenewLease>("RenewLease", "RenewLease",
                      def("lease_secs", &RenewLease::lease_secs).omit_if_none()),
      unit_alt<ReleaseAllClaims>("ReleaseAllClaims", "ReleaseAllClaims"));
}
NORLE_JSON_DECLARE(WatcherRequest);

// The handshake that opens a connection: this client's version and the
// user's access token.
WatcherRequest handshake_request(std::string token);

}  // namespace norle::protocol
