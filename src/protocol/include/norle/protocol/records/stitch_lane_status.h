// Where a stitch of the local store stands in its workstream's lane.
#pragma once

#include <string>
#include <variant>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// Keeps one of three states in a variant and describes each as a JSON object whose "state" key
// picks the alternative, so a waiting stitch is written with "state" as "waiting" and its "reason"
// beside it. StitchRecord carries one as its required status.
struct StitchLaneStatus {
  struct Waiting {
    std::string reason;
    friend bool operator==(const Waiting&, const Waiting&) = default;
  };
  // Norled as `changeset`.
  struct Norled {
    Hash changeset;
    friend bool operator==(const Norled&, const Norled&) = default;
  };
  struct Withdrawn {
    friend bool operator==(const Withdrawn&, const Withdrawn&) = default;
  };
  // Waiting stands first, so a default-constructed status is Waiting with an empty reason.
  std::variant<Waiting, Norled, Withdrawn> v;

  friend bool operator==(const StitchLaneStatus&, const StitchLaneStatus&) = default;
};

// Tagged by "state"; every field required.
template <std::same_as<StitchLaneStatus> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  // Withdrawn has no fields, hence unit_alt: its object holds the "state" key alone.
  return tagged<S>(
      "StitchLaneStatus", "state",
      alt<typename S::Waiting>("waiting", "Waiting", req("reason", &S::Waiting::reason)),
      alt<typename S::Norled>("norled", "Norled", req("changeset", &S::Norled::changeset)),
      unit_alt<typename S::Withdrawn>("withdrawn", "Withdrawn"));
}
NORLE_JSON_DECLARE(StitchLaneStatus);

}  // namespace norle::protocol
