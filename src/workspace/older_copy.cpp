// Edits made on an older copy: a file on disk may have been rendered from
// an older head than the workstream's. A difference the user did not make
// keeps the workstream's version; an edit made on top of an older version
// is taken and noted, with the version it was based on.

#include <algorithm>
#include <set>

#include "disk_bookkeeping.h"
#include "norle/engine/state_build.h"
#include "norle/engine/symbol_versions.h"
#include "norle/protocol/values/symbol_names.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/checkout/symbol_merge.h"
#include "norle/store/local/symbol_history.h"
#include "norle/store/objects/state_objects.h"
#include "norle/workspace/labels.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

using Version = std::optional<protocol::SeenVersion>;
using FilePtr = std::shared_ptr<const protocol::FileState>;

// Bounds only the history lookup that words the messages; which symbols count as kept or
// conflicting does not depend on it.
constexpr std::size_t kChangesPerSymbol = 6;

// Versions compare by their whole hash; absent equals only absent.
bool same(const Version& a, const Version& b) {
  if (!a || !b) return !a && !b;
  return a->whole == b->whole;
}

// A symbol the file lacks and a file that is missing altogether (an empty map) both come out as an
// absent version.
Version version_in(const engine::SymbolVersions& versions, const protocol::SymbolId& id) {
  const auto found = versions.find(id);
  return found == versions.end() ? Version{} : Version{found->second};
}

// Decides between comparing symbol by symbol and comparing the file as one unit. Null, blob,
// withheld and unparsed files are handled as one unit.
bool structured(const protocol::FileState* file) {
  return file != nullptr && !file->blob && !file->withheld &&
         (file->status == protocol::FileStatus::Parsed ||
          file->status == protocol::FileStatus::ParsedWithErrors);
}

// The copy a file on disk was made from: its head, the index's holds of
// it, and its file there (null when that state lacks it).
struct Copy {
  std::optional<protocol::Hash> head;
  // Borrowed from the disk index, so the index must outlive the copy and its record must not
  // change meanwhile.
  const store::HeldSymbols* held = nullptr;
  // True once the head's state was read. It tells "that state has no such file" (known, null file)
  // from "that state could not be read" (unknown, null file).
  bool known = false;
  FilePtr file;
};

// What the copy tells about one symbol: its version, or nothing to compare
// against (the copy is unknown and holds nothing for it).
struct CopyVersion {
  // When false, version means nothing; when true, an absent version says that the copy did not
  // have the symbol.
  bool comparable = false;
  Version version;
};

// A hold wins over the copy's file, because it records a version for this one symbol apart from
// the head the rest was rendered from. The callback runs only when there is no hold and the copy
// is known.
CopyVersion copy_version_of(const Copy& copy, std::string_view held_name,
                            const std::function<Version()>& from_copy) {
  if (copy.held != nullptr) {
    const auto held = copy.held->find(held_name);
    if (held != copy.held->end()) {
      // A hold needs both hashes to name a version; without them the symbol counts as absent from
      // the copy, which is still something to compare against.
      if (held->second.whole && held->second.body) {
        return {true, protocol::SeenVersion{*held->second.whole, *held->second.body}};
      }
      return {true, std::nullopt};
    }
  }
  if (!copy.known) return {};
  return {true, from_copy()};
}

// The difference comes from the workstream, not from the user.
bool keeps_workstream(const Version& copy, const Version& disk) {
  // With the copy at v1, the head at v2 and the disk still at v1, the user did not touch the
  // symbol. A symbol absent from both copy and disk is the same case: the workstream added it
  // later, the user did not delete it.
  return copy ? same(disk, copy) : !disk;
}

// A plain edit: the copy, or the disk, agrees with the head.
bool is_plain_edit(const Version& copy, const Version& disk, const Version& head) {
  // With copy v1, head v1 and disk v2 only the user changed it; with copy v1, head v2 and disk v2
  // both sides arrived at the same version. Copy v1, head v2 and disk v3 is neither, and so a
  // conflict. Absence counts as a version of its own on each side.
  return (copy && same(copy, head)) || (!copy && !head) || (disk && same(disk, head)) ||
         (!disk && !head);
}

// A conflict entry carries a plain version, so a symbol the copy did not have is entered as a
// default-constructed one.
protocol::SeenVersion or_zeros(const Version& version) {
  return version ? *version : protocol::SeenVersion{};
}

}  // namespace

// Finds the head for files that have no record in the disk index. The session's rendered head
// comes first, then the disk marker, and each counts only if it names this workstream. A session
// or marker that cannot be read is treated as absent rather than as an error.
std::optional<protocol::Hash> unrecorded_copy_head(const WorkspaceImpl& workspace,
                                                   std::string_view ws,
                                                   const protocol::WorkstreamMeta& meta) {
  const base::Result<store::ActiveSession> session = workspace.own_session();
  if (session.ok() && session->workstream_slug == ws && session->rendered_head) {
    return session->rendered_head;
  }
  const base::Result<std::optional<store::DiskMarker>> marker = workspace.disk_marker();
  if (!marker.ok() || !*marker || (*marker)->workstream != ws) return std::nullopt;
  const protocol::Hash& view = (*marker)->view;
  // The marker's view is used only if this workstream's metadata knows it, as its head or as a
  // state before or after some history entry.
  const bool in_history =
      view == meta.head || std::ranges::any_of(meta.history, [&view](const auto& entry) {
        return entry.state_before == view || entry.state_after == view;
      });
  return in_history ? std::optional(view) : std::nullopt;
}

base::Result<FileOutcome> WorkspaceImpl::older_copy_outcome(
    std::string_view ws, const DraftOnHead& view, const store::DiskIndex& index,
    const std::optional<protocol::Hash>& unrecorded_head, std::string_view path,
    const std::optional<std::string>& disk) const {
  OlderCopyDecision decided =
      NORLE_TRY(older_copy_decision(ws, view, index, unrecorded_head, path, disk));
  // The decision leaves the content unset when the disk is taken unaltered; the bytes are filled
  // in only here, so callers of older_copy_decision need not pay for the copy.
  if (decided.as_on_disk) decided.outcome.content = disk;
  return std::move(decided.outcome);
}

// Compares four versions of a file: the copy it was rendered from, the disk, the draft and the
// head. Where disk and draft differ, each symbol is kept from the workstream, noted as a conflict
// or taken as a plain edit. Files that cannot be compared by symbol go through the same choice as
// one unit.
base::Result<OlderCopyDecision> WorkspaceImpl::older_copy_decision(
    std::string_view ws, const DraftOnHead& view, const store::DiskIndex& index,
    const std::optional<protocol::Hash>& unrecorded_head, std::string_view path,
    const std::optional<std::string>& disk, FilePtr disk_form) const {
  OlderCopyDecision decided;
  FileOutcome& outcome = decided.outcome;

  Copy copy;
  // A record for another workstream gives neither head nor holds, and it also rules out the
  // unrecorded head, so nothing is comparable and the disk's version stands.
  if (const store::RenderedFrom* record = index.rendered_from_of(path)) {
    if (record->workstream == ws) {
      copy.head = record->head;
      copy.held = &record->held;
    }
  } else {
    copy.head = unrecorded_head;
  }
  if (copy.head) {
    const store::ReadState read_state = [this](const protocol::Hash& id) {
      return backend_->read_state(id);
    };
    // A failed read is not passed on: the copy stays unknown, and only its holds can still be
    // compared.
    base::Result<FilePtr> file = store::file_in_state(*repo_, read_state, *copy.head, path);
    if (file.ok()) {
      copy.known = true;
      copy.file = std::move(file).value();
    }
    outcome.copy_is_older = *copy.head != view.info.head;
    if (outcome.copy_is_older) outcome.copy_head = *copy.head;
  }

  const FilePtr& draft_file = file_of(view.draft_state->files, path);
  const FilePtr& head_file = file_of(view.head_state->files, path);
  if (disk && !disk_form) {
    // If the disk's bytes cannot be built into a file state, the form stays null and the file is
    // handled as one unit further down.
    base::Result<FilePtr> built =
        engine::shared_file_state_from_content(draft_file.get(), path, *disk, object_store_);
    if (built.ok()) disk_form = std::move(built).value();
  }

  const engine::ChangeAuthor me{actor_.user,
                                actor_.agent ? std::optional(actor_.agent->name) : std::nullopt};
  const auto who_changed = [&](const std::set<protocol::SymbolId>& symbols) {
    return store::symbols_changed_since(*backend_, *repo_, view.info.history, symbols, std::nullopt,
                                        kChangesPerSymbol)
        .changes;
  };

  if (structured(draft_file.get()) && disk_form && structured(disk_form.get())) {
    // In each change, before is the draft's version and after is the disk's.
    const std::vector<engine::SymbolChange> changes = engine::changed_symbols_between(
        single_file_state(std::string(path), draft_file),
        single_file_state(std::string(path), disk_form), engine::FileKeys{std::string(path)});
    const engine::SymbolVersions head_versions =
        head_file ? engine::symbol_versions(*head_file) : engine::SymbolVersions{};
    const engine::SymbolVersions copy_versions =
        copy.file ? engine::symbol_versions(*copy.file) : engine::SymbolVersions{};

    // Points into changes, which must stay unmodified until the messages are written.
    std::vector<const engine::SymbolChange*> conflicting;
    for (const engine::SymbolChange& change : changes) {
      const Version head = version_in(head_versions, change.symbol);
      // Where the draft already differs from the head, it holds a change of its own to this
      // symbol, and the disk's version is taken as a further edit on top of it.
      if (!same(change.before, head)) continue;
      const CopyVersion from_copy = copy_version_of(copy, change.symbol.qualified_path, [&] {
        return version_in(copy_versions, change.symbol);
      });
      if (!from_copy.comparable) continue;
      // Say g is 2 in the copy and 20 in head and draft: a disk that still has 2 keeps the
      // workstream's 20, while a disk with 3 is a conflict. Had the copy shown 20 already, the 3
      // would be a plain edit.
      if (keeps_workstream(from_copy.version, change.after)) {
        outcome.kept.push_back(change.symbol);
      } else if (!is_plain_edit(from_copy.version, change.after, head)) {
        outcome.conflicts.push_back({change.symbol, or_zeros(from_copy.version)});
        conflicting.push_back(&change);
      }
    }
    if (!conflicting.empty()) {
      std::set<protocol::SymbolId> symbols;
      for (const engine::SymbolChange* change : conflicting) symbols.insert(change->symbol);
      // One lookup covers all conflicting symbols, and it is made only when there are some.
      const engine::SymbolHistory history = who_changed(symbols);
      for (const engine::SymbolChange* change : conflicting) {
        outcome.messages.push_back(label_symbol_ids(change->symbol) +
                                   ": your edit is based on a version " +
                                   changed_by_label(me, history, change->symbol) +
                                   " changed since your copy; when you stitch it goes to them as "
                                   "a suggestion and the workstream keeps theirs.");
      }
    }
    // The content starts as the disk's bytes, and the draft's version of each kept symbol is put
    // into it; edits and conflicts thus stay as they are on disk.
    if (!outcome.kept.empty()) {
      const std::string draft_bytes = NORLE_TRY(engine::file_bytes(*draft_file, object_store_));
      engine::Contents taken{{std::string(path), disk.value_or(std::string())}};
      const engine::Contents from_draft{{std::string(path), draft_bytes}};
      for (const protocol::SymbolId& symbol : outcome.kept) {
        // Each call changes taken in place, so later symbols build on earlier ones. A symbol that
        // cannot be placed costs a message, not the whole add.
        const base::Status put = store::resolve_add_target(object_store_, *view.draft_state, taken,
                                                           from_draft, path, symbol.qualified_path);
        if (!put.ok()) {
          outcome.messages.push_back(label_symbol_ids(symbol) +
                                     ": could not keep the workstream's version (" +
                                     put.error().root_message() + "); taken as it is on disk.");
        }
      }
      const auto found = taken.find(path);
      outcome.content =
          found == taken.end() ? std::nullopt : std::optional(std::move(found->second));
      // Without this, older_copy_outcome would overwrite the composed content with the raw disk
      // bytes.
      decided.as_on_disk = false;
    }
    return decided;
  }

  // From here on the file is one unit, because the draft's or the disk's side has no usable
  // symbols, for instance when the file is gone from disk.
  const protocol::SymbolId whole = protocol::file_symbol_id(path);
  const Version head_version = engine::symbol_version(head_file, whole);
  if (!same(engine::symbol_version(draft_file, whole), head_version)) return outcome;
  const CopyVersion from_copy =
      copy_version_of(copy, "<file>", [&] { return engine::symbol_version(copy.file, whole); });
  if (!from_copy.comparable) return outcome;
  const Version disk_version = disk_form ? engine::symbol_version(disk_form, whole) : Version{};
  // Where the copy had no file, the test is on the disk itself and not on disk_version, which is
  // also absent for a file that is there but could not be built into a form.
  if (from_copy.version ? same(disk_version, from_copy.version) : !disk) {
    // If the draft has no such file, the content stays empty: a file the workstream dropped is not
    // brought back by an untouched old copy.
    if (draft_file) outcome.content = NORLE_TRY(engine::file_bytes(*draft_file, object_store_));
    decided.as_on_disk = false;
    outcome.kept.push_back(whole);
    return decided;
  }
  if (is_plain_edit(from_copy.version, disk_version, head_version)) return outcome;
  // The content is left unset and as_on_disk untouched, so the user's bytes are taken along with
  // the noted conflict.
  outcome.conflicts.push_back({whole, or_zeros(from_copy.version)});
  outcome.messages.push_back(std::string(path) + ": your copy is older than '" + std::string(ws) +
                             "' (" + changed_by_label(me, who_changed({whole}), whole) +
                             " changed it since); when you stitch, your version goes to them as "
                             "a suggestion and the workstream keeps theirs.");
  return decided;
}

}  // namespace norle::workspace
