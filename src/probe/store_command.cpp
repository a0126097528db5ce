/*
 * Runs the store check on a checkout and turns its result into text and an exit status. Wrong
 * arguments give status 2, a missing store folder or at least one problem gives 1, and a store
 * without problems gives 0. The counts appear in both summaries.
 */
#include "store_command.h"

#include <filesystem>
#include <string>

#include "norle/platform/files.h"
#include "norle/store/layout/store_check.h"
#include "norle/store/objects/repo.h"

namespace norle::probe {
namespace {

using store::StoreCheck;

std::string counts(const StoreCheck& check) {
  return std::to_string(check.blobs) + " blobs, " + std::to_string(check.changesets) +
         " changesets, " + std::to_string(check.file_objects) + " file objects, " +
         std::to_string(check.manifests) + " manifests, " + std::to_string(check.cache_packs) +
         " cache packs, " + std::to_string(check.oplog_entries) + " oplog entries";
}

}  // namespace

CommandOutcome store_command(Args args) {
  if (args.size() != 2 || args[0] != "verify") return {2, {}};
  const store::Repo repo{std::filesystem::path(args[1])};
  // The folder tested is repo.dir(), the .norle folder, and not the checkout that was named, so an
  // existing folder without a store is refused before the check runs.
  if (!platform::is_folder(repo.dir()))
    return refused(base::Error(repo.dir().string() + " is not a folder"));
  const StoreCheck check = store::check_store(repo);
  CommandOutcome outcome;
  for (const std::string& problem : check.problems) outcome.text += problem + "\n";
  if (check.problems.empty()) {
    outcome.text += "store: ok (" + counts(check) + ")\n";
  } else {
    outcome.exit_status = 1;
    outcome.text +=
        "store: " + std::to_string(check.problems.size()) + " problem(s) (" + counts(check) + ")\n";
  }
  return outcome;
}

int run_store(Args args) { return print("store", store_command(args)); }

}  // namespace norle::probe
