/*
 * Splits the changes found on disk into those this session may take and those that show another
 * session's draft. The other drafts are applied to the head this session's draft stands on, and
 * each changed file is then compared with this session's version and with theirs. Whole files are
 * settled by equality, binary files by hash, and text that mixes several sessions' edits is handed
 * on to be split by symbol. The taking function returns pointers to bytes, and a wrapper turns
 * these into copies. A separate filter picks the sessions whose drafts touch given paths.
 */
#include "foreign_edits.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norle/engine/state_build.h"
#include "norle/store/objects/drafts.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace {

using FileVersion = std::optional<std::string>;

// The state is the draft applied to the same head as this session's draft, so a difference between
// the two comes from the drafts and not from the head.
struct OtherDraftState {
  std::string session;
  protocol::WorkstreamState state;
};

// The non-empty drafts of the other sessions of `ws`, on the current head;
// a draft that cannot be read or carried is left out.
std::vector<OtherDraftState> other_draft_states(const WorkspaceImpl& workspace, std::string_view ws,
                                                const DraftOnHead& own) {
  std::vector<OtherDraftState> states;
  for (std::string& session : store::sessions_with_draft(workspace.repo(), ws)) {
    if (session == workspace.actor().session) continue;
    base::Result<std::optional<protocol::Draft>> draft =
        store::load_draft(workspace.repo(), session, ws);
    // A draft skipped here has no say in the split: what it left on disk is treated like a change
    // no other session made.
    if (!draft.ok() || !*draft || (*draft)->ops.empty()) continue;
    base::Result<protocol::WorkstreamState> state =
        workspace.draft_state(**draft, own.info, *own.head_state);
    if (state.ok()) states.push_back({std::move(session), std::move(state).value()});
  }
  return states;
}

// The versions of `path` in the other drafts that differ from `own`, each
// once, in the order of the drafts.
base::Result<std::vector<FileVersion>> distinct_other_versions(
    const std::vector<OtherDraftState>& others, std::string_view path, const FileVersion& own,
    const engine::ObjectStore& store) {
  std::vector<FileVersion> versions;
  for (const OtherDraftState& other : others) {
    // A file that cannot be read from a state ends the whole call with the error, unlike an
    // unreadable draft, which is passed over.
    FileVersion version = NORLE_TRY(engine::read_state_file(other.state, path, store));
    // A version equal to this session's own says nothing about whose edit is on disk. With own
    // "one" and the others "two", "one", "two", the result is just "two". An absent file counts as
    // a version too.
    if (version == own || std::ranges::find(versions, version) != versions.end()) continue;
    versions.push_back(std::move(version));
  }
  return versions;
}

// Whether another draft has `path` as the blob `hash` while this session's
// draft has something else there.
bool is_other_blob(const std::vector<OtherDraftState>& others, const DraftOnHead& own,
                   std::string_view path, const protocol::Hash& hash) {
  const auto holds = [&](const protocol::WorkstreamState& state) {
    const auto file = state.files.find(path);
    return file != state.files.end() && engine::is_blob_file(*file->second) &&
           *file->second->blob == hash;
  };
  // When this session's draft holds the same blob, the file is as much its own as the other's, so
  // the answer is no.
  return !holds(*own.draft_state) && std::ranges::any_of(others, [&](const OtherDraftState& other) {
    return holds(other.state);
  });
}

}  // namespace

// The copying form of foreign_draft_takes. `changed` is held by value here, so the pointers in
// `taken` stay good until the bytes are copied out.
base::Result<ForeignEdits> WorkspaceImpl::foreign_draft_edits(
    std::string_view ws, const DraftOnHead& own, ChangedFiles changed,
    const std::set<std::string, std::less<>>& adopted) const {
  ForeignTaken taken = NORLE_TRY(foreign_draft_takes(ws, own, changed, adopted));
  ForeignEdits edits;
  // Both maps sort paths the same way, so each one belongs at the end.
  for (const auto& [path, bytes] : taken.files)
    edits.files.emplace_hint(edits.files.end(), path, *bytes);
  edits.left_out = std::move(taken.left_out);
  return edits;
}

base::Result<ForeignTaken> WorkspaceImpl::foreign_draft_takes(
    std::string_view ws, const DraftOnHead& own, const ChangedFiles& changed,
    const std::set<std::string, std::less<>>& adopted,
    const std::map<std::string, store::DiskBlob, std::less<>>& blobs) const {
  ForeignTaken edits;
  // Keeps the address, not the bytes. The argument must therefore outlive the result: it is an
  // element of the caller's `changed` or of `edits.made`, a list whose elements stay put as it
  // grows or is moved.
  const auto take = [&edits](const std::string& path, const FileVersion& bytes) {
    edits.files.insert_or_assign(path, &bytes);
  };
  // With nothing changed, no draft is read at all.
  if (changed.empty()) return edits;
  const std::vector<OtherDraftState> others = other_draft_states(*this, ws, own);
  if (others.empty()) {
    for (const auto& [path, disk] : changed) take(path, disk);
    return edits;
  }

  for (const auto& [path, disk] : changed) {
    // A path listed in `blobs` is judged by that hash, and its entry in `changed` is passed on
    // without being compared.
    if (const auto blob = blobs.find(path); blob != blobs.end()) {
      // A binary file is taken whole, unless it is another draft's version.
      if (adopted.contains(path) || !is_other_blob(others, own, path, blob->second.hash)) {
        take(path, disk);
      } else {
        edits.left_out.push_back(path);
      }
      continue;
    }
    const FileVersion mine =
        NORLE_TRY(engine::read_state_file(*own.draft_state, path, object_store_));
    const std::vector<FileVersion> theirs =
        NORLE_TRY(distinct_other_versions(others, path, mine, object_store_));
    // No other version to confuse it with, no change against this session's own, or an explicit
    // adoption: each is enough to take the file whole.
    if (theirs.empty() || disk == mine || adopted.contains(path)) {
      take(path, disk);
    } else if (std::ranges::find(theirs, disk) != theirs.end()) {
      // The disk shows exactly what another draft has, such as "theirs" where this session has
      // "one", so the whole file is left out under its plain path.
      edits.left_out.push_back(path);
    } else if (!mine || !disk) {
      // One side has no file, so there are no two texts to compare by symbol. The disk matches no
      // other draft, hence the change counts as this session's.
      take(path, disk);
    } else {
      std::vector<std::string> present;
      // Drafts that deleted the file offer no text to compare with and are dropped.
      for (const FileVersion& version : theirs) {
        if (version) present.push_back(*version);
      }
      TakenFile taken = include_unattributed_edits(*own.draft_state, path, *mine, *disk, present);
      for (const std::string& symbol : taken.left_out)
        edits.left_out.push_back(path + "::" + symbol);
      // If only other sessions' edits were in the file, putting them back gives this session's
      // version again and there is nothing to take. Otherwise the new text is stored in `made`
      // first, so that its address lasts.
      if (taken.content != *mine) take(path, edits.made.emplace_back(std::move(taken.content)));
    }
  }
  return edits;
}

std::vector<std::string> read_drafts_of(std::vector<std::string> sessions,
                                        const WorkspaceImpl& workspace, std::string_view ws,
                                        const std::function<bool(std::string_view)>& accepts) {
  // True means the session is dropped: it is this one, its draft is missing or unreadable, or no
  // operation touches an accepted path.
  const auto holds_none = [&](const std::string& session) {
    if (session == workspace.actor().session) return true;
    base::Result<std::optional<protocol::Draft>> draft =
        store::load_draft(workspace.repo(), session, ws);
    if (!draft.ok() || !*draft) return true;
    return std::ranges::none_of((*draft)->ops, [&](const protocol::Operation& op) {
      return std::ranges::any_of(op.touched_files(), accepts);
    });
  };
  std::erase_if(sessions, holds_none);
  return sessions;
}

base::Error not_in_workstream(std::string_view path, std::string_view ws) {
  return base::Error("'" + std::string(path) + "' is not in '" + std::string(ws) + "'");
}

}  // namespace norle::workspace
