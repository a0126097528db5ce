// Bringing one file on disk onto a newer version.
#include "disk_edit_carry.h"
#include "norle/engine/state_build.h"
#include "norle/engine/tree.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/checkout/symbol_merge.h"

namespace norle::store {

namespace p = protocol;

// Merges three versions by cases, where a null base or head, or no disk text, means the file is
// absent there. The result pairs the conflicting symbols with the bytes the file should have, and
// no bytes means no file.
base::Result<FileMerge> merge_file_to_head(std::string_view path,
                                           const std::shared_ptr<const p::FileState>& base,
                                           const std::shared_ptr<const p::FileState>& head,
                                           const std::optional<std::string_view>& disk,
                                           const engine::ObjectStore& store) {
  std::optional<std::string> base_bytes = NORLE_TRY(stored_bytes(base, store));
  std::optional<std::string> head_bytes = NORLE_TRY(stored_bytes(head, store));
  const std::vector<p::SymbolId> whole_file{engine::file_symbol_id(path)};
  if (!disk) {
    if (!base) return FileMerge{{}, std::move(head_bytes)};
    // The file was deleted on disk. That stands if head deleted it too or left it as in base; a
    // changed head makes it a conflict.
    if (!head || p::same_file(base, head)) return FileMerge{};
    return FileMerge{whole_file, std::nullopt};
  }
  const std::string disk_bytes(*disk);
  // There are no local edits, so head is taken as it is.
  if (base && disk_bytes == *base_bytes) return FileMerge{{}, std::move(head_bytes)};
  if (!base && !head) return FileMerge{{}, disk_bytes};
  if (head && disk_bytes == *head_bytes) return FileMerge{{}, disk_bytes};
  if (base && head && p::same_file(base, head)) return FileMerge{{}, disk_bytes};
  // One side is missing and the disk matches neither, so there is nothing to merge against. With
  // base "a", head deleted and disk "b", "b" is kept under a whole-file conflict.
  if (!base || !head) return FileMerge{whole_file, disk_bytes};
  std::optional<CarriedDiskEdits> merged =
      NORLE_TRY(carry_disk_edits(path, base, head, disk_bytes, store));
  // The edits could not be carried over symbol by symbol, so the disk text stays and the whole
  // file is in conflict.
  if (!merged) return FileMerge{whole_file, disk_bytes};
  return FileMerge{std::move(merged->conflicts), std::move(merged->bytes)};
}

}  // namespace norle::store
