/*
 * Saves a changed draft in three ordered steps: the objects of the old and new versions, a log
 * entry naming their ids, then the draft file. An error ends the sequence, so the log names no
 * object that failed to store, and the file stays as it was when logging fails.
 */
#include "norle/store/objects/drafts.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace {

// The id of the draft's object, kept in the store (`object` when given);
// none for an empty draft.
base::Result<std::optional<protocol::Hash>> stored_draft_id(const store::Repo& repo,
                                                            const protocol::Draft& draft,
                                                            const store::DraftObject* object) {
  if (store::is_empty_draft(draft)) return std::nullopt;
  if (object == nullptr) return NORLE_TRY(store::store_draft_object(repo, draft));
  // The id is taken from the object as given, so it must belong to the same draft.
  NORLE_TRY(store::store_draft_object(repo, *object));
  return object->id;
}

}  // namespace

base::Status WorkspaceImpl::write_draft(std::string_view ws, const protocol::Draft& old_draft,
                                        const protocol::Draft& new_draft,
                                        std::vector<std::string> symbols, protocol::DraftVia via,
                                        const store::DraftObject* old_object,
                                        const store::DraftObject* new_object) const {
  const std::optional<protocol::Hash> before =
      NORLE_TRY(stored_draft_id(*repo_, old_draft, old_object));
  const std::optional<protocol::Hash> after =
      NORLE_TRY(stored_draft_id(*repo_, new_draft, new_object));
  // Equal ids mean equal content, and two empty drafts both have no id, so neither case is logged.
  // The draft is saved all the same.
  if (before != after) {
    protocol::oplog::Action action{protocol::oplog::Action::DraftUpdated{
        std::string(ws), before, after, std::move(symbols), via}};
    NORLE_TRY(backend_->append_oplog(actor_, std::move(action)));
  }
  return store::save_draft(*repo_, actor_.session, ws, new_draft, new_object);
}

}  // namespace norle::workspace
