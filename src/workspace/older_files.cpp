// After an add: files whose copy on disk was rendered from an older head
// get the head's version of the symbols the user did not edit, and the
// disk index learns what the files on disk now show.

#include <algorithm>
#include <set>

#include "disk_bookkeeping.h"
#include "norle/engine/state_build.h"
#include "norle/engine/symbol_versions.h"
#include "norle/protocol/values/symbol_names.h"
#include "norle/store/checkout/checkout_writes.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/symbol_merge.h"
#include "norle/store/objects/state_objects.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

// The same name under which older_copy_decision looks up a hold on a file as a whole.
constexpr std::string_view kWholeFile = "<file>";

using FilePtr = std::shared_ptr<const protocol::FileState>;

bool is_whole_file(const protocol::SymbolId& symbol) {
  return symbol.kind == protocol::SymbolKind::File && symbol.qualified_path == kWholeFile;
}

// Everything known about one path while it is brought up.
class PathView {
 public:
  // Keeps references to the path's characters, the disk bytes and the store, so all three must
  // outlive the view; only the after file is shared in ownership.
  PathView(std::string_view path, const std::optional<std::string>& disk, FilePtr after_file,
           const engine::ObjectStore& store)
      : path(path), disk(disk), after_file(std::move(after_file)), store_(store) {}

  // The disk bytes segmented as a continuation of the after state's file;
  // null when the file is gone or cannot be segmented. Built on first use:
  // most files need no segmenting here.
  const protocol::FileState* disk_form() const {
    // The outer optional says whether segmenting was tried, the inner one whether it worked, so a
    // failure is remembered and not tried again.
    if (!disk_form_) {
      disk_form_.emplace();
      if (disk) {
        base::Result<protocol::FileState> form =
            engine::file_state_from_content(after_file.get(), path, *disk, store_);
        if (form.ok()) *disk_form_ = std::move(form).value();
      }
    }
    return disk_form_->has_value() ? &**disk_form_ : nullptr;
  }

  const std::string_view path;
  const std::optional<std::string>& disk;
  const FilePtr after_file;

 private:
  const engine::ObjectStore& store_;
  // Filled in by a const method without a lock, so one view must not be used from several threads.
  mutable std::optional<std::optional<protocol::FileState>> disk_form_;
};

// A held symbol is let go once the after state and the disk agree on it.
void release_settled_holds(store::DiskIndex& index, const PathView& view) {
  const store::RenderedFrom* record = index.rendered_from_of(view.path);
  if (record == nullptr) return;
  // Names are collected first and released afterwards, so that record->held does not change while
  // it is being walked.
  std::vector<std::string> settled;
  for (const auto& [qualified_path, held] : record->held) {
    const protocol::Segment* in_after =
        view.after_file ? view.after_file->find_by_qualified_path(qualified_path) : nullptr;
    const protocol::Segment* on_disk =
        view.disk_form() ? view.disk_form()->find_by_qualified_path(qualified_path) : nullptr;
    // Absent on both sides counts as agreement. With f at 3 in both the after state and on disk,
    // its hold goes; with g at 2 and 9, its hold stays.
    const bool same = (in_after == nullptr && on_disk == nullptr) ||
                      (in_after != nullptr && on_disk != nullptr &&
                       in_after->content_hash() == on_disk->content_hash());
    if (same) settled.push_back(qualified_path);
  }
  for (const std::string& qualified_path : settled) {
    index.release_held_symbols(view.path, qualified_path);
  }
}

// Whether the draft already holds the disk's side of every conflict.
base::Result<bool> draft_settles(const std::vector<protocol::SymbolId>& conflicts,
                                 const PathView& view, const engine::ObjectStore& store) {
  // No conflicts at all means settled, and one unmatched conflict is enough to answer no.
  for (const protocol::SymbolId& symbol : conflicts) {
    if (is_whole_file(symbol)) {
      std::optional<std::string> after_bytes;
      if (view.after_file) after_bytes = NORLE_TRY(engine::file_bytes(*view.after_file, store));
      // Compares optionals, so a file absent from both the draft and the disk is also a match.
      if (after_bytes != view.disk) return false;
    } else {
      if (view.disk_form() == nullptr) return false;
      if (engine::symbol_version(view.after_file.get(), symbol) !=
          engine::symbol_version(view.disk_form(), symbol)) {
        return false;
      }
    }
  }
  return true;
}

// Takes each symbol's version from `source` into `target` (both holding
// only `path`); false at the first one that cannot be taken.
bool take_symbols(const engine::ObjectStore& store, const protocol::WorkstreamState& base,
                  std::string_view path, const std::vector<protocol::SymbolId>& symbols,
                  std::string& target, const std::string& source, bool stop_at_failure) {
  // Works on a copy of target and assigns it back only at the end, so a false return leaves target
  // as it was.
  engine::Contents view{{std::string(path), target}};
  const engine::Contents from{{std::string(path), source}};
  for (const protocol::SymbolId& symbol : symbols) {
    // The attempt is made for each symbol whatever the flag says; without stop_at_failure a symbol
    // that fails is passed over and the rest are still taken.
    if (!store::resolve_add_target(store, base, view, from, path, symbol.qualified_path).ok() &&
        stop_at_failure) {
      return false;
    }
  }
  const auto found = view.find(path);
  if (found == view.end()) return false;
  target = found->second;
  return true;
}

}  // namespace

// Handles each path in a fixed order: release settled holds, merge an older copy to the head, put
// in the kept symbols, write the disk, then record the head. The index is saved once, after the
// last path, so an error on the way returns before the save even though earlier files may already
// be rewritten.
base::Status WorkspaceImpl::bring_older_files_up(
    std::string_view ws, const DraftOnHead& on_head, const protocol::WorkstreamState& after,
    const std::vector<std::string>& changed,
    const std::map<std::string, std::optional<std::string>, std::less<>>& disk,
    const FileOutcomes& outcomes, store::DiskIndex& index) const {
  const protocol::Hash& head = on_head.info.head;
  const protocol::WorkstreamState& head_state = *on_head.head_state;
  const std::set<std::string, std::less<>> in_changed(changed.begin(), changed.end());
  // The union of changed paths and paths with an outcome: a file can need its kept symbols even
  // when the add changed nothing in it.
  std::set<std::string, std::less<>> paths = in_changed;
  for (const auto& [path, outcome] : outcomes) paths.insert(path);
  const store::ReadState read_state = [this](const protocol::Hash& id) {
    return backend_->read_state(id);
  };

  for (const std::string& path : paths) {
    const bool was_changed = in_changed.contains(path);
    const auto on_disk = disk.find(path);
    // With no entry there are no disk bytes to bring up, and only the record can move. An entry
    // holding an empty optional is different: it says that the file is not on disk.
    if (on_disk == disk.end()) {
      if (was_changed) index.set_rendered_from(path, ws, head);
      continue;
    }
    const PathView view(path, on_disk->second, file_of(after.files, path), object_store_);
    if (was_changed) release_settled_holds(index, view);

    // The bytes to leave on disk, where they are not those on disk already.
    std::optional<std::optional<std::string>> replaced;
    // Tells whether the path may be recorded at the head. It starts true only for changed paths
    // and is only ever cleared below, so an unchanged path keeps its old record.
    bool ok = was_changed;
    const auto outcome = outcomes.find(path);
    if (outcome != outcomes.end() && outcome->second.copy_is_older && was_changed) {
      base::Result<FilePtr> copy_file =
          store::file_in_state(*repo_, read_state, outcome->second.copy_head, path);
      // A copy that cannot be read goes into the merge as null, just as if that state had no such
      // file.
      const FilePtr copy = copy_file.ok() ? *copy_file : nullptr;
      const std::optional<std::string_view> disk_view =
          view.disk ? std::optional<std::string_view>(*view.disk) : std::nullopt;
      const store::FileMerge merge = NORLE_TRY(store::merge_file_to_head(
          path, copy, file_of(head_state.files, path), disk_view, object_store_));
      // Conflicts may be resolved from the disk only if the draft already holds the disk's side.
      // Otherwise the merge is not used and the record stays where it was, so the file still
      // counts as an older copy next time.
      if (!NORLE_TRY(draft_settles(merge.conflicts, view, object_store_))) {
        // A settled conflict over the whole file matches neither branch: the draft equals the
        // disk, so the bytes stay and the head is still recorded.
        ok = false;
      } else if (std::ranges::none_of(merge.conflicts, is_whole_file)) {
        replaced = merge.bytes;
        // The merged bytes do not yet carry the user's side of the conflicts, so those symbols are
        // copied in from the disk; if one fails, both the merge and the record are given up.
        if (!merge.conflicts.empty() && *replaced && view.disk &&
            !take_symbols(object_store_, head_state, path, merge.conflicts, **replaced, *view.disk,
                          true)) {
          replaced.reset();
          ok = false;
        }
      }
    }
    if (outcome != outcomes.end() && !outcome->second.kept.empty()) {
      const std::optional<std::string> after_bytes =
          NORLE_TRY(engine::read_state_file(after, path, object_store_));
      // Builds on the merged bytes if there are any, so that the kept symbols do not undo the
      // merge.
      if (!replaced) replaced = view.disk;
      if (after_bytes && *replaced) {
        // The result is ignored on purpose of the flag: a symbol that cannot be taken stays as it
        // is.
        take_symbols(object_store_, after, path, outcome->second.kept, **replaced, *after_bytes,
                     false);
      }
    }

    // An unset outer optional means leave the disk alone, while a set one with nothing inside
    // means remove the file.
    const std::optional<std::string>& final_bytes = replaced ? *replaced : view.disk;
    const bool removed = !final_bytes && view.disk;
    // Equal bytes are not written again, and such a file gets no notice either.
    const bool written = final_bytes && final_bytes != view.disk;
    if (removed) NORLE_TRY(store::remove_checkout_file(repo_->root(), path));
    if (written) NORLE_TRY(store::write_checkout_file(repo_->root(), path, *final_bytes));
    if (removed || written) {
      push_notice(NoticeKind::BroughtUpToHead, {path},
                  "Brought " + path + " on disk up to the head of '" + std::string(ws) +
                      "' where your copy was older (symbols you did not edit).");
    }
    // Comes after the write, so that the index never claims a head for bytes that failed to reach
    // the disk.
    if (ok) index.set_rendered_from(path, ws, head);
  }
  return store::save_disk_index(index);
}

}  // namespace norle::workspace
