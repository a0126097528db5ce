// NorleRequest: everything the client asks of the Norle server, one
// alternative per kind of request, internally tagged by "type" with the
// snake_case form of the alternative's name ({"type":"get_head",
// "workstream":"main"}).
//
// The alternatives are declared in the request_*.h headers, one family a
// header; their order here is the protocol's: a variant's index is its
// position (subscribe 0 ... get_draft 60), which a nested request may give
// as its tag in place of the name. Requests are written compact (the key of
// a reply fetched ahead is that text, so writing is deterministic) or in
// value form, and read back where a reply quotes them. Two requests are
// equal when they are the same variant with equal fields.
//
#pragma once

#include <variant>

#include "norle/base/variant_record.h"
#include "norle/json/describe.h"
#include "norle/protocol/requests/request_claims.h"
#include "norle/protocol/requests/request_messages.h"
#include "norle/protocol/requests/request_objects.h"
#include "norle/protocol/requests/request_reviews.h"
#include "norle/protocol/requests/request_stitches.h"
#include "norle/protocol/requests/request_workstreams.h"

namespace norle::protocol {

struct NorleRequest {
  std::variant<
      requests::Subscribe, requests::ListWorkstreams, requests::GetWorkstream,
      requests::CreateWorkstream, requests::UpdateSettings, requests::ArchiveWorkstream,
      requests::RestoreWorkstream, requests::SubmitStitch, requests::SubmitStitches,
      requests::SubmitEdit, requests::GetHead, requests::GetState, requests::GetFile,
      requests::GetObjects, requests::PutBlobs, requests::BlobUploadStart, requests::BlobPiece,
      requests::BlobUploadFinish, requests::BlobSizes, requests::ReadBlob, requests::ChangesSince,
      requests::Promote, requests::Refresh, requests::ListChangeRequests,
      requests::GetChangeRequest, requests::ResolveChangeRequest, requests::ListSuggestions,
      requests::AcceptSuggestion, requests::RejectSuggestion, requests::ListResolutionPoints,
      requests::GetResolutionPoint, requests::ResolveResolutionPoint, requests::Revert,
      requests::Undo, requests::QueryLog, requests::VerifyLog, requests::Claim, requests::Release,
      requests::ReleaseAll, requests::RenewLeases, requests::ListClaims, requests::ListNotices,
      requests::ListWorkstreamSummaries, requests::History, requests::SymbolHistory,
      requests::GetSuggestion, requests::GetOwnership, requests::ListOwnership, requests::Whoami,
      requests::ListPromotions, requests::GetStatePage, requests::Capabilities, requests::UserNames,
      requests::WorkstreamStatus, requests::SendMessage, requests::ListMessages,
      requests::MarkMessagesRead, requests::SeedWorkstream, requests::SearchCode,
      requests::SaveDraft, requests::GetDraft>
      v;

  NORLE_VARIANT_RECORD(NorleRequest);
};

// The alternatives in the order of the variant, each as its family header
// describes it; no catch-all.
template <std::same_as<NorleRequest> E>
constexpr auto describe(json::Tag<E>) {
  return json::schema::tagged_each<E>("NorleRequest", "type",
                                      [](auto tag) { return requests::describe_request(tag); });
}
NORLE_JSON_DECLARE(NorleRequest);

}  // namespace norle::protocol
