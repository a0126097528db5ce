/*
 * Keeps a short, newest-first list of shared draft entries behind one lock, at most one per path.
 * Each entry has a lock of its own for the object it makes lazily, so making it does not block the
 * list.
 */
#include "kept_drafts.h"

#include <algorithm>
#include <utility>

namespace norle::store {

KeptDraft::KeptDraft(std::filesystem::path path, std::string bytes, protocol::Draft draft,
                     std::optional<DraftObject> object)
    : path_(std::move(path)),
      bytes_(std::move(bytes)),
      draft_(std::move(draft)),
      object_(std::move(object)) {}

DraftObject KeptDraft::object() const {
  std::lock_guard lock(mutex_);
  // Made under the lock, so simultaneous first callers make it once.
  if (!object_) object_ = draft_object(draft_);
  return *object_;
}

KeptDrafts& KeptDrafts::global() {
  static KeptDrafts drafts;
  return drafts;
}

std::shared_ptr<const KeptDraft> KeptDrafts::find(const std::filesystem::path& path,
                                                  std::string_view bytes) const {
  std::shared_ptr<const KeptDraft> kept;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& entry) { return entry->path() == path; });
    if (found == entries_.end()) return nullptr;
    kept = *found;
  }
  // Compared after the lock is released; the shared pointer keeps the entry alive if another
  // thread drops it meanwhile.
  return kept->bytes() == bytes ? kept : nullptr;
}

void KeptDrafts::keep(std::shared_ptr<const KeptDraft> kept) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry->path() == kept->path(); });
  entries_.insert(entries_.begin(), std::move(kept));
  // A hit in find does not move an entry forward, so a fifth path drops the one kept longest ago.
  if (entries_.size() > kMaxKept) entries_.resize(kMaxKept);
}

void KeptDrafts::forget(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry->path() == path; });
}

void KeptDrafts::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace norle::store
