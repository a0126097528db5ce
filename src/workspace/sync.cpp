// One sync step with the server.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "norle/server/remote_backend.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/objects/record_file.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

using History = std::vector<protocol::local::NorledEntry>;

constexpr std::string_view kLocalMode =
    "This repository works in local mode: there is nothing to sync. Connect it to a server with "
    "'norle init --server <url>'.";

// How many entries of `history` lead up to `known`: all of them when it is
// the head, up to the first entry that produced it, else `unknown`.
std::size_t entries_up_to(const History& history, const protocol::Hash& head,
                          const protocol::Hash& known, std::size_t unknown) {
  // With entries leading to states A, B, C and head C, a known C gives 3, A gives 1, and a hash
  // not found gives `unknown`. Testing the head first also gives 0 for an empty history at its
  // head.
  if (known == head) return history.size();
  const auto found = std::ranges::find(history, known, &protocol::local::NorledEntry::state_after);
  return found == history.end() ? unknown : static_cast<std::size_t>(found - history.begin()) + 1;
}

// Keeps the order of `entries`; the first changeset that cannot be read ends it with that error,
// and no partial list is returned.
base::Result<std::vector<ReceivedEntry>> with_changesets(
    const store::RepoBackend& backend, std::span<const protocol::local::NorledEntry> entries) {
  std::vector<ReceivedEntry> out;
  out.reserve(entries.size());
  for (const protocol::local::NorledEntry& entry : entries) {
    protocol::Changeset changeset = NORLE_TRY(backend.read_changeset(entry.changeset));
    out.emplace_back(entry, std::move(changeset));
  }
  return out;
}

}  // namespace

std::filesystem::path synced_state_path(const std::filesystem::path& norle_dir,
                                        std::string_view session) {
  return norle_dir / "server" / ("synced-" + std::string(session) + ".json");
}

base::Result<SyncOutcome> WorkspaceImpl::sync() {
  const server::RemoteBackend* remote = backend_->as_remote();
  if (remote == nullptr) return base::Error(std::string(kLocalMode));

  const store::ActiveSession session = NORLE_TRY(own_session());
  const std::string first =
      session.workstream_slug.empty() ? store::default_workstream_name() : session.workstream_slug;
  // The head the files on disk were last brought to.
  std::optional<protocol::Hash> prev;
  // An entry here wins even when it holds no head: after a prefetch the server cache may already
  // hold the new head, and taking that as the earlier one would hide what was received.
  if (const auto before = synced_before_.find(first); before != synced_before_.end()) {
    prev = before->second;
  } else {
    prev = remote->cached_synced_head(first);
  }
  // The session's own rendering says what the files show, so it overrides both the memo and the
  // cache. The cached head has to be read before the cache is forgotten below.
  if (session.rendered_head) prev = session.rendered_head;
  if (!prefetched_) remote->forget_cached();

  std::string ws = NORLE_TRY(current_workstream());
  // `prev` was looked up for `first`; a head of another workstream must not be sought in the
  // history of `ws`.
  if (ws != first) prev.reset();
  const std::filesystem::path synced_path = synced_state_path(repo_->dir(), actor_.session);
  base::Result<std::optional<SyncedHeads>> read = store::read_json<SyncedHeads>(synced_path);
  // A file that is missing or cannot be read counts as empty, and `base` then stays at `prev`.
  SyncedHeads synced = read.ok() && *read ? std::move(**read) : SyncedHeads{};
  std::optional<protocol::Hash> base = prev;
  if (const auto entry = synced.find(ws); entry != synced.end()) base = entry->second;

  DraftOnHead carried = NORLE_TRY(carry_draft_forward(ws));
  // This check stands before the rendering, so files showing another workstream are refused before
  // anything is merged into them.
  NORLE_TRY(check_rendered_workstream(ws, *carried.draft_state));
  const protocol::Hash head = carried.info.head;
  store::SharedState target = std::move(carried.draft_state);
  store::RenderOutcome render = NORLE_TRY(keep_unadded_edits(ws, target));

  const History& history = carried.info.history;
  const std::size_t n_prev = prev ? entries_up_to(history, head, *prev, 0) : 0;
  const std::size_t n_base = base ? entries_up_to(history, head, *base, n_prev) : n_prev;
  // With five entries, `prev` after the fourth and `base` after the second, the counts are 4 and
  // 2: entries three and four are reported as already rendered, entry five as received. When
  // `base` is further on than `prev`, the minimum makes the first list empty instead of letting
  // the subtraction below wrap around.
  const std::size_t m = std::min(n_base, n_prev);
  // Read after the rendering, which can change the holds, and while the repository lock is still
  // held.
  std::vector<HeldFile> held = held_files(ws);

  // The rest talks to the server only: other commands may use .norle.
  shared_lock_.reset();
  // The flag goes with the lock: what the prefetch check found held only under it. The session
  // lock is kept.
  prefetched_ = false;

  const std::span<const protocol::local::NorledEntry> entries(history);
  std::vector<ReceivedEntry> already_rendered =
      NORLE_TRY(with_changesets(*backend_, entries.subspan(m, n_prev - m)));
  std::vector<ReceivedEntry> received =
      NORLE_TRY(with_changesets(*backend_, entries.subspan(n_prev)));

  std::vector<protocol::SuggestionRecord> clashing = NORLE_TRY(
      remote->list_suggestions(ws, std::nullopt, actor_.user, protocol::ItemState::Pending));
  std::erase_if(clashing, [](const protocol::SuggestionRecord& r) { return !r.clash; });

  // The new head is recorded only after the changesets and clashes were read. If one of those
  // reads fails, the old head stays on file, and the next sync still reports the entries after it,
  // as already rendered if the files have them by then.
  synced.insert_or_assign(ws, head);
  NORLE_TRY(store::save_json(synced_path, synced));
  std::vector<std::string> notes = NORLE_TRY(suggestion_outcome_notices());

  return SyncOutcome{std::move(ws),       head,
                     std::move(received), std::move(already_rendered),
                     std::move(render),   std::move(held),
                     std::move(clashing), std::move(notes)};
}

}  // namespace norle::workspace
