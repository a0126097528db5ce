// The state and the origin of a change request, and the side chosen to
// resolve one.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "norle/base/uuid.h"
#include "norle/json/describe.h"
#include "norle/protocol/hash.h"
#include "norle/protocol/hash_json.h"

namespace norle::protocol {

// The side a resolution keeps: this side, the other side, or an edited
// text. JSON: "this_side", "other_side", {"edited": "<text>"}.
struct ResolutionChoice {
  struct ThisSide {
    friend bool operator==(const ThisSide&, const ThisSide&) = default;
  };
  struct OtherSide {
    friend bool operator==(const OtherSide&, const OtherSide&) = default;
  };
  struct Edited {
    std::string text;
    friend bool operator==(const Edited&, const Edited&) = default;
  };
  // The first alternative is what a default-constructed choice holds, so moving ThisSide from the
  // front would change that default. Equality compares the alternative first and then its content:
  // two Edited values are equal when their texts are.
  std::variant<ThisSide, OtherSide, Edited> v;

  friend bool operator==(const ResolutionChoice&, const ResolutionChoice&) = default;
};

// Found by argument-dependent lookup through the type inside the Tag, so it has to stay in the
// namespace of ResolutionChoice.
constexpr auto describe(json::Tag<ResolutionChoice>) {
  using R = ResolutionChoice;
  using namespace json::d;
  // Edited is described by its one member, so the text itself is the value of "edited", with no
  // inner object and no "text" key.
  return external<R>("ResolutionChoice",
      unit_alt<R::ThisSide>("this_side", "ThisSide"),
      unit_alt<R::OtherSide>("other_side", "OtherSide"),
      newtype_alt<R::Edited, &R::Edited::text>("edited", "Edited"));
}

// Tagged by "state": {"state": "open"}, {"state": "resolved", "choice": ...}.
struct ChangeRequestState {
  struct Open {
    friend bool operator==(const Open&, const Open&) = default;
  };
  struct Resolved {
    ResolutionChoice choice;
    friend bool operator==(const Resolved&, const Resolved&) = default;
  };
  // Open comes first, so a new state is open until it is set. The choice lives inside Resolved,
  // which rules out an open request with a choice.
  std::variant<Open, Resolved> v;

  friend bool operator==(const ChangeRequestState&, const ChangeRequestState&) = default;
};

constexpr auto describe(json::Tag<ChangeRequestState>) {
  using S = ChangeRequestState;
  using namespace json::d;
  // The choice nests in its own form: resolving with the text x gives
  // {"state":"resolved","choice":{"edited":"x"}}. "resolved" without a "choice" is not valid
  // input.
  return tagged<S>("ChangeRequestState", "state",
      unit_alt<S::Open>("open", "Open"),
      alt<S::Resolved>("resolved", "Resolved", req("choice", &S::Resolved::choice)));
}

// What opened a change request, tagged by "kind". Any tag this version
// does not know reads as Unknown, which is written "unknown".
struct ChangeRequestOrigin {
  struct Inherit {
    std::string parent;
    // May be none, unlike the changeset of Promotion and of Revert, so code that handles all
    // origins must test it here.
    std::optional<Hash> changeset;
    friend bool operator==(const Inherit&, const Inherit&) = default;
  };
  struct Promotion {
    std::string source;
    Hash changeset;
    friend bool operator==(const Promotion&, const Promotion&) = default;
  };
  struct Revert {
    Hash changeset;
    friend bool operator==(const Revert&, const Revert&) = default;
  };
  struct ResolutionPoint {
    base::Uuid point;
    base::Uuid suggestion;
    friend bool operator==(const ResolutionPoint&, const ResolutionPoint&) = default;
  };
  // Has no field for the tag or the content it stood for. Reading {"kind":"x","a":1} and writing
  // it again gives {"kind":"unknown"}.
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<Inherit, Promotion, Revert, ResolutionPoint, Unknown> v;

  friend bool operator==(const ChangeRequestOrigin&, const ChangeRequestOrigin&) = default;
};

constexpr auto describe(json::Tag<ChangeRequestOrigin>) {
  using O = ChangeRequestOrigin;
  using namespace json::d;
  // A new kind needs an entry here as well as a place in the variant, or its tag falls to the
  // catch-all and reads as Unknown.
  return tagged<O>("ChangeRequestOrigin", "kind",
      alt<O::Inherit>("inherit", "Inherit",
          req("parent", &O::Inherit::parent),
          def("changeset", &O::Inherit::changeset)),
      alt<O::Promotion>("promotion", "Promotion",
          req("source", &O::Promotion::source),
          req("changeset", &O::Promotion::changeset)),
      alt<O::Revert>("revert", "Revert", req("changeset", &O::Revert::changeset)),
      alt<O::ResolutionPoint>("resolution_point", "ResolutionPoint",
          req("point", &O::ResolutionPoint::point),
          req("suggestion", &O::ResolutionPoint::suggestion)),
      unit_alt<O::Unknown>("unknown", "Unknown"))
      .catch_all<O::Unknown>();
}

}  // namespace norle::protocol
