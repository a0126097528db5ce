// WatcherResponse: the Norle server's replies in the watcher coordination
// protocol, and the records they carry.
//
// Externally tagged with PascalCase names: "Ok" (or {"Ok":null}),
// {"Error":"<reason>"}, {"Prediction":{...}}, {"LeaseRenewed":{...}} and
// so on; a variant with fields also takes the array of its fields. Read
// from one whole text message (json::from_text<WatcherResponse>); only
// whitespace may follow. The connection reads a message this way only when
// it is not a server envelope. Counts, lines and characters read as sizes
// ("usize" in their errors).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"

namespace norle::protocol {

// What the asker of a refused coordination should do.
enum class CoordinationSuggestion : std::uint8_t { Wait, SubmitProposal };

// The constraint admits just CoordinationSuggestion itself, so this overload cannot be chosen for
// another type's tag. The table below is written out by hand, so a new enumerator needs its own
// row there.
template <std::same_as<CoordinationSuggestion> S>
constexpr auto describe(json::Tag<S>) {
  return json::schema::unit_enum<S>("CoordinationSuggestion",
                                    {
                                        {S::Wait, "Wait", "Wait"},
                                        {S::SubmitProposal, "SubmitProposal", "SubmitProposal"},
                                    });
}
// Declares the engines for use by including code; a matching NORLE_JSON_DEFINE compiles them once.
NORLE_JSON_DECLARE(CoordinationSuggestion);

namespace watcher_responses {

struct Granted {
  std::vector<std::string> files;
  // Vectors compare element by element, so the same files in another order make two unequal
  // grants.
  friend bool operator==(const Granted&, const Granted&) = default;
};
struct Conflict {
  std::string file;
  std::string current_coordinator;
  // The default serves values built in code. Reading requires the key, so a message that lacks it
  // is refused and not taken as Wait.
  CoordinationSuggestion suggestion = CoordinationSuggestion::Wait;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};

}  // namespace watcher_responses

// A default-constructed response holds the first alternative and so equals a grant of no files.
// Assign v explicitly to report a conflict, and keep this in mind when reordering the
// alternatives.
struct CoordinationResponse {
  std::variant<watcher_responses::Granted, watcher_responses::Conflict> v;

  friend bool operator==(const CoordinationResponse&, const CoordinationResponse&) = default;
};

constexpr auto describe(json::Tag<CoordinationResponse>) {
  using namespace json::schema;
  using namespace watcher_responses;
  // The order of the req calls is also the order of the array form:
  // {"Conflict":["a.rs","s1","Wait"]} fills file, current_coordinator and suggestion in turn.
  // Swapping two of them changes what such an array means, while objects still match by key.
  return external<CoordinationResponse>(
      "CoordinationResponse", alt<Granted>("Granted", "Granted", req("files", &Granted::files)),
      alt<Conflict>("Conflict", "Conflict", req("file", &Conflict::file),
                    req("current_coordinator", &Conflict::current_coordinator),
                    req("suggestion", &Conflict::suggestion)));
}
NORLE_JSON_DECLARE(CoordinationResponse);

// The files a planned change is predicted to touch, and the conflicts
// foreseen.
struct PredictionResult {
  std::vector<std::string> predicted_files;
  std::vector<std::string> conflicts;

  friend bool operator==(const PredictionResult&, const PredictionResult&) = default;
};

template <std::same_as<PredictionResult> P>
constexpr auto describe(json::Tag<P>) {
  using namespace json::schema;
  // Both lists are required, so a prediction without conflicts still has to carry "conflicts":[].
  return record<P>("PredictionResult", req("predicted_files", &P::predicted_files),
                   req("conflicts", &P::conflicts));
}
NORLE_JSON_DECLARE(PredictionResult);

// Where one user's cursor stands.
struct CursorInfo {
  std::string user;
  std::string file_path;
  std::uint64_t line = 0;
  std::uint64_t character = 0;

  friend bool operator==(const CursorInfo&, const CursorInfo&) = default;
};

template <std::same_as<CursorInfo> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  // AsSize affects how the two numbers are coded and named in errors; the members themselves stay
  // std::uint64_t.
  return record<C>("CursorInfo", req("user", &C::user), req("file_path", &C::file_path),
                   req<json::AsSize>("line", &C::line),
                   req<json::AsSize>("character", &C::character));
}
NORLE_JSON_DECLARE(CursorInfo);

struct HeatmapData {
  // Reading {"a.rs":1,"a.rs":3} leaves a.rs at 3. The map is sorted by key, so walking it does not
  // show the order in which entries arrived.
  std::map<std::string, std::uint64_t> active_files;  // a later repeat of a key wins
  std::vector<std::string> claims;
  std::vector<CursorInfo> cursors;

  friend bool operator==(const HeatmapData&, const HeatmapData&) = default;
};

template <std::same_as<HeatmapData> H>
constexpr auto describe(json::Tag<H>) {
  using namespace json::schema;
  // The codec type mirrors the shape of the member: keys are plain strings and AsSize applies to
  // the mapped counts alone.
  return record<H>("HeatmapData",
                   req<std::map<std::string, json::AsSize>>("active_files", &H::active_files),
                   req("claims", &H::claims), req("cursors", &H::cursors));
}
NORLE_JSON_DECLARE(HeatmapData);

namespace watcher_responses {

// Carries no data, so two Ok values are equal. As the first alternative of WatcherResponse it is
// also what a default-constructed response holds.
struct Ok {
  friend bool operator==(const Ok&, const Ok&) = default;
};
// The reason follows the tag directly, as in {"Error":"busy"}; the member name does not appear in
// the message.
struct Error {
  std::string reason;
  friend bool operator==(const Error&, const Error&) = default;
};
// Wraps a value that has a tag of its own, so two tags nest:
// {"CoordinationResult":{"Granted":{"files":["a.rs"]}}}.
struct CoordinationResult {
  CoordinationResponse response;
  friend bool operator==(const CoordinationResult&, const CoordinationResult&) = default;
};
struct ClaimAccepted {
  std::string feature;
  std::vector<std::string> locked_files;
  // An empty optional means that no lease was given, which differs from a lease of 0 seconds. The
  // array form ["login",["a.rs"]] leaves it empty.
  std::optional<std::uint64_t> lease_secs;
  friend bool operator==(const ClaimAccepted&, const ClaimAccepted&) = default;
};
struct TaskStarted {
  std::string feature;
  std::vector<std::string> files;
  std::optional<std::uint64_t> lease_secs;
  friend bool operator==(const TaskStarted&, const TaskStarted&) = default;
};
// Nothing in the type or its description ties the owners to the files by position, so compare the
// sizes before pairing them.
struct TaskConflict {
  std::vector<std::string> files;
  std::vector<std::string> owners;
  friend bool operator==(const TaskConflict&, const TaskConflict&) = default;
};
// The wrapper gives the variant an alternative of its own, while the message shows the fields of
// PredictionResult right under the "Prediction" tag.
struct Prediction {
  PredictionResult result;
  friend bool operator==(const Prediction&, const Prediction&) = default;
};
struct StatusResult {
  // Described with opt and not def, which makes the two forms differ: {"StatusResult":{}} reads as
  // no coordinator, but {"StatusResult":[]} is an error.
  std::optional<std::string> coordinator;
  friend bool operator==(const StatusResult&, const StatusResult&) = default;
};
struct ImpactRadiusResult {
  std::vector<std::string> files;
  friend bool operator==(const ImpactRadiusResult&, const ImpactRadiusResult&) = default;
};
struct HeatmapSnapshot {
  HeatmapData data;
  friend bool operator==(const HeatmapSnapshot&, const HeatmapSnapshot&) = default;
};
// Has the same shape as Error, a single text after the tag; the tag alone tells the two apart.
struct Notification {
  std::string text;
  friend bool operator==(const Notification&, const Notification&) = default;
};
struct LeaseRenewed {
  std::uint64_t renewed = 0;  // claims renewed
  // Required here, unlike the optional leases of ClaimAccepted and TaskStarted, and read as a
  // plain integer without AsSize.
  std::uint64_t lease_secs = 0;
  friend bool operator==(const LeaseRenewed&, const LeaseRenewed&) = default;
};
// A variant with a named field and not a bare value, so the count sits under its key:
// {"Released":{"count":2}}.
struct Released {
  std::uint64_t count = 0;  // claims released
  friend bool operator==(const Released&, const Released&) = default;
};

}  // namespace watcher_responses

// Holds exactly one reply. A new kind of reply needs both an alternative here and an entry in
// describe below, which lists them in the same order.
struct WatcherResponse {
  std::variant<watcher_responses::Ok, watcher_responses::Error,
               watcher_responses::CoordinationResult, watcher_responses::ClaimAccepted,
               watcher_responses::TaskStarted, watcher_responses::TaskConflict,
               watcher_responses::Prediction, watcher_responses::StatusResult,
               watcher_responses::ImpactRadiusResult, watcher_responses::HeatmapSnapshot,
               watcher_responses::Notification, watcher_responses::LeaseRenewed,
               watcher_responses::Released>
      v;

  // Replies of different kinds are unequal even if their payloads look alike; replies of the same
  // kind compare by payload.
  friend bool operator==(const WatcherResponse&, const WatcherResponse&) = default;
};

// The leases of ClaimAccepted and TaskStarted may be missing, also at the
// end of the array form; the coordinator of StatusResult may be missing
// from the object but not from the array.
constexpr auto describe(json::Tag<WatcherResponse>) {
  using namespace json::schema;
  using namespace watcher_responses;
  // The newtype_alt entries put the member's value directly after the tag, while the alt entries
  // name their fields. Changing one kind into the other changes the message format, even with the
  // struct left as it is.
  return external<WatcherResponse>(
      "WatcherResponse", unit_alt<Ok>("Ok", "Ok"),
      newtype_alt<Error, &Error::reason>("Error", "Error"),
      newtype_alt<CoordinationResult, &CoordinationResult::response>("CoordinationResult",
                                                                     "CoordinationResult"),
      alt<ClaimAccepted>("ClaimAccepted", "ClaimAccepted", req("feature", &ClaimAccepted::feature),
                         req("locked_files", &ClaimAccepted::locked_files),
                         def("lease_secs", &ClaimAccepted::lease_secs)),
      alt<TaskStarted>("TaskStarted", "TaskStarted", req("feature", &TaskStarted::feature),
                       req("files", &TaskStarted::files),
                       def("lease_secs", &TaskStarted::lease_secs)),
      alt<TaskConflict>("TaskConflict", "TaskConflict", req("files", &TaskConflict::files),
                        req("owners", &TaskConflict::owners)),
      newtype_alt<Prediction, &Prediction::result>("Prediction", "Prediction"),
      alt<StatusResult>("StatusResult", "StatusResult",
                        opt("coordinator", &StatusResult::coordinator)),
      alt<ImpactRadiusResult>("ImpactRadiusResult", "ImpactRadiusResult",
                              req("files", &ImpactRadiusResult::files)),
      newtype_alt<HeatmapSnapshot, &HeatmapSnapshot::data>("HeatmapSnapshot", "HeatmapSnapshot"),
      newtype_alt<Notification, &Notification::text>("Notification", "Notification"),
      alt<LeaseRenewed>("LeaseRenewed", "LeaseRenewed",
                        req<json::AsSize>("renewed", &LeaseRenewed::renewed),
                        req("lease_secs", &LeaseRenewed::lease_secs)),
      alt<Released>("Released", "Released", req<json::AsSize>("count", &Released::count)));
}
NORLE_JSON_DECLARE(WatcherResponse);

}  // namespace norle::protocol
