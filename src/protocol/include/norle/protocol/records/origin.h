// Where a change in a workstream's local history came from.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct Origin {
  // Stitched into the workstream itself.
  struct Stitch {
    friend bool operator==(const Stitch&, const Stitch&) = default;
  };
  // The stitch `stitch` promoted from the workstream `from`.
  struct Promoted {
    std::string from;
    Hash stitch;
    friend bool operator==(const Promoted&, const Promoted&) = default;
  };
  // Inherited from the workstream `from` at its changeset `changeset`.
  struct Inherited {
    std::string from;
    Hash changeset;
    friend bool operator==(const Inherited&, const Inherited&) = default;
  };
  // Reverts the changesets `of`.
  struct Revert {
    std::vector<Hash> of;
    friend bool operator==(const Revert&, const Revert&) = default;
  };
  std::variant<Stitch, Promoted, Inherited, Revert> v;

  friend bool operator==(const Origin&, const Origin&) = default;
};

// Tagged by "kind"; every field required.
template <std::same_as<Origin> O>
constexpr auto describe(json::Tag<O>) {
  using namespace json::schema;
  return tagged<O>(
      "Origin", "kind", unit_alt<typename O::Stitch>("stitch", "Stitch"),
      alt<typename O::Promoted>("promoted", "Promoted", req("from", &O::Promoted::from),
                                req("stitch", &O::Promoted::stitch)),
      alt<typename O::Inherited>("inherited", "Inherited", req("from", &O::Inherited::from),
                                 req("changeset", &O::Inherited::changeset)),
      alt<typename O::Revert>("revert", "Revert", req("of", &O::Revert::of)));
}
NORLE_JSON_DECLARE(Origin);

}  // namespace norle::protocol
