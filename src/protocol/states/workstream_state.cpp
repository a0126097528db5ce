/*
 * Builds workstream states from a map of files, either computing the id or keeping a stored one,
 * and checks entries one by one, stopping at the first failure.
 */
#include "norle/protocol/states/workstream_state.h"

#include <algorithm>
#include <utility>

#include "norle/protocol/states/state_file_check.h"

namespace norle::protocol {
namespace {

base::Status check_entries(const StateFiles& files) {
  for (const auto& [key, file] : files) NORLE_TRY(check_state_file(key, *file));
  return base::ok_status();
}

}  // namespace

WorkstreamState WorkstreamState::from_files(StateFiles files) {
  // Must run before the files are moved out on the next line.
  Hash id = compute_id(files);
  return WorkstreamState{id, std::move(files)};
}

base::Result<WorkstreamState> WorkstreamState::new_checked(StateFiles files) {
  NORLE_TRY(check_entries(files));
  return from_files(std::move(files));
}

base::Result<WorkstreamState> WorkstreamState::try_from_raw(RawWorkstreamState raw) {
  NORLE_TRY(check_entries(raw.files));
  // The stored id is not compared with the files.
  return WorkstreamState{raw.id, std::move(raw.files)};
}

base::Status WorkstreamState::validate() const { return check_entries(files); }

bool operator==(const WorkstreamState& a, const WorkstreamState& b) {
  return a.id == b.id && same_files(a.files, b.files);
}

bool same_files(const StateFiles& a, const StateFiles& b) {
  // Compares the file states behind the pointers, so separate but equal objects match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.first == y.first && *x.second == *y.second;
  });
}

}  // namespace norle::protocol
