// Replies for the reply tables: the tag list and a few records they carry.
#pragma once

#include <string>
#include <string_view>

#include "norle/protocol/responses/norle_response.h"
#include "request_test_support.h"

namespace norle::protocol::testing {

// Every reply tag, in table order, as an unknown-variant text lists them.
inline constexpr std::string_view kAllReplyTags =
    "`ok`, `error`, `workstreams`, `workstream`, `workstream_archived`, `head`, `state`, "
    "`file`, `objects`, `stored`, `blob_upload`, `blob_piece_stored`, `blob_sizes`, "
    "`blob_data`, `draft_saved`, `draft_stale`, `carried_draft`, `changes`, `stitch`, "
    "`stitches_submitted`, `capabilities`, `workstream_status`, `code_search`, `promote`, "
    "`refreshed`, `change_requests`, `change_request`, `suggestions`, `resolution_points`, "
    "`resolution_point`, `suggestion`, `reverted`, `undone`, `log`, `log_verified`, "
    "`claimed`, `claim_conflict`, `partial_claim`, `released`, `renewed`, `claims`, "
    "`notices`, `workstream_summaries`, `history`, `symbol_history`, `ownership`, "
    "`repo_ownership`, `whoami`, `promotions`, `user_names`, `state_page`, `message_sent`, "
    "`seeded`, `messages`, `messages_read`";

// A workstream record in its shortest JSON form, and its value.
inline constexpr std::string_view kWorkstreamJson =
    R"({"slug":"main","head":#,"settings":{},"created_by":"u","created_at":"2024-01-02T03:04:05Z"})";

inline WorkstreamInfo workstream_info() {
  WorkstreamInfo w;
  w.slug = "main";
  w.head = kHash;
  w.created_by = "u";
  w.created_at = *base::Timestamp::parse_rfc3339("2024-01-02T03:04:05Z");
  return w;
}

inline constexpr std::string_view kRejectedJson = R"({"outcome":"rejected","reason":"r"})";

inline StitchOutcome rejected() { return StitchOutcome{StitchOutcome::Rejected{"r", {}, {}}}; }

}  // namespace norle::protocol::testing
