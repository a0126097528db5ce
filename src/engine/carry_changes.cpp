/*
 * Moves the work done between a base state and a source state onto a target state. carry_changes
 * finds the paths that differ, reads their bytes from the store, turns them into operations with
 * diff_states and hands those to carry_ops; what conflicts there goes to open_change_requests,
 * which builds at most one request per symbol. side_text supplies the versions that a request
 * compares. A changed source file whose bytes cannot be read stops the whole carry, while
 * side_text only leaves out the text.
 */
#include "norle/engine/carry_changes.h"

#include <utility>

#include "norle/base/utf8.h"
#include "norle/engine/diff.h"
#include "norle/engine/state_build.h"
#include "norle/engine/tree.h"
#include "norle/json/json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "state_build_internal.h"

namespace norle::engine {

using protocol::ChangeRequest;
using protocol::FileState;
using protocol::SymbolId;
using protocol::SymbolVersion;
using protocol::WorkstreamState;

namespace {

// What a side of a change request is compared by: its normalized text, or
// its hash where it has no text.
struct SideKey {
  // A view into the text of the SymbolVersion it was made from, so that version must stay alive
  // and unmoved while the key is in use.
  std::optional<std::string_view> text;
  std::optional<protocol::Hash> hash;
  friend bool operator==(const SideKey&, const SideKey&) = default;
};

SideKey side_key(const SymbolVersion& side) {
  // Text wins over the hash, so two sides whose texts differ only in what normalization drops
  // count as equal. Two sides with neither text nor hash are equal too.
  if (side.text) return {protocol::normalize_for_hash(*side.text), std::nullopt};
  return {std::nullopt, side.hash};
}

}  // namespace

// Walks both sorted maps side by side in one pass. With a, b, c in x and b, a changed c, d in y,
// it gives a (only in x), c (differs) and d (left over in y).
std::set<std::string, std::less<>> changed_paths(const WorkstreamState& x,
                                                 const WorkstreamState& y) {
  std::set<std::string, std::less<>> out;
  auto at_y = y.files.begin();
  for (const auto& [key, file] : x.files) {
    // Keys of y below the current key of x exist only in y. Paths turn up in ascending order,
    // which makes the end of the set the right hint for each insert.
    for (; at_y != y.files.end() && at_y->first < key; ++at_y) out.insert(out.end(), at_y->first);
    if (at_y != y.files.end() && at_y->first == key) {
      if (!protocol::same_file(file, at_y->second)) out.insert(out.end(), key);
      ++at_y;
    } else {
      out.insert(out.end(), key);
    }
  }
  for (; at_y != y.files.end(); ++at_y) out.insert(out.end(), at_y->first);
  return out;
}

base::Result<CarriedChanges> carry_changes(const WorkstreamState& base,
                                           const WorkstreamState& target,
                                           const WorkstreamState& source,
                                           const ObjectStore& store) {
  const std::set<std::string, std::less<>> paths = changed_paths(base, source);
  Contents contents;
  protocol::StateFiles base_files;
  for (const std::string& key : paths) {
    if (const auto in_source = source.files.find(key); in_source != source.files.end()) {
      contents.emplace_hint(contents.end(), key, NORLE_TRY(file_bytes(*in_source->second, store)));
    }
    if (const auto in_base = base.files.find(key); in_base != base.files.end()) {
      base_files.emplace_hint(base_files.end(), key, in_base->second);
    }
  }
  // The diff gets a base cut down to the changed paths because contents holds only those; against
  // the full base, unchanged files would look deleted. carry_ops below gets the full base.
  const WorkstreamState changed_base = WorkstreamState::from_files(std::move(base_files));
  const std::vector<protocol::Operation> ops =
      NORLE_TRY(diff_states(changed_base, contents, store));
  CarryOutcome carried = carry_ops(ops, base, target);
  // Has to run before the conflicts are moved into the result.
  std::vector<ChangeRequest> requests =
      open_change_requests(carried.conflicts, base, target, source, store);
  return CarriedChanges{std::move(carried.ops), std::move(carried.conflicts),
                        std::move(carried.settled), std::move(requests)};
}

SymbolVersion side_text(const WorkstreamState& state, const SymbolId& symbol,
                        const ObjectStore& store) {
  SymbolVersion version;
  const auto file = state.files.find(symbol.file);
  if (file == state.files.end()) return version;
  if (is_file_symbol(symbol)) {
    version.hash = file->second->hash();
    base::Result<std::string> bytes = file_bytes(*file->second, store);
    // A read error, or bytes that are not UTF-8, leave the text unset, and the hash alone
    // identifies the side.
    if (bytes.ok() && base::is_valid_utf8(*bytes)) version.text = std::move(*bytes);
    return version;
  }
  if (const protocol::Segment* segment = file->second->find_segment(symbol)) {
    version.text = segment->render();
    version.hash = segment->content_hash();
  }
  return version;
}

std::vector<ChangeRequest> open_change_requests(std::span<const ConflictNote> notes,
                                                const WorkstreamState& base,
                                                const WorkstreamState& target,
                                                const WorkstreamState& source,
                                                const ObjectStore& store) {
  std::vector<ChangeRequest> requests;
  std::set<SymbolId> visited;
  for (const ConflictNote& note : notes) {
    // One symbol can have several notes, such as the deletion and the creation of one binary file;
    // only the first is looked at.
    if (!visited.insert(note.symbol).second) continue;
    SymbolVersion this_side = side_text(target, note.symbol, store);
    SymbolVersion other_side = side_text(source, note.symbol, store);
    const SideKey this_key = side_key(this_side);
    const SideKey other_key = side_key(other_side);
    // Both sides ended at the same version (or both lack the symbol).
    if (this_key == other_key) continue;
    ChangeRequest request;
    request.symbol = note.symbol;
    request.base = side_text(base, note.symbol, store);
    // The id is computed from both sides, so this must come before they are moved into the
    // request.
    request.id = change_request_id(note.symbol, request.base, this_side, other_side);
    request.this_side = std::move(this_side);
    request.other_side = std::move(other_side);
    request.state = {protocol::ChangeRequestState::Open{}};
    requests.push_back(std::move(request));
  }
  return requests;
}

NORLE_JSON_DEFINE(CarriedChanges);

}  // namespace norle::engine
