// What became of the user's suggestions since the session last looked,
// told once per change of state.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "norle/server/remote_backend.h"
#include "norle/server/user_names.h"
#include "norle/store/local/change_request_texts.h"
#include "norle/store/objects/record_file.h"
#include "norle/workspace/labels.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

// The separator goes in only once there is text before it, so an empty list gives an empty string
// and two texts "a" and "b" with ", " give "a, b".
std::string joined(const std::vector<std::string>& texts, std::string_view between) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += between;
    out += text;
  }
  return out;
}

std::string outcome_text(const protocol::SuggestionRecord& record, const std::string& owner) {
  const protocol::Suggestion& suggestion = record.suggestion;
  const std::string id8 = suggestion.id.short_form();
  const std::string head = "Your suggestion " + id8 + " to " + owner + " on " +
                           joined(symbol_labels(suggestion.ops), ", ");
  // The last branch takes whatever state the three tests before it do not name, so a further
  // alternative of the variant would be worded as stale unless it gets a branch here.
  return std::visit(
      [&](const auto& state) -> std::string {
        using S = std::decay_t<decltype(state)>;
        // A pending suggestion gets here only when the session's file recorded another state for
        // it, hence "again".
        if constexpr (std::is_same_v<S, protocol::SuggestionState::Pending>) {
          return head + " is pending again.";
        } else if constexpr (std::is_same_v<S, protocol::SuggestionState::Accepted>) {
          const std::string norled =
              record.norled ? " and norled as " + record.norled->to_hex().substr(0, 10) : "";
          return head + " was accepted" + norled + ": it is part of the workstream now.";
        } else if constexpr (std::is_same_v<S, protocol::SuggestionState::Rejected>) {
          // The labels are parted by spaces here, not by commas as in the heading, because they
          // are the arguments of a command the user can copy.
          return head + " was rejected: " + state.reason +
                 "\n  Your edit stays in your draft. Drop it with 'norle draft drop " +
                 joined(symbol_labels_by_parent(suggestion.ops), " ") +
                 "', or edit it and stitch again (or 'norle suggestions resubmit " + id8 + "').";
        } else {
          return head + " is stale: " + owner +
                 " changed it since.\n  'norle suggestions resubmit " + id8 +
                 "' carries your edit forward onto the new version and resubmits it.";
        }
      },
      suggestion.state.v);
}

}  // namespace

std::filesystem::path suggestions_state_path(const std::filesystem::path& norle_dir,
                                             std::string_view session) {
  return norle_dir / "server" / ("suggestions-" + std::string(session) + ".json");
}

base::Result<std::vector<std::string>> WorkspaceImpl::suggestion_outcome_notices() const {
  std::vector<std::string> notes;
  const server::RemoteBackend* remote = backend_->as_remote();
  if (remote == nullptr) return notes;
  const std::filesystem::path path = suggestions_state_path(repo_->dir(), actor_.session);
  base::Result<std::optional<SuggestionStates>> read = store::read_json<SuggestionStates>(path);
  // An unreadable, absent or empty file ends the step with no notes before the server is asked.
  // `known` then refers into `read`, so changing an entry below changes what is saved.
  if (!read.ok() || !*read || (*read)->empty()) return notes;
  SuggestionStates& known = **read;

  // No state filter is given: accepted, rejected and stale suggestions are the ones to tell of,
  // and asking for pending ones would hide them.
  const std::vector<protocol::SuggestionRecord> mine =
      NORLE_TRY(remote->list_suggestions(std::nullopt, std::nullopt, actor_.user, std::nullopt));
  for (const protocol::SuggestionRecord& record : mine) {
    const auto entry = known.find(record.suggestion.id.to_string());
    // Suggestions the file does not list are passed over and not added, so this step only follows
    // those already recorded.
    if (entry == known.end()) continue;
    std::string now = store::suggestion_state_text(record.suggestion.state);
    if (entry->second == now) continue;
    // The names are opened at the first changed suggestion and kept for later calls, so a look
    // that finds no change does not need them.
    if (!names_) {
      names_ = std::shared_ptr<server::Names>(
          new server::Names(server::Names::open(remote->connection(), repo_->dir())));
    }
    notes.push_back(outcome_text(record, names_->display(record.suggestion.owner)));
    entry->second = std::move(now);
  }
  // Saving the new states is what keeps the same change from being told again at the next look. A
  // failed save returns its error in place of the notes.
  if (!notes.empty()) NORLE_TRY(store::save_json(path, known));
  return notes;
}

}  // namespace norle::workspace
