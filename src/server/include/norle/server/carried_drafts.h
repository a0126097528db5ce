// Drafts carried between a user's devices through the server: what the
// remote backend hands back when it sends or fetches one, and the digest by
// which two drafts are told to hold the same content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "norle/protocol/responses/response_objects.h"
#include "norle/protocol/states/draft.h"
#include "norle/protocol/states/edits.h"

namespace norle::server {

// The server's answer to a saved draft: the new revision, or the revision,
// device and time of the draft it holds instead.
using DraftSaveReply =
    std::variant<protocol::responses::DraftSaved, protocol::responses::DraftStale>;

// A carried draft as the server sent it and the local draft rebuilt from it.
struct FetchedDraft {
  std::uint64_t rev = 0;
  protocol::CarriedDraft carried;
  protocol::Draft draft;
};

// What the server holds for a workstream: its revision of the carried
// draft, kept even when it holds no draft, and the draft if there is one.
struct ServerDraft {
  std::uint64_t rev = 0;
  std::optional<FetchedDraft> fetched;
};

// Empty for a draft without operations, groups and reverts; otherwise the
// BLAKE3 hash (64 lower-case hex digits) of the draft's compact JSON, keys
// sorted, without "updated_at".
std::string carried_draft_digest(const protocol::Draft& draft);

}  // namespace norle::server
