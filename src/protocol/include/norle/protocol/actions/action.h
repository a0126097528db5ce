// Action: one action of the Norle server's history log, internally tagged by
// "type" ({"type":"workstream_restored","workstream":"w"}).
//
// The alternatives are declared in the action_*.h headers, one family a
// header; their order here is the protocol's: a variant's index is its
// position (claim 0 ... content_purge_cancelled 34), which a buffered action
// may give as its tag in place of the name. A tag this system does not know,
// or a position of 35 or more, reads as `actions::Unknown`, written back as
// {"type":"unknown"}. Actions are read only from buffered values (the
// entries of a log reply) and written only inside a log record.
#pragma once

#include <variant>

#include "norle/base/variant_record.h"
#include "norle/json/describe.h"
#include "norle/protocol/actions/action_purges.h"
#include "norle/protocol/actions/action_reviews.h"
#include "norle/protocol/actions/action_stitches.h"
#include "norle/protocol/actions/action_suggestions.h"
#include "norle/protocol/actions/action_workstreams.h"

namespace norle::protocol {

namespace actions {

// Any action of a kind this system does not know.
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};

constexpr auto describe_action(json::Tag<Unknown>) {
  return json::schema::unit_alt<Unknown>("unknown", "Unknown");
}

}  // namespace actions

struct Action {
  std::variant<
      actions::Claim, actions::Release, actions::LeaseExpired, actions::Norled, actions::Rejected,
      actions::StitchSubmitted, actions::SuggestionCreated, actions::SuggestionAccepted,
      actions::SuggestionRejected, actions::SuggestionStale, actions::ChangeRequestOpened,
      actions::ResolutionPointOpened, actions::ResolutionPointResolved,
      actions::ResolutionPointClosed, actions::ChangeRequestResolved, actions::WorkstreamCreated,
      actions::WorkstreamSettingsChanged, actions::Promoted, actions::Integrated, actions::Reverted,
      actions::Undo, actions::WorkstreamArchived, actions::WorkstreamRestored, actions::TagCreated,
      actions::TagDeleted, actions::WorkstreamProtectionChanged, actions::AttestationAdded,
      actions::AttestationKeyAdded, actions::AttestationKeyRevoked, actions::BlobPurgeRequested,
      actions::BlobPurged, actions::BlobPurgeCancelled, actions::ContentPurgeRequested,
      actions::ContentPurged, actions::ContentPurgeCancelled, actions::Unknown>
      v;

  NORLE_VARIANT_RECORD(Action);
};

template <std::same_as<Action> E>
constexpr auto describe(json::Tag<E>) {
  return json::schema::tagged_each<E>("Action", "type",
                                      [](auto tag) { return actions::describe_action(tag); })
      .template catch_all<actions::Unknown>();
}
NORLE_JSON_DECLARE(Action);

}  // namespace norle::protocol
