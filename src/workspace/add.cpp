// Adding the edits on disk to the session's draft. The draft's operations
// are re-derived from the workstream's head on every add: the files
// concerned are read as the draft has them, the edits on disk laid over
// them, and the diff from the head to that result becomes the draft.

#include <algorithm>
#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "applied_drafts.h"
#include "disk_bookkeeping.h"
#include "norle/engine/apply.h"
#include "norle/engine/carry_changes.h"
#include "norle/engine/state_build.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/checkout/checkout_files.h"
#include "norle/store/checkout/checkout_writes.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/checkout/symbol_merge.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "norle/workspace/labels.h"
#include "other_drafts.h"
#include "repo_path_input.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

using Paths = std::set<std::string, std::less<>>;

// "<file>::<symbol>", split at the first "::"; none for a file or folder.
std::optional<std::pair<std::string_view, std::string_view>> symbol_target(
    std::string_view target) {
  const std::size_t split = target.find("::");
  if (split == std::string_view::npos) return std::nullopt;
  return std::pair{target.substr(0, split), target.substr(split + 2)};
}

// The keys of `keyed` (a map in key order) that path_in_targets accepts for
// the normalised `target`: every key for the empty target, else the target
// itself and the range of keys below it as a folder.
void insert_matching(Paths& into, std::string_view target, const auto& keyed) {
  if (target.empty()) {
    for (const auto& entry : keyed) into.insert(into.end(), entry.first);
    return;
  }
  if (const auto same = keyed.find(target); same != keyed.end()) into.insert(same->first);
  const std::string folder = std::string(target) + '/';
  for (auto it = keyed.lower_bound(folder); it != keyed.end() && it->first.starts_with(folder);
       ++it) {
    into.insert(into.end(), it->first);
  }
}

std::vector<std::string> report_labels(const AddReport& report) {
  std::vector<std::string> labels;
  labels.reserve(report.size());
  for (const protocol::ReportLine& line : report) labels.push_back(line.name);
  return labels;
}

// The texts among `files` segmented on the pool as the older-copy rules
// segment them, continuing the draft's version: while the results are held,
// those rules and the diffs that follow look them up instead of parsing
// them one after another. A file that cannot be made is left to them.
std::vector<std::shared_ptr<const protocol::FileState>> segment_ahead(
    const protocol::WorkstreamState& draft_state, const TakenFiles& files,
    const std::map<std::string, store::DiskBlob, std::less<>>& binary,
    const engine::ObjectStore& store) {
  std::vector<const TakenFiles::value_type*> texts;
  for (const auto& entry : files) {
    if (*entry.second && !binary.contains(entry.first)) texts.push_back(&entry);
  }
  return platform::parallel_map(texts.size(), [&](std::size_t i) {
    const auto& [path, bytes] = *texts[i];
    base::Result<std::shared_ptr<const protocol::FileState>> made =
        engine::shared_file_state_from_content(file_of(draft_state.files, path).get(), path,
                                               **bytes, store);
    return made.ok() ? std::move(made).value() : nullptr;
  });
}

// The secret scanner reads no content above 1 MiB.
constexpr std::uint64_t kSecretScanBytes = std::uint64_t{1} << 20;

// What the secret check scans: the texts, and each binary file small
// enough to be scanned (read here), the larger ones by their names alone.
struct ScannedFiles {
  engine::ContentViews views;
  std::list<std::string> held;
};
base::Result<ScannedFiles> with_small_blobs(
    engine::ContentViews texts, const engine::KnownFiles& blobs,
    const std::map<std::string, store::DiskBlob, std::less<>>& on_disk,
    const std::filesystem::path& root, const engine::ObjectStore& store) {
  ScannedFiles out{std::move(texts), {}};
  for (const auto& [path, blob] : blobs) {
    std::string_view content;
    if (const auto disk = on_disk.find(path); disk != on_disk.end()) {
      if (disk->second.size <= kSecretScanBytes) {
        content =
            out.held.emplace_back(NORLE_TRY(store::CheckoutFiles(root).read(disk->second.path)));
      }
    } else {
      std::string first;
      NORLE_TRY(
          store.read_pieces(engine::ObjectKind::Blob, blob.content, [&](std::string_view piece) {
            if (first.size() <= kSecretScanBytes) first += piece;
          }));
      if (first.size() <= kSecretScanBytes) content = out.held.emplace_back(std::move(first));
    }
    out.views.emplace(std::string(path), content);
  }
  return out;
}

// One file of an add: its bytes, held elsewhere (outliving this), or, for a
// binary file, its blob; neither when the file is absent.
struct AddedFile {
  const std::string* bytes = nullptr;
  const engine::KnownFile* blob = nullptr;

  bool present() const { return bytes != nullptr || blob != nullptr; }
  // Binary files compare by their blobs: a text never equals one.
  bool same_as(const AddedFile& other) const {
    if (blob || other.blob) return blob && other.blob && blob->content == other.blob->content;
    return bytes == nullptr ? other.bytes == nullptr
                            : other.bytes != nullptr && *bytes == *other.bytes;
  }
};

// Files of a state read for an add: texts by their bytes, binary files by
// their blobs (never read whole).
struct ReadFiles {
  engine::Contents texts;
  engine::KnownFiles blobs;

  AddedFile find(std::string_view path) const {
    if (const auto text = texts.find(path); text != texts.end()) return {&text->second, nullptr};
    if (const auto blob = blobs.find(path); blob != blobs.end()) return {nullptr, &blob->second};
    return {};
  }
};

// The files of `state` among `paths`, or all of them when `paths` is null.
base::Result<ReadFiles> read_files(const protocol::WorkstreamState& state, const Paths* paths,
                                   const engine::ObjectStore& store) {
  ReadFiles read;
  Paths texts;
  for (const auto& [path, file] : state.files) {
    if (paths && !paths->contains(path)) continue;
    if (engine::is_blob_file(*file)) {
      read.blobs.emplace_hint(read.blobs.end(), path, engine::KnownFile{file, *file->blob});
    } else {
      texts.insert(texts.end(), path);
    }
  }
  read.texts = NORLE_TRY(store::read_state_contents(store::restrict_state(state, texts), store));
  return read;
}

// The files an add ends with: those of `before`, each path set here with
// the bytes or blob held elsewhere (outliving this), bytes held here, or
// absent.
class AfterFiles {
 public:
  explicit AfterFiles(const ReadFiles& before) : before_(before) {}

  AddedFile find(std::string_view path) const {
    if (const auto set = set_.find(path); set != set_.end()) return set->second;
    return before_.find(path);
  }

  void point(std::string path, AddedFile file) { set_.insert_or_assign(std::move(path), file); }
  void hold(std::string path, std::string bytes) {
    point(std::move(path), {&held_.emplace_back(std::move(bytes)), nullptr});
  }

  // changed_keys of `reference` and these files.
  Paths differing_from(const ReadFiles& reference) const {
    Paths keys;
    for (const auto& [path, bytes] : reference.texts) keys.insert(keys.end(), path);
    for (const auto& [path, blob] : reference.blobs) keys.emplace(path);
    for (const auto& [path, bytes] : before_.texts) keys.insert(path);
    for (const auto& [path, blob] : before_.blobs) keys.emplace(path);
    for (const auto& [path, file] : set_) keys.insert(path);
    Paths differing;
    for (const std::string& path : keys) {
      if (!find(path).same_as(reference.find(path))) differing.insert(differing.end(), path);
    }
    return differing;
  }

  // The text files among `paths`, as views.
  engine::ContentViews views(const Paths& paths) const {
    engine::ContentViews out;
    for (const std::string& path : paths) {
      if (const AddedFile file = find(path); file.bytes) {
        out.emplace_hint(out.end(), path, *file.bytes);
      }
    }
    return out;
  }

  // The binary files among `paths`, added to `known`.
  void add_blobs(const Paths& paths, engine::KnownFiles& known) const {
    for (const std::string& path : paths) {
      if (const AddedFile file = find(path); file.blob) {
        known.insert_or_assign(*paths.find(path), *file.blob);
      }
    }
  }

 private:
  const ReadFiles& before_;
  std::map<std::string, AddedFile, std::less<>> set_;
  std::list<std::string> held_;
};

// The binary files found on disk, as known files whose blobs are to be
// taken into the store from disk before anything names them.
struct DiskBlobs {
  std::map<std::string, engine::KnownFile, std::less<>> files;

  explicit DiskBlobs(const store::DiskScan& scan) {
    for (const auto& [path, blob] : scan.blobs) {
      files.emplace(path, engine::KnownFile{std::make_shared<const protocol::FileState>(
                                                engine::blob_file_state(path, blob.hash)),
                                            blob.hash});
    }
  }
  const engine::KnownFile* find(std::string_view path) const {
    const auto found = files.find(path);
    return found == files.end() ? nullptr : &found->second;
  }
};

// The files of `state` (the draft's state on `head`) that differ from the
// head's, that the draft creates from a stored blob and that no other of
// its operations touches: what they hold is known without reading them
// back. Carrying the draft onto the head checked those blobs.
engine::KnownFiles files_created_whole(const protocol::Draft& draft,
                                       const protocol::WorkstreamState& state,
                                       const protocol::WorkstreamState& head) {
  using protocol::Operation;
  // The files created, with their blobs (null for a creation from bytes),
  // and the files any other operation touches.
  using Creation = std::pair<std::string_view, const protocol::Hash*>;
  std::vector<Creation> creations;
  creations.reserve(draft.ops.size());
  std::vector<std::string> others;
  for (const Operation& op : draft.ops) {
    if (const auto* create = std::get_if<Operation::FileCreate>(&op.v)) {
      creations.emplace_back(create->path, create->blob ? &*create->blob : nullptr);
      continue;
    }
    // Operations that may change files without naming them: nothing known.
    if (std::holds_alternative<Operation::TextEdit>(op.v) ||
        std::holds_alternative<Operation::ThreadAdd>(op.v) ||
        std::holds_alternative<Operation::DecisionAdd>(op.v)) {
      return {};
    }
    for (std::string& file : op.touched_files()) others.push_back(std::move(file));
  }
  // A diff lists its creations in key order already.
  if (!std::ranges::is_sorted(creations, {}, &Creation::first)) {
    std::ranges::sort(creations, {}, &Creation::first);
  }
  std::ranges::sort(others);

  engine::KnownFiles known;
  auto file = state.files.begin();
  auto in_head = head.files.begin();
  for (std::size_t i = 0; i < creations.size(); ++i) {
    const auto [path, blob] = creations[i];
    const bool once = (i == 0 || creations[i - 1].first != path) &&
                      (i + 1 == creations.size() || creations[i + 1].first != path) &&
                      !std::ranges::binary_search(others, path, std::less<>{});
    if (!once || blob == nullptr) continue;
    while (file != state.files.end() && file->first < path) ++file;
    if (file == state.files.end() || file->first != path) continue;
    while (in_head != head.files.end() && in_head->first < path) ++in_head;
    if (in_head != head.files.end() && in_head->first == path &&
        protocol::same_file(in_head->second, file->second)) {
      continue;
    }
    known.emplace_hint(known.end(), file->first, engine::KnownFile{file->second, *blob});
  }
  return known;
}

// The keys whose files differ between the states (changed_paths), apart
// from the keys of `apart`.
Paths changed_paths_apart(const protocol::WorkstreamState& x, const protocol::WorkstreamState& y,
                          const engine::KnownFiles& apart) {
  Paths out;
  auto skipped = apart.begin();
  const auto add = [&](const std::string& key) {
    while (skipped != apart.end() && skipped->first < key) ++skipped;
    if (skipped == apart.end() || skipped->first != key) out.insert(out.end(), key);
  };
  auto at_y = y.files.begin();
  for (const auto& [key, file] : x.files) {
    for (; at_y != y.files.end() && at_y->first < key; ++at_y) add(at_y->first);
    if (at_y != y.files.end() && at_y->first == key) {
      if (!protocol::same_file(file, at_y->second)) add(key);
      ++at_y;
    } else {
      add(key);
    }
  }
  for (; at_y != y.files.end(); ++at_y) add(at_y->first);
  return out;
}

// Whether no key of `files` is one of `state`'s.
bool keys_apart(const engine::KnownFiles& files, const protocol::StateFiles& state) {
  auto in_state = state.begin();
  for (const auto& [key, file] : files) {
    while (in_state != state.end() && in_state->first < key) ++in_state;
    if (in_state != state.end() && in_state->first == key) return false;
  }
  return true;
}

// `draft` without its operations, which are not copied.
protocol::Draft without_ops(protocol::Draft& draft) {
  std::vector<protocol::Operation> ops = std::exchange(draft.ops, {});
  protocol::Draft rest = draft;
  draft.ops = std::move(ops);
  return rest;
}

// `ops`, a diff from `base`, with the creation of each of `created` (files
// `base` lacks) among the creations that end them, in key order, as the
// diff gives the creations of known files.
std::vector<protocol::Operation> with_creations(std::vector<protocol::Operation> ops,
                                                const engine::KnownFiles& created,
                                                const protocol::StateFiles& base) {
  using protocol::Operation;
  const auto creation_path = [&base](const Operation& op) -> const std::string* {
    const auto* create = std::get_if<Operation::FileCreate>(&op.v);
    return create && !base.contains(create->path) ? &create->path : nullptr;
  };
  auto tail = ops.end();
  while (tail != ops.begin() && creation_path(*std::prev(tail))) --tail;
  std::vector<Operation> out;
  out.reserve(ops.size() + created.size());
  std::move(ops.begin(), tail, std::back_inserter(out));
  auto known_at = created.begin();
  const auto create_known_before = [&](const std::string* path) {
    for (; known_at != created.end() && (!path || known_at->first < *path); ++known_at) {
      out.push_back(Operation{Operation::FileCreate{std::string(known_at->first), "",
                                                    known_at->second.content, std::nullopt}});
    }
  };
  for (auto it = tail; it != ops.end(); ++it) {
    create_known_before(creation_path(*it));
    out.push_back(std::move(*it));
  }
  create_known_before(nullptr);
  return out;
}

// `state` with the files of `added` (keys it lacks), its id sealed again.
protocol::WorkstreamState with_files(protocol::WorkstreamState state,
                                     const engine::KnownFiles& added) {
  protocol::StateFiles files = std::move(state.files);
  auto at = files.begin();
  for (const auto& [path, file] : added) {
    at = std::next(files.emplace_hint(at, path, file.state));
  }
  return protocol::WorkstreamState::from_files(std::move(files));
}

// Whether a render left every file on disk as it was.
bool wrote_nothing(const store::RenderOutcome& outcome) {
  return outcome.written.empty() && outcome.removed.empty() && outcome.merged.empty();
}

}  // namespace

base::Result<AddReport> WorkspaceImpl::add(const std::vector<std::string>& targets) {
  return add_with_scan(targets, AddOptions{}, std::nullopt);
}

base::Result<AddReport> WorkspaceImpl::add(const std::vector<std::string>& targets,
                                           ScannedDisk scanned) {
  return add_with_scan(targets, AddOptions{}, std::move(scanned));
}

base::Result<AddReport> WorkspaceImpl::add_to_draft(const std::vector<std::string>& targets,
                                                    const AddOptions& options) {
  return add_with_scan(targets, options, std::nullopt);
}

// What an add reads: the draft carried onto the head with the files on disk
// brought to it, the adoption if any, the scan, and the files concerned as
// the draft has them. Held in place: the stages keep views into it.
struct WorkspaceImpl::AddInputs {
  AddInputs(const AddOptions& options, const std::vector<std::string>& targets,
            store::DiskIndex index)
      : options(options), targets(targets), index(std::move(index)) {
    if (this->targets.empty()) this->targets.emplace_back(".");
  }

  const AddOptions& options;
  std::vector<std::string> targets;
  std::string ws;
  DraftOnHead view;
  store::DiskIndex index;
  store::RenderOutcome kept;
  std::optional<Adoption> adoption;
  Paths adopted;
  store::DiskScan scan;
  // The paths the draft changes from the head, apart from the unread ones.
  Paths drafted;
  ReadFiles before;
  // Files the draft creates whole that nothing on disk changed: known by
  // their blobs, not read.
  engine::KnownFiles unread;
  ForeignTaken foreign;
  std::optional<protocol::Hash> unrecorded_head;

  // The draft's state before and after the adoption.
  const protocol::WorkstreamState& pre_adoption() const { return *view.draft_state; }
  const protocol::WorkstreamState& draft_state() const {
    return adoption ? adoption->state : *view.draft_state;
  }
};

// What an add makes of its inputs: the outcomes of the files it selected,
// and the new draft with its state unless nothing changed.
struct WorkspaceImpl::AddChange {
  FileOutcomes selected_outcomes;
  // Files whose edits on disk the draft takes.
  Paths changed_on_disk;
  // Binary files of the scan that the draft names as they are on disk:
  // taken into the store first.
  std::vector<const std::pair<const std::string, store::DiskBlob>*> taken_in;
  protocol::Draft draft;
  store::DraftObject object;
  // Null when nothing changed.
  store::SharedState state;
  AddReport report;
};

base::Result<AddReport> WorkspaceImpl::add_with_scan(const std::vector<std::string>& targets,
                                                     const AddOptions& options,
                                                     std::optional<ScannedDisk> scanned) {
  // The objects of the add are flushed together, before the draft names them.
  const store::ObjectBatch objects;
  const auto add = [&]() -> base::Result<AddReport> {
    // A caller's disk index, taken under the same locks, is what loading
    // again would give. Read once: keeping the un-added edits saves its
    // records, the scan updates it, the older-copy rules read it, and
    // bringing files up to the head saves it at the end.
    AddInputs in(
        options, targets,
        scanned && scanned->index ? std::move(*scanned->index) : store::load_disk_index(*repo_));
    NORLE_TRY(gather_add(in, std::move(scanned)));
    const AddChange change = NORLE_TRY(compute_add(in));
    return commit_add(in, change);
  };
  base::Result<AddReport> report = add();
  // What keeping the un-added edits owed and the add did not write over.
  const base::Status owed = write_owed_records();
  if (report.ok()) NORLE_TRY(owed);
  return report;
}

base::Status WorkspaceImpl::gather_add(AddInputs& in, std::optional<ScannedDisk> scanned) {
  const AddOptions& options = in.options;
  in.ws = NORLE_TRY(current_workstream());
  const std::string& ws = in.ws;
  if (!options.adopt.empty()) {
    std::vector<std::string> adopt_paths;
    for (const std::string& path : options.adopt) {
      adopt_paths.push_back(NORLE_TRY(normalize_repo_path(repo_->root(), path)));
    }
    std::vector<std::string> holders = read_drafts_of(
        store::sessions_with_draft(*repo_, ws), *this, ws,
        [&adopt_paths](std::string_view path) { return path_in_targets(path, adopt_paths); });
    if (!options.from.empty()) {
      std::erase_if(holders, [&options](const std::string& session) {
        return std::ranges::find(options.from, session) == options.from.end();
      });
    }
    NORLE_TRY(lock_sessions(holders));
  }

  // A caller's carry, taken under the same locks, is what carrying again
  // would give.
  std::optional<DraftOnHead> carried = scanned ? std::move(scanned->carried) : std::nullopt;
  in.view = carried ? std::move(*carried) : NORLE_TRY(carry_draft_forward(ws));
  NORLE_TRY(check_rendered_workstream(ws, *in.view.draft_state));
  in.kept = NORLE_TRY(keep_unadded_edits(ws, in.view.draft_state, in.index));

  if (!options.adopt.empty()) {
    in.adoption = NORLE_TRY(adopt(ws, in.view, options.adopt, options.from));
    if (in.adoption) {
      in.targets.insert(in.targets.end(), in.adoption->paths.begin(), in.adoption->paths.end());
      in.adopted.insert(in.adoption->paths.begin(), in.adoption->paths.end());
    }
  }
  const protocol::WorkstreamState& draft_state = in.draft_state();

  // A caller's scan stands while the disk is as it was.
  if (scanned && scanned->base == draft_state.id && wrote_nothing(in.kept)) {
    in.scan = std::move(scanned->scan);
  } else {
    in.scan = NORLE_TRY(scan_disk(draft_state, in.index));
  }

  // The files concerned as the draft has them: read back, or, for files the
  // draft creates whole that this add leaves as they are, known by their
  // blobs.
  if (in.adoption) {
    in.drafted = engine::changed_paths(draft_state, *in.view.head_state);
    in.before = NORLE_TRY(read_files(draft_state, nullptr, object_store_));
  } else {
    Paths read;
    for (const auto& [path, bytes] : in.scan.changed) read.insert(path);
    for (const std::string& target : in.targets) {
      if (const auto symbol = symbol_target(target)) {
        base::Result<std::string> file = normalize_repo_path(repo_->root(), symbol->first);
        if (file.ok()) read.insert(std::move(file).value());
      }
    }
    in.unread = files_created_whole(in.view.draft, draft_state, *in.view.head_state);
    for (const std::string& path : read) in.unread.erase(path);
    in.drafted = changed_paths_apart(draft_state, *in.view.head_state, in.unread);
    Paths concerned = in.drafted;
    concerned.merge(read);
    in.before = NORLE_TRY(read_files(draft_state, &concerned, object_store_));
  }

  in.foreign =
      NORLE_TRY(foreign_draft_takes(ws, in.view, in.scan.changed, in.adopted, in.scan.blobs));
  if (!in.foreign.left_out.empty()) {
    push_notice(NoticeKind::LeftOutForeign, in.foreign.left_out,
                "Left out edits on disk that are in another agent's draft in '" + ws +
                    "' (not yours to add): " + comma_joined(in.foreign.left_out) + ".");
  }
  in.unrecorded_head = unrecorded_copy_head(*this, ws, in.view.info);
  return base::ok_status();
}

base::Result<WorkspaceImpl::AddChange> WorkspaceImpl::compute_add(AddInputs& in) {
  const std::string& ws = in.ws;
  const DraftOnHead& view = in.view;
  const protocol::WorkstreamState& draft_state = in.draft_state();
  AddChange change;
  const std::vector<std::shared_ptr<const protocol::FileState>> segmented =
      segment_ahead(*view.draft_state, in.foreign.files, in.scan.blobs, object_store_);
  // The new contents: `before` with each considered file as taken from
  // disk, or absent. A binary file on disk is taken by its blob.
  const DiskBlobs disk_blobs(in.scan);
  FileOutcomes outcomes;
  std::map<std::string, AddedFile, std::less<>> taken;
  std::list<std::string> decided_contents;
  for (const auto& [path, bytes] : in.foreign.files) {
    const engine::KnownFile* blob = disk_blobs.find(path);
    OlderCopyDecision decided = NORLE_TRY(older_copy_decision(
        ws, view, in.index, in.unrecorded_head, path, *bytes, blob ? blob->state : nullptr));
    AddedFile file;
    if (decided.as_on_disk) {
      file = blob ? AddedFile{nullptr, blob} : AddedFile{*bytes ? &**bytes : nullptr, nullptr};
    } else if (decided.outcome.content) {
      file.bytes = &decided_contents.emplace_back(std::move(*decided.outcome.content));
    }
    taken.emplace_hint(taken.end(), path, file);
    outcomes.emplace(path, std::move(decided.outcome));
  }
  const auto new_file = [&](std::string_view path) -> AddedFile {
    if (const auto found = taken.find(path); found != taken.end()) return found->second;
    return in.before.find(path);
  };

  // Every key of the new contents is one of the draft state's or of the
  // outcomes'.
  AfterFiles after(in.before);
  Paths selected;
  for (const std::string& target : in.targets) {
    if (const auto symbol = symbol_target(target)) {
      const std::string file = NORLE_TRY(normalize_repo_path(repo_->root(), symbol->first));
      engine::Contents in_after;
      if (const AddedFile found = after.find(file); found.bytes)
        in_after.emplace(file, *found.bytes);
      engine::Contents in_new;
      if (const AddedFile found = new_file(file); found.bytes) in_new.emplace(file, *found.bytes);
      NORLE_TRY(store::resolve_add_target(object_store_, draft_state, in_after, in_new, file,
                                          symbol->second));
      if (auto merged = in_after.find(file); merged != in_after.end()) {
        after.hold(file, std::move(merged->second));
      } else {
        after.point(file, {});
      }
      selected.insert(file);
      continue;
    }
    const std::string normalized = NORLE_TRY(normalize_repo_path(repo_->root(), target));
    Paths matching;
    insert_matching(matching, normalized, draft_state.files);
    insert_matching(matching, normalized, outcomes);
    if (matching.empty()) {
      // A leftover of the files rendered before, removed just now: the
      // caller's scan saw it, but there is nothing left to add.
      if (std::ranges::find(in.kept.removed, normalized) != in.kept.removed.end()) continue;
      return base::Error("'" + target + "' does not match any file on disk or in '" + ws + "'.");
    }
    for (const std::string& path : matching) {
      // An unread file stays as the draft has it: nothing on disk changed it.
      if (!in.unread.contains(path)) after.point(path, new_file(path));
      selected.insert(path);
    }
  }

  for (auto& [path, outcome] : outcomes) {
    if (!selected.contains(path)) continue;
    for (const std::string& message : outcome.messages) {
      push_notice(NoticeKind::Note, {}, message);
    }
    change.selected_outcomes.emplace(path, std::move(outcome));
  }
  if (in.adoption) after.hold(in.adoption->decision_file, in.adoption->decision_text);

  // Bringing a file on disk up to the head, where its copy is older, reads
  // it: a binary file's bytes are read for that alone.
  for (const auto& [path, outcome] : change.selected_outcomes) {
    const auto blob = in.scan.blobs.find(path);
    if (blob == in.scan.blobs.end() || (!outcome.copy_is_older && outcome.kept.empty())) continue;
    in.scan.changed.insert_or_assign(
        path, NORLE_TRY(store::CheckoutFiles(repo_->root()).read(blob->second.path)));
  }

  change.changed_on_disk = after.differing_from(in.before);
  if (change.changed_on_disk.empty() && !in.adoption) return change;

  // Only files whose bytes differ from the reference are scanned and
  // described.
  const ReadFiles adopted_reference =
      in.adoption ? NORLE_TRY(read_files(in.pre_adoption(), nullptr, object_store_)) : ReadFiles{};
  const Paths changed =
      in.adoption ? after.differing_from(adopted_reference) : change.changed_on_disk;
  engine::KnownFiles changed_blobs;
  after.add_blobs(changed, changed_blobs);
  NORLE_TRY(check_secrets(NORLE_TRY(with_small_blobs(after.views(changed), changed_blobs,
                                                     in.scan.blobs, repo_->root(), object_store_))
                              .views));
  engine::KnownFiles taken_in = changed_blobs;
  after.add_blobs(change.changed_on_disk, taken_in);
  for (const auto& [path, blob] : taken_in) {
    if (const auto on_disk = in.scan.blobs.find(path);
        on_disk != in.scan.blobs.end() && on_disk->second.hash == blob.content) {
      change.taken_in.push_back(&*on_disk);
    }
  }

  // The files created whole that nothing changed stay the creations of
  // their blobs while no file of the head is gone from the rest (a move
  // could continue one): only the rest is diffed and applied again.
  Paths drafted = in.drafted;
  drafted.insert(change.changed_on_disk.begin(), change.changed_on_disk.end());
  const bool creations_kept =
      !in.unread.empty() && keys_apart(in.unread, view.head_state->files) &&
      std::ranges::none_of(drafted, [&](const std::string& path) {
        return view.head_state->files.contains(path) && !after.find(path).present();
      });
  engine::KnownFiles known;
  if (!creations_kept) {
    known = in.unread;
    for (const auto& [path, file] : in.unread) drafted.insert(std::string(path));
  }
  after.add_blobs(drafted, known);
  std::vector<protocol::Operation> diffed = NORLE_TRY(
      diff_file_views(object_store_, *view.head_state, after.views(drafted), known, drafted));
  change.draft = without_ops(in.view.draft);
  change.draft.ops = creations_kept ? with_creations(diffed, in.unread, view.head_state->files)
                                    : std::move(diffed);
  const std::vector<protocol::Operation>& applied_ops = creations_kept ? diffed : change.draft.ops;
  // With no draft on the head before, the report's diff is the draft's.
  const bool from_head = !in.adoption && in.pre_adoption().id == view.head_state->id;
  const std::vector<protocol::Operation> report_ops =
      from_head ? change.draft.ops
                : NORLE_TRY(diff_file_views(object_store_, in.pre_adoption(), after.views(changed),
                                            changed_blobs, changed));
  change.draft.base_head = view.info.head;
  change.draft.updated_at = base::Timestamp::now();
  for (const auto& [path, outcome] : change.selected_outcomes) {
    for (const CopyConflict& conflict : outcome.conflicts) {
      change.draft.seen.insert_or_assign(conflict.symbol.label(), conflict.copy_version);
    }
  }
  if (!change.draft.seen.empty()) {
    Paths labels;
    for (const protocol::Operation& op : change.draft.ops) {
      for (std::string& label : operation_labels(op)) labels.insert(std::move(label));
    }
    std::erase_if(change.draft.seen,
                  [&labels](const auto& entry) { return !labels.contains(entry.first); });
  }

  base::Result<protocol::WorkstreamState> applied =
      engine::apply_ops(*view.head_state, applied_ops, object_store_, known);
  if (!applied.ok()) return base::Error(engine_text(applied.error()));
  if (creations_kept) applied = with_files(std::move(applied).value(), in.unread);
  change.state = std::make_shared<const protocol::WorkstreamState>(std::move(applied).value());
  change.object = store::draft_object(change.draft);
  AppliedDrafts::global().remember(view.head_state->id, change.object.id, change.state);
  change.report = protocol::describe_operations(report_ops, in.pre_adoption(), *change.state);
  return change;
}

base::Result<AddReport> WorkspaceImpl::commit_add(AddInputs& in, const AddChange& change) {
  const std::string& ws = in.ws;
  if (!change.state) {
    NORLE_TRY(bring_older_files_up(ws, in.view, in.draft_state(), {}, in.scan.changed,
                                   change.selected_outcomes, in.index));
    return AddReport{};
  }
  // The binary files taken from disk go into the store, a piece at a time,
  // before the draft names them.
  for (const auto* blob : change.taken_in) {
    NORLE_TRY(store::store_disk_blob(repo_->root(), blob->second, object_store_)
                  .context("adding " + blob->first));
  }
  // The files on disk show the new draft's state from its write on. The
  // draft's object and the pending render join the blobs in the batch,
  // flushed together before the log and the draft name them.
  const std::optional<protocol::Hash> draft_id =
      store::is_empty_draft(change.draft) ? std::nullopt : std::optional(change.object.id);
  if (draft_id) NORLE_TRY(store::store_draft_object(*repo_, change.object));
  NORLE_TRY(begin_pending_render(ws, draft_id, change.state->id, in.view.info.head));
  NORLE_TRY(write_draft(ws, in.view.draft, change.draft, report_labels(change.report),
                        protocol::DraftVia::Add,
                        in.view.draft_object ? &*in.view.draft_object : nullptr, &change.object));
  if (in.adoption) NORLE_TRY(record_adoption(ws, *in.adoption));
  note_rendered_head(change.state->id, in.view.info.head);
  NORLE_TRY(record_rendered(ws, change.state));
  NORLE_TRY(store::remove_pending_render(session_key_));
  // What the files taken render to, known now rather than at the next scan.
  for (const std::string& path : change.changed_on_disk) {
    if (const auto file = change.state->files.find(path); file != change.state->files.end()) {
      in.index.note_rendered(protocol::file_hash_cached(file->second),
                             NORLE_TRY(engine::file_content_hash(*file->second, object_store_)));
    }
  }
  NORLE_TRY(bring_older_files_up(
      ws, in.view, *change.state,
      std::vector<std::string>(change.changed_on_disk.begin(), change.changed_on_disk.end()),
      in.scan.changed, change.selected_outcomes, in.index));
  return change.report;
}

}  // namespace norle::workspace
