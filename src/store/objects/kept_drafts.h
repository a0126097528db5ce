// What this process last wrote or read at a few draft files: the file's
// bytes, the draft they parse to and, once made, the draft's object, so that
// a load finding the same bytes on disk need not parse them again. An entry's
// draft is always what parsing its bytes gives, whatever the disk holds now.
// Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/protocol/states/draft.h"
#include "norle/store/objects/drafts.h"

namespace norle::store {

class KeptDraft {
 public:
  // `object`, when given, is draft_object(draft).
  KeptDraft(std::filesystem::path path, std::string bytes, protocol::Draft draft,
            std::optional<DraftObject> object = std::nullopt);

  const std::filesystem::path& path() const { return path_; }
  const std::string& bytes() const { return bytes_; }
  const protocol::Draft& draft() const { return draft_; }
  // draft_object(draft()), made on the first call.
  DraftObject object() const;

 private:
  std::filesystem::path path_;
  std::string bytes_;
  protocol::Draft draft_;
  mutable std::mutex mutex_;
  mutable std::optional<DraftObject> object_;  // guarded by mutex_
};

class KeptDrafts {
 public:
  static KeptDrafts& global();

  // The entry of `path` when its bytes are `bytes`, else null.
  std::shared_ptr<const KeptDraft> find(const std::filesystem::path& path,
                                        std::string_view bytes) const;
  // Makes `kept` the entry of its path, dropping the oldest past kMaxKept.
  void keep(std::shared_ptr<const KeptDraft> kept);
  void forget(const std::filesystem::path& path);
  void clear();

  static constexpr std::size_t kMaxKept = 4;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const KeptDraft>> entries_;  // the newest first
};

}  // namespace norle::store
