// Replies about stitches, promotions, workstream summaries and the status
// of a workstream with further requests answered alongside (see
// response_basic.h for how a reply is described).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/stitch.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct StatusItem;

namespace responses {

struct Stitch {
  StitchOutcome outcome;

  friend bool operator==(const Stitch&, const Stitch&) = default;
};

template <std::same_as<Stitch> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("stitch", "Stitch", req("outcome", &R::outcome));
}

// A workstream filled from another repository: the seeding stitch's
// outcome, the state taken, its file count and what was skipped, each with
// a reason.
struct Seeded {
  StitchOutcome outcome;
  std::string from_repo;
  Hash state;
  std::uint64_t files = 0;
  std::map<std::string, std::string, std::less<>> skipped;

  friend bool operator==(const Seeded&, const Seeded&) = default;
};

template <std::same_as<Seeded> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("seeded", "Seeded", req("outcome", &R::outcome), req("from_repo", &R::from_repo),
                req("state", &R::state), req("files", &R::files),
                def("skipped", &R::skipped).omit_if_empty());
}

struct StitchesSubmitted {
  std::string workstream;
  Hash head;
  std::vector<BatchOutcome> outcomes;  // in the order submitted

  friend bool operator==(const StitchesSubmitted&, const StitchesSubmitted&) = default;
};

template <std::same_as<StitchesSubmitted> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("stitches_submitted", "StitchesSubmitted", req("workstream", &R::workstream),
                req("head", &R::head), req("outcomes", &R::outcomes));
}

struct Promote {
  std::vector<PromotedStitch> promoted;
  std::vector<Hash> required;
  std::vector<ChangeRequestRecord> change_requests;

  friend bool operator==(const Promote&, const Promote&) = default;
};

template <std::same_as<Promote> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("promote", "Promote", req("promoted", &R::promoted), def("required", &R::required),
                def("change_requests", &R::change_requests));
}

struct Promotions {
  std::vector<PromotionRecord> items;

  friend bool operator==(const Promotions&, const Promotions&) = default;
};

template <std::same_as<Promotions> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("promotions", "Promotions", req("items", &R::items));
}

struct WorkstreamSummaries {
  std::vector<WorkstreamSummary> items;

  friend bool operator==(const WorkstreamSummaries&, const WorkstreamSummaries&) = default;
};

template <std::same_as<WorkstreamSummaries> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("workstream_summaries", "WorkstreamSummaries", req("items", &R::items));
}

// Each request answered, with its reply; a reply may itself be a
// WorkstreamStatus.
struct WorkstreamStatus {
  std::vector<StatusItem> items;

  friend bool operator==(const WorkstreamStatus&, const WorkstreamStatus&);
};

template <std::same_as<WorkstreamStatus> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("workstream_status", "WorkstreamStatus", req("items", &R::items));
}

}  // namespace responses
}  // namespace norle::protocol
