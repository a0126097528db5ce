/*
 * Keeps the disk index in step with the checkout: which workstream and head each path was rendered
 * from, and which symbols are held on disk. After a render, its outcome is turned into new head
 * records, dropped holds or new holds; when a head moves without touching some files on disk,
 * their records move along if the content still matches. Both routes change one loaded index in
 * memory and save it at the end, and callers that already hold a loaded index pass it in so that
 * their changes are saved with these.
 */
#include "disk_bookkeeping.h"
#include "norle/engine/carry_changes.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/protocol/values/symbol_names.h"
#include "norle/store/checkout/checkout_files.h"
#include "norle/store/checkout/disk_index.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace {

using SharedFile = std::shared_ptr<const protocol::FileState>;

// The hold of one symbol kept on disk, against its version in `file`.
store::HeldSymbol hold_of(const SharedFile& file, const protocol::SymbolId& symbol) {
  // The hashes and the holder start empty and the time is now, so a hold made here names nobody. A
  // missing file or symbol still gives a hold, just one without hashes.
  store::HeldSymbol held{std::nullopt, std::nullopt, std::nullopt, base::Timestamp::now()};
  if (file == nullptr) return held;
  if (protocol::is_file_symbol(symbol)) {
    // A whole file has no separate body, so both hashes are the file's hash.
    held.whole = held.body = protocol::file_hash_cached(file);
  } else if (const protocol::Segment* segment = file->find_segment(symbol)) {
    // The two hashes are kept apart, so the body can be compared independently of the rest of the
    // symbol.
    held.whole = segment->content_hash();
    held.body = segment->body_hash;
  }
  return held;
}

}  // namespace

// Returns a reference, so an absent path needs an object that outlives the call: the static null
// pointer. Otherwise the reference points into `files` and lasts only as long as that entry.
const SharedFile& file_of(const protocol::StateFiles& files, std::string_view path) {
  static const SharedFile kAbsent;
  const auto found = files.find(path);
  return found == files.end() ? kAbsent : found->second;
}

base::Status WorkspaceImpl::record_held_symbols(std::string_view ws,
                                                const protocol::WorkstreamState& rendered,
                                                const protocol::StateFiles& disk_files,
                                                const protocol::WorkstreamState& target,
                                                const store::RenderOutcome& outcome) const {
  store::DiskIndex index = store::load_disk_index(*repo_);
  return record_held_symbols(ws, rendered, disk_files, target, outcome, index);
}

// Works from the heads noted for the two states, so the target's head must be noted before this
// call. Without it, holds are still released and added, but no path moves to a new head.
base::Status WorkspaceImpl::record_held_symbols(std::string_view ws,
                                                const protocol::WorkstreamState& rendered,
                                                const protocol::StateFiles& disk_files,
                                                const protocol::WorkstreamState& target,
                                                const store::RenderOutcome& outcome,
                                                store::DiskIndex& index) const {
  const std::optional<protocol::Hash> old_head = rendered_head_of(rendered.id);
  const std::optional<protocol::Hash> new_head = rendered_head_of(target.id);

  // For these three lists nothing of the user's is kept back, so the holds on the path go and the
  // record names the new head.
  for (const std::vector<std::string>* list :
       {&outcome.written, &outcome.removed, &outcome.up_to_date}) {
    for (const std::string& path : *list) {
      index.release_held_symbols(path, std::nullopt);
      if (new_head) index.set_rendered_from(path, ws, *new_head);
    }
  }
  if (new_head) {
    // A merged file takes the new head but keeps its holds, since part of it can still differ from
    // the target.
    for (const std::string& path : outcome.merged) index.set_rendered_from(path, ws, *new_head);
  }
  for (const store::LeftFile& left : outcome.left) {
    if (left.whole_file) {
      // Adds a record only where none exists: a file left alone still stems from the head it was
      // rendered from. With no known old head, the rendered state's own id stands in.
      index.ensure_rendered_from(left.path, ws, old_head.value_or(rendered.id));
      continue;
    }
    const SharedFile& file = file_of(disk_files, left.path);
    for (const protocol::SymbolId& symbol : left.symbols) {
      // The hashes come from the file on disk, not from the target, because the disk version is
      // the one being kept. A symbol already held keeps its first values.
      index.hold_symbol(left.path, symbol.qualified_path, hold_of(file, symbol));
    }
  }
  return store::save_disk_index(index);
}

std::vector<HeldFile> WorkspaceImpl::held_files(std::string_view ws) const {
  const store::DiskIndex index = store::load_disk_index(*repo_);
  std::vector<HeldFile> files;
  for (store::HeldSymbolAt& at : index.held_files_of(ws)) {
    // Built before `at.path` is moved from below; for symbol `f` in `a.py` it reads `a.py::f`.
    std::string label = at.path + "::" + at.qualified_path;
    files.push_back(
        HeldFile{std::move(at.path), std::move(label), std::move(at.held.by), at.held.since});
  }
  return files;
}

protocol::WorkstreamState single_file_state(std::string path,
                                            std::shared_ptr<const protocol::FileState> file) {
  protocol::StateFiles files;
  files.emplace(std::move(path), std::move(file));
  return protocol::WorkstreamState::from_files(std::move(files));
}

engine::Contents changed_files_on_disk(const WorkspaceImpl& ws, const protocol::WorkstreamState& a,
                                       const protocol::WorkstreamState& b) {
  const store::CheckoutFiles files(ws.repo().root());
  engine::Contents bytes;
  // Covers paths found in only one of the states too, so a deleted or added file is tried as well.
  for (const std::string& path : engine::changed_paths(a, b)) {
    base::Result<std::string> read = files.read((ws.repo().root() / path).string());
    if (read.ok()) bytes.emplace(path, std::move(read).value());
  }
  return bytes;
}

base::Status update_disk_index_for_states(const WorkspaceImpl& ws, std::string_view name,
                                          const protocol::Hash& old_head,
                                          const protocol::Hash& new_head,
                                          const protocol::StateFiles& rendered_files,
                                          const protocol::StateFiles& target_files) {
  store::DiskIndex index = store::load_disk_index(ws.repo());
  return update_disk_index_for_states(ws, name, old_head, new_head, rendered_files, target_files,
                                      index);
}

// A record moves only if the rendered and target files agree, no other workstream owns it, and the
// file it was rendered from equals the old head's. A path without a record gets one.
base::Status update_disk_index_for_states(const WorkspaceImpl& ws, std::string_view name,
                                          const protocol::Hash& old_head,
                                          const protocol::Hash& new_head,
                                          const protocol::StateFiles& rendered_files,
                                          const protocol::StateFiles& target_files,
                                          store::DiskIndex& index) {
  const store::RepoBackend& backend = ws.backend();
  base::Result<store::SharedState> old_state = backend.read_state(old_head);
  base::Result<store::SharedState> new_state = backend.read_state(new_head);
  // Returns before anything is changed or saved.
  if (!old_state.ok() || !new_state.ok()) return base::ok_status();
  const store::ReadState read_state = [&](const protocol::Hash& id) {
    return backend.read_state(id);
  };

  for (const std::string& path : engine::changed_paths(**old_state, **new_state)) {
    if (!protocol::same_file(file_of(rendered_files, path), file_of(target_files, path))) continue;
    const store::RenderedFrom* from = index.rendered_from_of(path);
    if (from != nullptr && from->workstream != name) continue;
    // A record may lag behind the old head when the file did not change in between. If it names an
    // older head where the file was "1" and the old head also has "1", it can move; if the older
    // one had "0", it stays.
    if (from != nullptr && from->head != old_head) {
      base::Result<std::shared_ptr<const protocol::FileState>> at_head =
          store::file_in_state(ws.repo(), read_state, from->head, path);
      if (!at_head.ok() || !protocol::same_file(*at_head, file_of((*old_state)->files, path))) {
        continue;
      }
    }
    index.set_rendered_from(path, name, new_head);
  }
  return store::save_disk_index(index);
}

}  // namespace norle::workspace
