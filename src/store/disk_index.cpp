/*
 * Keeps, for each path, the workstream and head it was rendered from and the symbols held in it,
 * and loads and saves all this as one JSON file. The setters compare first and set dirty_ only
 * when something differs, which lets save_disk_index skip the write for an unchanged index. Holds
 * live inside a path's rendered-from record, so that record must exist before hold_symbol has any
 * effect.
 */
#include "norle/store/disk_index.h"

#include <utility>

#include "norle/json/json.h"
#include "norle/store/record_file.h"
#include "norle/store/repo.h"

namespace norle::store {

// Null when the path has no record; otherwise the pointer leads into the index and dangles once
// that record is erased.
const RenderedFrom* DiskIndex::rendered_from_of(std::string_view path) const {
  auto it = stored_.rendered_from.find(path);
  return it == stored_.rendered_from.end() ? nullptr : &it->second;
}

void DiskIndex::set_rendered_from(std::string_view path, std::string_view workstream,
                                  const protocol::Hash& head) {
  auto it = stored_.rendered_from.find(path);
  if (it == stored_.rendered_from.end()) {
    stored_.rendered_from.emplace(std::string(path),
                                  RenderedFrom{std::string(workstream), head, {}});
    dirty_ = true;
    return;
  }
  RenderedFrom& record = it->second;
  // With a record at (a, h1), a call with (a, h2) only moves the head and keeps the holds, while
  // (b, h2) also drops them, since they were made for a.
  if (record.workstream == workstream) {
    if (record.head == head) return;
    record.head = head;
  } else {
    record.workstream.assign(workstream);
    record.head = head;
    record.held.clear();
  }
  dirty_ = true;
}

void DiskIndex::ensure_rendered_from(std::string_view path, std::string_view workstream,
                                     const protocol::Hash& head) {
  // An existing record wins, even when it names another workstream or head.
  if (stored_.rendered_from.contains(path)) return;
  stored_.rendered_from.emplace(std::string(path), RenderedFrom{std::string(workstream), head, {}});
  dirty_ = true;
}

void DiskIndex::hold_symbol(std::string_view path, std::string_view qualified_path,
                            HeldSymbol held) {
  auto it = stored_.rendered_from.find(path);
  if (it == stored_.rendered_from.end()) return;
  HeldSymbols& holds = it->second.held;
  // The first hold on a symbol stays until it is released; a later one is ignored.
  if (holds.contains(qualified_path)) return;
  holds.emplace(std::string(qualified_path), std::move(held));
  dirty_ = true;
}

void DiskIndex::release_held_symbols(std::string_view path,
                                     std::optional<std::string_view> qualified_path) {
  auto it = stored_.rendered_from.find(path);
  if (it == stored_.rendered_from.end()) return;
  HeldSymbols& holds = it->second.held;
  // Only an absent name releases every hold of the file; an empty one is looked up like any other
  // symbol.
  if (!qualified_path) {
    if (holds.empty()) return;
    holds.clear();
    dirty_ = true;
    return;
  }
  auto hold = holds.find(*qualified_path);
  if (hold == holds.end()) return;
  holds.erase(hold);
  dirty_ = true;
}

std::vector<HeldSymbolAt> DiskIndex::held_files_of(std::string_view workstream) const {
  std::vector<HeldSymbolAt> out;
  for (const auto& [path, record] : stored_.rendered_from) {
    if (record.workstream != workstream) continue;
    for (const auto& [qualified_path, held] : record.held) {
      out.push_back({path, qualified_path, held});
    }
  }
  return out;
}

DiskIndex load_disk_index(const Repo& repo) {
  std::filesystem::path path = repo.dir() / "cache" / "disk-index.json";
  base::Result<std::optional<Stored>> stored = read_json<Stored>(path);
  // A cache that is missing or does not read gives an index without stored data but with the same
  // path, where a later save puts the new content.
  if (!stored.ok() || !stored->has_value()) return DiskIndex(std::move(path));
  return DiskIndex(std::move(path), std::move(**stored));
}

base::Status save_disk_index(DiskIndex& index) {
  if (!index.dirty_) return base::ok_status();
  std::string bytes;
  bytes.reserve(128);
  json::to_compact(index.stored_, bytes);
  NORLE_TRY(write_atomic(index.path_, bytes));
  // Reached only after the write succeeded, so a failed save leaves the index dirty and the next
  // call tries again.
  index.dirty_ = false;
  return base::ok_status();
}

NORLE_JSON_DEFINE(Entry);
NORLE_JSON_DEFINE(HeldSymbol);
NORLE_JSON_DEFINE(RenderedFrom);
NORLE_JSON_DEFINE(Stored);

}  // namespace norle::store
