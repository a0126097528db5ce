// A stitch submitted to a workstream of the local store: one file in the
// workstream's "stitches" folder.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/stitch_lane_status.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct StitchRecord {
  // The stitch's changeset; also its file name.
  Hash changeset;
  std::string workstream;
  std::string submitted_by;
  // The sort key of listings.
  base::Timestamp submitted_at;
  StitchLaneStatus status;
  // The integration group it belongs to.
  std::optional<base::Uuid> group;
  // The source workstream and changeset of a promoted stitch.
  std::optional<std::pair<std::string, Hash>> promoted_from;

  friend bool operator==(const StitchRecord&, const StitchRecord&) = default;
};

// Every key written, group and promoted_from as null when absent; the first
// five required, the last two absent when missing or null (also where the
// array form ends early).
template <std::same_as<StitchRecord> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("StitchRecord", req("changeset", &S::changeset),
                   req("workstream", &S::workstream), req("submitted_by", &S::submitted_by),
                   req("submitted_at", &S::submitted_at), req("status", &S::status),
                   def("group", &S::group), def("promoted_from", &S::promoted_from));
}
NORLE_JSON_DECLARE(StitchRecord);

}  // namespace norle::protocol
