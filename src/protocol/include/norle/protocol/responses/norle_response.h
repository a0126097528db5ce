// NorleResponse: every reply of the Norle server, one alternative per kind
// of reply, internally tagged by "type" with the reply's tag
// ({"type":"head","workstream":"main","head":"…","seq":3}).
//
// The alternatives are declared in the response_*.h headers, one family a
// header; their order here is the protocol's: a variant's index is its
// position (ok 0 ... messages_read 54), which a nested reply may give as
// its tag in place of the name. Replies are read from the server's
// envelopes and from the items of a workstream_status reply; they are
// written only to be quoted, compact. Two replies are equal when they are
// the same variant with equal fields.
#pragma once

#include <string>
#include <variant>

#include "norle/base/variant_record.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/json/diag.h"
#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/responses/response_basic.h"
#include "norle/protocol/responses/response_claims.h"
#include "norle/protocol/responses/response_history.h"
#include "norle/protocol/responses/response_messages.h"
#include "norle/protocol/responses/response_objects.h"
#include "norle/protocol/responses/response_reviews.h"
#include "norle/protocol/responses/response_stitches.h"
#include "norle/protocol/responses/response_workstreams.h"

namespace norle::protocol {

struct NorleResponse {
  std::variant<
      responses::Ok, ServerError, responses::Workstreams, responses::Workstream,
      responses::WorkstreamArchived, responses::Head, responses::State, responses::File,
      responses::Objects, responses::Stored, responses::BlobUpload, responses::BlobPieceStored,
      responses::BlobSizes, responses::BlobData, responses::DraftSaved, responses::DraftStale,
      responses::CarriedDraft, responses::Changes, responses::Stitch, responses::StitchesSubmitted,
      responses::Capabilities, responses::WorkstreamStatus, responses::CodeSearch,
      responses::Promote, responses::Refreshed, responses::ChangeRequests, responses::ChangeRequest,
      responses::Suggestions, responses::ResolutionPoints, responses::ResolutionPoint,
      responses::Suggestion, responses::Reverted, responses::Undone, responses::Log,
      responses::LogVerified, responses::Claimed, responses::ClaimConflict, responses::PartialClaim,
      responses::Released, responses::Renewed, responses::Claims, responses::Notices,
      responses::WorkstreamSummaries, responses::History, responses::SymbolHistory,
      responses::Ownership, responses::RepoOwnership, responses::Whoami, responses::Promotions,
      responses::UserNames, responses::StatePage, responses::MessageSent, responses::Seeded,
      responses::Messages, responses::MessagesRead>
      v;

  NORLE_VARIANT_RECORD(NorleResponse);
};

// The alternatives in the order of the variant, each as its family header
// describes it; no catch-all.
template <std::same_as<NorleResponse> E>
constexpr auto describe(json::Tag<E>) {
  return json::schema::tagged_each<E>("NorleResponse", "type",
                                      [](auto tag) { return responses::describe_response(tag); });
}
NORLE_JSON_DECLARE(NorleResponse);

// One request of a workstream_status exchange and the reply it got.
struct StatusItem {
  NorleRequest request;
  NorleResponse response;

  friend bool operator==(const StatusItem&, const StatusItem&) = default;
};

template <std::same_as<StatusItem> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("StatusItem", req("request", &S::request), req("response", &S::response));
}
NORLE_JSON_DECLARE(StatusItem);

// "unexpected reply from the Norle server: " and the reply's compact JSON,
// cut to its first 200 characters.
std::string unexpected_reply_text(const NorleResponse& reply);

}  // namespace norle::protocol
