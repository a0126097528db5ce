/*
 * Keeps a map from change request ids to choices in a JSON file, with the ids turned into text
 * keys on saving and parsed back on loading. The strict load is the base of the other two readers:
 * the lenient read drops its error, while an update passes it on before anything is written. An
 * update runs load, change and save in that order under one lock.
 */
#include "pending_choices.h"

#include <optional>
#include <string>
#include <utility>

#include "norle/store/locks/lock_guards.h"
#include "norle/store/objects/record_file.h"

namespace norle::server {
namespace {

// The file's form: the ids as text keys, which sort as their bytes do.
using ChoicesFile = std::map<std::string, protocol::ResolutionChoice, std::less<>>;

}  // namespace

std::filesystem::path pending_choices_path(const std::filesystem::path& norle_dir) {
  return norle_dir / "server" / "pending_choices.json";
}

PendingChoices read_pending_choices(const std::filesystem::path& norle_dir) {
  base::Result<PendingChoices> loaded = load_pending_choices(norle_dir);
  // The error is dropped here, so callers cannot tell a damaged file from an empty one.
  return loaded ? std::move(*loaded) : PendingChoices{};
}

base::Result<PendingChoices> load_pending_choices(const std::filesystem::path& norle_dir) {
  const std::filesystem::path path = pending_choices_path(norle_dir);
  std::optional<ChoicesFile> file = NORLE_TRY(store::read_json<ChoicesFile>(path));
  PendingChoices choices;
  if (!file) return choices;
  for (auto& [key, choice] : *file) {
    // One key that is not an id fails the whole load; skipping it would make the next save drop
    // its choice.
    base::Uuid id = NORLE_TRY(base::Uuid::parse(key).with_context(
        [&] { return "parsing " + path.string() + ": key \"" + key + "\""; }));
    choices.insert_or_assign(id, std::move(choice));
  }
  return choices;
}

base::Status save_pending_choices(const std::filesystem::path& norle_dir,
                                  const PendingChoices& choices) {
  ChoicesFile file;
  for (const auto& [id, choice] : choices) file.emplace(id.to_string(), choice);
  return store::save_json(pending_choices_path(norle_dir), file);
}

base::Status update_pending_choices(const store::Repo& repo,
                                    const std::function<void(PendingChoices&)>& change) {
  // The guard lives until the function returns, so the lock still covers the save.
  const store::NamedLockGuard lock = NORLE_TRY(repo.lock_named("server-cache"));
  PendingChoices choices = NORLE_TRY(load_pending_choices(repo.dir()));
  change(choices);
  return save_pending_choices(repo.dir(), choices);
}

}  // namespace norle::server
