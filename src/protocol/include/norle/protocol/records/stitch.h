// Stitches: what became of a submitted stitch, and the records that carry
// stitches and their outcomes in batches and promotions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/messages.h"
#include "norle/protocol/records/rejection.h"
#include "norle/protocol/records/suggestion.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// A stitch norled into the workstream. It stands outside StitchOutcome:
// the first alternative of a variant must be complete, member defaults
// included, before the variant is declared.
struct StitchNorled {
  Hash head;  // the workstream's head after the stitch
  Hash changeset;
  // Carried onto a newer head first.
  bool carried_forward = false;
  // The same change had been norled already.
  bool duplicate = false;
  std::vector<SuggestionRecord> suggestions;
  std::vector<ChangeRequestRecord> change_requests;
  std::vector<DependencyNotice> notices;
  friend bool operator==(const StitchNorled&, const StitchNorled&) = default;
};

// Tagged by "outcome": norled into the workstream, turned into suggestions
// for the owners of the symbols it touches, or rejected.
struct StitchOutcome {
  using Norled = StitchNorled;
  struct Suggested {
    Hash head;
    std::vector<SuggestionRecord> suggestions;
    friend bool operator==(const Suggested&, const Suggested&) = default;
  };
  struct Rejected {
    std::string reason;
    std::vector<SymbolId> symbols;
    std::optional<RejectDetail> detail;
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  std::variant<Norled, Suggested, Rejected> v;

  friend bool operator==(const StitchOutcome&, const StitchOutcome&) = default;
};

// Every field written. Norled needs head and changeset, Suggested head and
// suggestions, Rejected its reason. Rejected's detail stands flattened
// beside reason and symbols: read from the keys the outcome leaves, absent
// (never an error) when they do not form one; so Rejected has no array
// form.
template <std::same_as<StitchOutcome> O>
constexpr auto describe(json::Tag<O>) {
  using namespace json::schema;
  return tagged<O>(
      "StitchOutcome", "outcome",
      alt<typename O::Norled>(
          "norled", "Norled", req("head", &O::Norled::head),
          req("changeset", &O::Norled::changeset),
          def("carried_forward", &O::Norled::carried_forward),
          def("duplicate", &O::Norled::duplicate), def("suggestions", &O::Norled::suggestions),
          def("change_requests", &O::Norled::change_requests), def("notices", &O::Norled::notices)),
      alt<typename O::Suggested>("suggested", "Suggested", req("head", &O::Suggested::head),
                                 req("suggestions", &O::Suggested::suggestions)),
      alt<typename O::Rejected>("rejected", "Rejected", req("reason", &O::Rejected::reason),
                                def("symbols", &O::Rejected::symbols),
                                flatten_optional("detail", &O::Rejected::detail)));
}
NORLE_JSON_DECLARE(StitchOutcome);

// One stitch of a batch.
struct BatchStitch {
  Changeset changeset;
  // Blob contents sent with the stitch, by hash.
  std::map<Hash, std::string> blobs;
  // The stitch may revert newer work.
  bool allow_revert = false;

  friend bool operator==(const BatchStitch&, const BatchStitch&) = default;
};

// "changeset" required; blobs left out when empty, allow_revert when
// false.
template <std::same_as<BatchStitch> B>
constexpr auto describe(json::Tag<B>) {
  using namespace json::schema;
  return record<B>("BatchStitch", req("changeset", &B::changeset),
                   def("blobs", &B::blobs).omit_if_empty(),
                   def("allow_revert", &B::allow_revert).omit_if_false());
}
NORLE_JSON_DECLARE(BatchStitch);

// The outcome of one stitch of a batch.
struct BatchOutcome {
  Hash submitted;  // the changeset as submitted
  StitchOutcome outcome;

  friend bool operator==(const BatchOutcome&, const BatchOutcome&) = default;
};

template <std::same_as<BatchOutcome> B>
constexpr auto describe(json::Tag<B>) {
  using namespace json::schema;
  return record<B>("BatchOutcome", req("submitted", &B::submitted), req("outcome", &B::outcome));
}
NORLE_JSON_DECLARE(BatchOutcome);

// The outcome of one promoted stitch.
struct PromotedStitch {
  Hash source_changeset;
  StitchOutcome outcome;

  friend bool operator==(const PromotedStitch&, const PromotedStitch&) = default;
};

template <std::same_as<PromotedStitch> P>
constexpr auto describe(json::Tag<P>) {
  using namespace json::schema;
  return record<P>("PromotedStitch", req("source_changeset", &P::source_changeset),
                   req("outcome", &P::outcome));
}
NORLE_JSON_DECLARE(PromotedStitch);

}  // namespace norle::protocol
