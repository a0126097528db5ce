/*
 * Carries out an adoption that was worked out earlier. Each holder's stored draft is swapped for
 * what remains of it, its session record is pointed at the state that remainder gives, and a
 * notice is left; the decision file comes last. The first failure returns at once and undoes
 * nothing that was written before it.
 */
#include <optional>
#include <string>
#include <string_view>

#include "adoption.h"
#include "norle/store/checkout/checkout_writes.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/record_file.h"
#include "norle/store/objects/state_objects.h"
#include "repo_path_input.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace {

// The session's own file, else the single-session file of older layouts;
// none when neither reads.
std::optional<store::ActiveSession> session_record(const store::SessionKey& key) {
  base::Result<std::optional<store::ActiveSession>> own =
      store::read_json<store::ActiveSession>(store::session_file_path(key));
  // A failed read ends the search here; the older file is tried only when the read succeeds and
  // finds no record.
  if (!own.ok()) return std::nullopt;
  if (*own) return std::move(*own);
  base::Result<std::optional<store::ActiveSession>> legacy =
      store::read_json<store::ActiveSession>(key.root / ".norle" / "session.json");
  return legacy.ok() ? std::move(*legacy) : std::nullopt;
}

}  // namespace

base::Status WorkspaceImpl::record_adoption(std::string_view ws, const Adoption& adoption) const {
  for (const Takeover& takeover : adoption.takeovers) {
    // The whole draft is stored as an object before save_draft replaces it, so the hash in the
    // notice still leads to it.
    const protocol::Hash kept = NORLE_TRY(store::store_draft_object(*repo_, takeover.draft));
    NORLE_TRY(store::save_draft(*repo_, takeover.session, ws, takeover.remaining));

    const store::SessionKey key{repo_->root(), takeover.session};
    // A holder whose session is on another workstream keeps its record as it is, since that
    // rendering is not of ws.
    if (std::optional<store::ActiveSession> record = session_record(key);
        record && record->workstream_slug == ws) {
      auto state = std::make_shared<const protocol::WorkstreamState>(takeover.remaining_state);
      record->rendered = NORLE_TRY(store::store_state(*repo_, state));
      record->rendered_head = takeover.head;
      // Our own record, if adopted from, is read afresh next.
      if (takeover.session == actor_.session) held_.session.reset();
      // Written under the holder's own key even when the record came from the older file.
      NORLE_TRY(store::save_active_session(key, *record));
    }
    push_notice(NoticeKind::Adopted, {},
                "Adopted " + takeover.paths_text + " from " + takeover.session + "'s draft in '" +
                    std::string(ws) + "' (drafted " + format_age(takeover.age) +
                    " ago); the rest of their draft stays. Their draft as it was is kept as "
                    "object " +
                    protocol::short_hash(kept) + ".");
  }
  return store::write_checkout_file(repo_->root(), adoption.decision_file, adoption.decision_text);
}

}  // namespace norle::workspace
