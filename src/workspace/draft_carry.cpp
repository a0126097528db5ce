/*
 * Moves a session's stored draft, a list of operations against the head it was made on, onto the
 * workstream's current head. A draft without operations only gets its base changed in memory, a
 * draft already on the head is applied or its remembered state reused, and a draft on an older
 * head is merged. The merge works on file contents: conflicts are settled in a map of files, and a
 * diff of that map against the head gives the new operations. The draft is saved after its change
 * requests are recorded, so a failure before that leaves the stored draft as it was.
 */
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "applied_drafts.h"
#include "disk_bookkeeping.h"
#include "norle/engine/apply.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/carry_changes.h"
#include "norle/engine/symbol_versions.h"
#include "norle/protocol/values/symbol_names.h"
#include "norle/store/checkout/checkout_writes.h"
#include "norle/store/checkout/symbol_merge.h"
#include "norle/store/objects/drafts.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace {

using Paths = std::set<std::string, std::less<>>;

// The state is narrowed to `paths` before reading, so the rest of the workstream is not loaded. A
// path the state lacks has no entry in the result, which keep_draft_versions relies on when it
// asks whether the draft still has a file.
base::Result<engine::Contents> contents_at(const protocol::WorkstreamState& state,
                                           const Paths& paths, const engine::ObjectStore& store) {
  return store::read_state_contents(store::restrict_state(state, paths), store);
}

// Records `version` under `label` unless the label already has one: the
// first version seen wins.
void note_seen(protocol::Draft& draft, const std::string& label,
               std::optional<protocol::SeenVersion> version) {
  // A symbol with no version in the base is recorded with a default SeenVersion, so its label is
  // present either way.
  draft.seen.try_emplace(label, version.value_or(protocol::SeenVersion{}));
}

// What the carry keeps of the draft where both sides changed a symbol.
struct KeptVersions {
  // Conflicts the draft won, as symbol labels, or as the bare path where a whole file was kept.
  // They become the items of the DraftKeepsYours notice.
  std::vector<std::string> labels;
  // Conflicts that could not be put back. The caller records them together as one group of change
  // requests.
  std::vector<protocol::ChangeRequest> left;
};

// Puts the draft's version of each conflicting symbol back into
// `contents`; a symbol that cannot be put back keeps the head's version
// and its change request stays open.
base::Result<KeptVersions> keep_draft_versions(const engine::ObjectStore& store,
                                               const std::vector<protocol::ChangeRequest>& requests,
                                               const protocol::WorkstreamState& base,
                                               const protocol::WorkstreamState& head,
                                               const protocol::WorkstreamState& ours,
                                               const protocol::WorkstreamState& carried,
                                               engine::Contents& contents, protocol::Draft& draft) {
  KeptVersions kept;
  if (requests.empty()) return kept;
  // Several requests can name the same file; the set makes sure it is read once.
  Paths request_files;
  for (const protocol::ChangeRequest& request : requests) request_files.insert(request.symbol.file);
  const engine::Contents own = NORLE_TRY(contents_at(ours, request_files, store));

  for (const protocol::ChangeRequest& request : requests) {
    const protocol::SymbolId& symbol = request.symbol;
    const std::string& file = symbol.file;
    // Only a file that the head lacks and the draft still has is handled whole further down. A
    // file the draft deleted takes this branch too, even when the head also lacks it.
    if (head.files.contains(file) || !own.contains(file)) {
      const std::string_view name = symbol.kind == protocol::SymbolKind::File
                                        ? std::string_view("<file>")
                                        : std::string_view(symbol.qualified_path);
      // The merge starts from `carried`, the state `contents` was read from, so changes already
      // carried into the same file stay in place.
      if (store::resolve_add_target(store, carried, contents, own, file, name).ok()) {
        const std::string label = symbol.label();
        // The version noted is the one in the old base, which the draft's change started from, not
        // the newer one on the head.
        note_seen(draft, label, engine::symbol_version_in_state(base, symbol));
        kept.labels.push_back(label);
      } else {
        kept.left.push_back(request);
      }
      continue;
    }
    // The head dropped the file the draft still has: the draft keeps it whole.
    contents.insert_or_assign(file, own.at(file));
    // A file the draft itself created has no version in the base, so nothing is noted for it.
    if (base.files.contains(file)) {
      const protocol::SymbolId whole = protocol::file_symbol_id(file);
      if (std::optional<protocol::SeenVersion> version =
              engine::symbol_version_in_state(base, whole)) {
        draft.seen.try_emplace(whole.label(), *version);
      }
    }
    kept.labels.push_back(file);
  }
  return kept;
}

}  // namespace

// Prefers the engine's own wording when an ApplyError can be found in the error, and falls back to
// the full error text otherwise.
std::string engine_text(const base::Error& error) {
  const engine::ApplyError* engine_error = engine::find_apply_error(error);
  return engine_error ? engine_error->text() : error.to_string();
}

// With a cause of "file not found: missing.txt" in workstream main, the text is "your draft in
// 'main' no longer applies: file not found: missing.txt".
base::Error draft_no_longer_applies(std::string_view ws, const base::Error& cause) {
  return base::Error("your draft in '" + std::string(ws) +
                     "' no longer applies: " + engine_text(cause));
}

base::Result<DraftOnHead> WorkspaceImpl::carry_draft_forward(std::string_view ws) const {
  protocol::WorkstreamMeta info = NORLE_TRY(backend_->get_workstream(ws));
  const store::SharedState head_state = NORLE_TRY(backend_->read_state(info.head));
  store::LoadedDraft stored = NORLE_TRY(store::load_draft_with_object(*repo_, actor_.session, ws));
  // Without a stored draft a new one starts on the current head. It has no operations, so it
  // leaves through the first branch below.
  protocol::Draft draft =
      stored.draft ? std::move(*stored.draft) : protocol::Draft::create(info.head);

  // Moves `info` and `draft` into the result, so it must be the last step of a path and run once.
  // Both states are noted as rendered from this head before the move, because the notes read
  // `info.head`.
  const auto on_head = [&](store::SharedState draft_state,
                           std::optional<store::DraftObject> object = std::nullopt) {
    note_rendered_head(draft_state->id, info.head);
    note_rendered_head(head_state->id, info.head);
    return DraftOnHead{std::move(info), std::move(draft), head_state, std::move(draft_state),
                       std::move(object)};
  };

  // The new base is set on the copy in memory and the draft file is not rewritten. Other fields,
  // such as `groups`, come back as stored.
  if (draft.ops.empty()) {
    draft.base_head = info.head;
    return on_head(head_state);
  }
  if (draft.base_head == info.head) {
    store::DraftObject object = stored.object();
    // The lookup also gets the operations and the object store, because a remembered state must
    // not be used once a blob the draft needs is gone.
    if (const std::shared_ptr<const protocol::WorkstreamState> known =
            AppliedDrafts::global().find(head_state->id, object.id, draft.ops, object_store_)) {
      return on_head(known, std::move(object));
    }
    base::Result<protocol::WorkstreamState> applied =
        engine::apply_ops(*head_state, draft.ops, object_store_);
    if (!applied.ok()) return draft_no_longer_applies(ws, applied.error());
    auto state = std::make_shared<const protocol::WorkstreamState>(std::move(applied).value());
    AppliedDrafts::global().remember(head_state->id, object.id, state);
    return on_head(std::move(state), std::move(object));
  }

  const store::SharedState base = NORLE_TRY(backend_->read_state(draft.base_head));
  // The operations describe changes to the old base, so they are applied there first. That gives
  // the draft's side of a three-way comparison of base, head and draft.
  base::Result<protocol::WorkstreamState> ours = engine::apply_ops(*base, draft.ops, object_store_);
  if (!ours.ok()) return draft_no_longer_applies(ws, ours.error());
  const engine::CarriedChanges carried =
      NORLE_TRY(engine::carry_changes(*base, *head_state, *ours, object_store_));
  const protocol::WorkstreamState carried_state =
      NORLE_TRY(engine::apply_ops(*head_state, carried.ops, object_store_));

  // Reading and diffing are limited to files the carry touched plus files with a conflict. A
  // conflicting file may be unchanged in `carried_state`, and without the second line the diff
  // would pass over the version put back into it.
  Paths paths = engine::changed_paths(*head_state, carried_state);
  for (const protocol::ChangeRequest& request : carried.requests) paths.insert(request.symbol.file);
  engine::Contents contents = NORLE_TRY(contents_at(carried_state, paths, object_store_));
  const KeptVersions kept = NORLE_TRY(keep_draft_versions(
      object_store_, carried.requests, *base, *head_state, *ours, carried_state, contents, draft));

  // This has to follow keep_draft_versions, which edits `contents`. Diffing the result against the
  // head turns carried changes and kept versions into one list that applies to the head directly.
  draft.ops = NORLE_TRY(diff_file_maps(object_store_, *head_state, contents, paths));
  draft.base_head = info.head;
  draft.updated_at = base::Timestamp::now();

  if (!kept.labels.empty()) {
    push_notice(NoticeKind::DraftKeepsYours, kept.labels,
                "'" + std::string(ws) + "' norled newer versions of " + comma_joined(kept.labels) +
                    " your draft also changed: your draft keeps yours; when you stitch, they go "
                    "to whoever changed them as suggestions and the workstream keeps theirs.");
  }
  if (!kept.left.empty()) {
    // Recording comes before saving because the draft must hold the new group's id. If it fails,
    // the function returns with the draft file untouched.
    const store::RecordedIntegration recorded = NORLE_TRY(backend_->record_integration(
        actor_,
        store::IntegrationRequest{std::string(ws),
                                  {},
                                  kept.left,
                                  protocol::GroupOrigin{protocol::GroupOrigin::Draft{}},
                                  head_state->id,
                                  true,
                                  std::nullopt,
                                  store::OtherSideSource{store::OtherSideSource::Draft{}}}));
    draft.groups.push_back(recorded.group.id);
    push_notice(NoticeKind::ChangeRequestsOpened, {},
                "'" + std::string(ws) + "' norled changes to " + std::to_string(kept.left.size()) +
                    " symbol(s) your draft also changed: change requests opened (see 'norle cr "
                    "list'). The workstream's version is kept on disk until you choose.");
  }
  // The plain notice is for a carry without conflicts; the other two can both appear after one
  // carry.
  if (kept.labels.empty() && kept.left.empty()) {
    push_notice(NoticeKind::CarriedForward, {},
                "Carried your draft forward onto the new head of '" + std::string(ws) + "'.");
  }
  NORLE_TRY(store::save_draft(*repo_, actor_.session, ws, draft));
  // Applied again from the final operations, since `carried_state` lacks the versions that were
  // put back into `contents`.
  protocol::WorkstreamState draft_state =
      NORLE_TRY(engine::apply_ops(*head_state, draft.ops, object_store_));
  return on_head(std::make_shared<const protocol::WorkstreamState>(std::move(draft_state)));
}

}  // namespace norle::workspace
