/*
 * Takes the edits made to one file on disk over to a newer version of it. Both versions are
 * wrapped as states of that one file, because diffing, carrying and applying work on states. The
 * disk's bytes are diffed against the old state, the resulting operations are carried to the new
 * one and applied there, and the merged file is read back.
 */
#include "disk_edit_carry.h"

#include <algorithm>

#include "norle/engine/apply.h"
#include "norle/engine/carry.h"
#include "norle/engine/diff.h"
#include "norle/engine/state_build.h"

namespace norle::store {
namespace {

namespace p = protocol;

p::WorkstreamState one_file_state(std::string_view path,
                                  const std::shared_ptr<const p::FileState>& file) {
  p::StateFiles files;
  files.emplace(std::string(path), file);
  return p::WorkstreamState::from_files(std::move(files));
}

}  // namespace

base::Result<std::optional<std::string>> stored_bytes(
    const std::shared_ptr<const p::FileState>& file, const engine::ObjectStore& store) {
  if (!file) return std::optional<std::string>();
  return std::optional<std::string>(NORLE_TRY(engine::file_bytes(*file, store)));
}

base::Result<std::optional<CarriedDiskEdits>> carry_disk_edits(
    std::string_view path, const std::shared_ptr<const p::FileState>& old_file,
    const std::shared_ptr<const p::FileState>& new_file, std::string_view disk,
    const engine::ObjectStore& store) {
  const p::WorkstreamState old_state = one_file_state(path, old_file);
  const p::WorkstreamState new_state = one_file_state(path, new_file);
  engine::Contents on_disk;
  on_disk.emplace(std::string(path), std::string(disk));
  base::Result<std::vector<p::Operation>> edits = engine::diff_states(old_state, on_disk, store);
  if (!edits.ok()) return std::nullopt;
  engine::CarryOutcome carried = engine::carry_ops(*edits, old_state, new_state);
  // What is applied is the carried operations, not the edits as first found; a clash shows up in
  // `carried.conflicts`.
  base::Result<p::WorkstreamState> merged = engine::apply_ops(new_state, carried.ops, store);
  if (!merged.ok()) return std::nullopt;
  CarriedDiskEdits out{{}, std::move(*merged), std::nullopt};
  // Read through `out.merged`, since `merged` has been moved from by now.
  out.bytes = NORLE_TRY(engine::read_state_file(out.merged, path, store));
  // Two operations on one symbol give two notes; the symbol is one conflict.
  for (const engine::ConflictNote& note : carried.conflicts) {
    // A search of the list itself keeps the order of first report: notes on f, g, f give f, g.
    if (std::find(out.conflicts.begin(), out.conflicts.end(), note.symbol) == out.conflicts.end()) {
      out.conflicts.push_back(note.symbol);
    }
  }
  return out;
}

}  // namespace norle::store
