/*
 * Keeps one pretty JSON file per session and workstream, and stores drafts as blobs when asked. A
 * load reads the file each time and asks KeptDrafts for an entry with the same path and bytes; a
 * match spares the parse. A save drops the kept entry, writes or removes the file, and then keeps
 * the new text. The blob form is the compact JSON, whose hash is its id, and differs from the text
 * on disk.
 */
#include "norle/store/objects/drafts.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "kept_drafts.h"
#include "norle/base/utf8.h"
#include "norle/engine/object_store.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/workstream_name.h"
#include "norle/store/objects/dir_listing.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/record_file.h"

namespace norle::store {

namespace fs = std::filesystem;

namespace {

// The encoding keeps the name a single path component: "feature/x" becomes "feature%2Fx.json".
std::string draft_file_name(std::string_view workstream) {
  return protocol::encode_workstream_dir_name(workstream) + ".json";
}

}  // namespace

fs::path draft_path(const fs::path& dir, std::string_view session, std::string_view workstream) {
  return dir / "drafts" / session / draft_file_name(workstream);
}

base::Result<std::optional<protocol::Draft>> load_draft(const Repo& repo, std::string_view session,
                                                        std::string_view workstream) {
  return std::move(NORLE_TRY(load_draft_with_object(repo, session, workstream)).draft);
}

LoadedDraft::LoadedDraft(std::shared_ptr<const KeptDraft> kept) : kept_(std::move(kept)) {
  // The caller gets its own copy of the draft and may change or move it without touching the
  // shared entry.
  if (kept_) draft = kept_->draft();
}

// Requires that a draft was found; without a file kept_ is null.
DraftObject LoadedDraft::object() const { return kept_->object(); }

base::Result<LoadedDraft> load_draft_with_object(const Repo& repo, std::string_view session,
                                                 std::string_view workstream) {
  fs::path path = draft_path(repo.dir(), session, workstream);
  std::optional<std::string> bytes = NORLE_TRY(read_file_if_exists(path));
  KeptDrafts& kept = KeptDrafts::global();
  if (!bytes) {
    // The file is gone, so an entry for it has no more use.
    kept.forget(path);
    return LoadedDraft(nullptr);
  }
  if (std::shared_ptr<const KeptDraft> same = kept.find(path, *bytes)) {
    return LoadedDraft(std::move(same));
  }
  // A failed parse returns here, before anything is kept, so the next load parses again and fails
  // alike.
  protocol::Draft draft = NORLE_TRY(parse_record<protocol::Draft>(path, *bytes));
  auto read =
      std::make_shared<const KeptDraft>(std::move(path), std::move(*bytes), std::move(draft));
  kept.keep(read);
  return LoadedDraft(std::move(read));
}

// Awaiting entries, seen marks, the base head and the time do not count, so saving a draft with
// nothing else removes its file.
bool is_empty_draft(const protocol::Draft& draft) {
  return draft.ops.empty() && draft.groups.empty() && draft.reverts.empty();
}

base::Status save_draft(const Repo& repo, std::string_view session, std::string_view workstream,
                        const protocol::Draft& draft, const DraftObject* object) {
  const fs::path path = draft_path(repo.dir(), session, workstream);
  // Dropped first, so that a failed write or removal leaves no entry.
  KeptDrafts& kept = KeptDrafts::global();
  kept.forget(path);
  if (is_empty_draft(draft)) {
    // What waits in a batch is in place before the draft goes, as before a
    // draft is written.
    NORLE_TRY(platform::complete_deferred_writes());
    NORLE_TRY(platform::files().remove(path));
    return base::ok_status();
  }
  std::string text;
  text.reserve(128);
  json::to_pretty(draft, text);
  NORLE_TRY(write_atomic(path, text));
  // The text parses back to the draft unless it is not UTF-8: the writer
  // copies the bytes of every string as they are, the reader refuses them.
  if (base::is_valid_utf8(text)) {
    // A given object has to be the one draft_object makes of this draft, since it is kept beside
    // the draft for later loads. Without one, none is recorded here.
    kept.keep(std::make_shared<const KeptDraft>(path, std::move(text), draft,
                                                object ? std::optional(*object) : std::nullopt));
  }
  return base::ok_status();
}

void forget_kept_drafts() { KeptDrafts::global().clear(); }

DraftObject draft_object(const protocol::Draft& draft) {
  DraftObject object;
  object.bytes.reserve(128);
  json::to_compact(draft, object.bytes);
  // The id is the hash of exactly these bytes, the key under which the blob is stored.
  object.id = protocol::hash_bytes(object.bytes);
  return object;
}

protocol::Hash draft_object_id(const protocol::Draft& draft) { return draft_object(draft).id; }

base::Result<protocol::Hash> store_draft_object(const Repo& repo, const protocol::Draft& draft) {
  const DraftObject object = draft_object(draft);
  NORLE_TRY(store_draft_object(repo, object));
  return object.id;
}

base::Status store_draft_object(const Repo& repo, const DraftObject& object) {
  // put skips a blob that is held whole and replaces a damaged one.
  return FsStore(repo.objects_dir()).put(engine::ObjectKind::Blob, object.id, object.bytes);
}

std::vector<std::string> sessions_with_draft(const Repo& repo, std::string_view workstream) {
  const std::string file = draft_file_name(workstream);
  std::vector<std::string> sessions;
  // Looks for one file name in each session's folder and parses no draft. A folder name that is
  // not UTF-8 comes back with replacement characters, so that result cannot be used to find the
  // folder again.
  for (const DirEntry& entry : read_dir_entries(repo.dir() / "drafts")) {
    if (platform::path_exists(entry.path / file))
      sessions.push_back(base::decode_utf8_lossy(entry.name()));
  }
  // Sorted here, so callers get an order that does not depend on the listing.
  std::sort(sessions.begin(), sessions.end());
  return sessions;
}

}  // namespace norle::store
