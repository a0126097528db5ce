/*
 * Overwrites hand edits in a mirror with what the workstream's head holds. put_back_edits takes
 * the paths that a disk scan finds changed, drops those that the head lacks or inside_norle_folder
 * matches, then writes, reports and records the rest one at a time.
 */
#include "mirror_put_back.h"

#include "norle/base/ascii.h"
#include "norle/store/checkout/checkout_writes.h"
#include "say.h"

namespace norle::watcher {
namespace {

bool is_norle_part(std::string_view part) {
  return base::ascii_equal_ignoring_case(part, ".norle");
}

}  // namespace

bool inside_norle_folder(std::string_view path) {
  while (true) {
    const std::size_t slash = path.find('/');
    // For the last part `slash` is npos and substr takes all that remains, so 'sub/.norle' matches
    // too.
    if (is_norle_part(path.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

base::Status put_back_edits(workspace::Workspace& ws, const std::filesystem::path& root,
                            const std::string& workstream, std::vector<std::string>& changed) {
  const workspace::DraftOnHead carried = NORLE_TRY(ws.carry_draft_forward(workstream));
  const store::DiskScan scan = NORLE_TRY(ws.scan_disk(*carried.draft_state));
  for (const auto& entry : scan.changed) {
    const std::string& path = entry.first;
    if (!carried.head_state->files.contains(path) || inside_norle_folder(path)) continue;
    const std::string content = NORLE_TRY(ws.put_back(workstream, path, false));
    NORLE_TRY(store::write_checkout_file(root, path, content).context("writing " + path));
    say(false, "🪞 Put back " + path + " (edited on this machine; a mirror shows '" + workstream +
                   "' as it is)");
    // Added only after the write succeeded, so on an error `changed` still names just what was put
    // back.
    changed.push_back(path);
  }
  return base::ok_status();
}

}  // namespace norle::watcher
