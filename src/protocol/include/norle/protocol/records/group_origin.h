// Where an integration group of the local store came from.
#pragma once

#include <string>
#include <variant>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct GroupOrigin {
  // Taken over from the workstream `from` at one of its changesets.
  struct Inherit {
    std::string from;
    Hash changeset;
    friend bool operator==(const Inherit&, const Inherit&) = default;
  };
  // A stitch promoted from the workstream `from`.
  struct Promote {
    std::string from;
    Hash stitch;
    friend bool operator==(const Promote&, const Promote&) = default;
  };
  struct Revert {
    Hash changeset;
    friend bool operator==(const Revert&, const Revert&) = default;
  };
  struct Integrate {
    std::string from;
    friend bool operator==(const Integrate&, const Integrate&) = default;
  };
  struct Draft {
    friend bool operator==(const Draft&, const Draft&) = default;
  };
  struct ResolutionPoint {
    base::Uuid point;
    friend bool operator==(const ResolutionPoint&, const ResolutionPoint&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<Inherit, Promote, Revert, Integrate, Draft, ResolutionPoint, Unknown> v;

  // The text notices name the origin by: "inherited from '<from>'
  // (<short hash>)", "promotion of stitch <short hash> from '<from>'",
  // "revert of <short hash>", "integrating '<from>'", "carrying your draft
  // forward", "resolution point <short uuid>", "a change the server
  // opened". Names are put in as they are, without escaping.
  std::string describe() const;

  friend bool operator==(const GroupOrigin&, const GroupOrigin&) = default;
};

// Tagged by "kind": {"kind": "inherit", "from": ..., "changeset": ...}.
// "unknown" is a tag of its own; other tags are refused.
template <std::same_as<GroupOrigin> G>
constexpr auto describe(json::Tag<G>) {
  using namespace json::schema;
  return tagged<G>(
      "GroupOrigin", "kind",
      alt<typename G::Inherit>("inherit", "Inherit", req("from", &G::Inherit::from),
                               req("changeset", &G::Inherit::changeset)),
      alt<typename G::Promote>("promote", "Promote", req("from", &G::Promote::from),
                               req("stitch", &G::Promote::stitch)),
      alt<typename G::Revert>("revert", "Revert", req("changeset", &G::Revert::changeset)),
      alt<typename G::Integrate>("integrate", "Integrate", req("from", &G::Integrate::from)),
      unit_alt<typename G::Draft>("draft", "Draft"),
      alt<typename G::ResolutionPoint>("resolution_point", "ResolutionPoint",
                                       req("point", &G::ResolutionPoint::point)),
      unit_alt<typename G::Unknown>("unknown", "Unknown"));
}
NORLE_JSON_DECLARE(GroupOrigin);

}  // namespace norle::protocol
