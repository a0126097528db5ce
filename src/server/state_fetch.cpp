// The remote backend's fetching of states and blobs from the server.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "blob_fetch.h"
#include "norle/engine/apply.h"
#include "norle/protocol/states/state_file_check.h"
#include "norle/server/remote_backend.h"
#include "norle/store/checkout/checkout_paths.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "server_checks.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::short_hash;

// Every file of the state's pages, a later page's file replacing an
// earlier one's under the same key. A cursor already sent would page
// forever and fails.
base::Result<protocol::StateFiles> fetch_state_files(ServerConnection& connection, const Hash& id) {
  protocol::StateFiles files;
  std::optional<std::string> after;
  std::set<std::string, std::less<>> sent;
  for (;;) {
    // The first request carries no cursor; after that, each reply's `next` is sent back as the
    // following request's `after`, and a page without `next` ends the loop. Any other reply kind
    // becomes an error, so a half-gathered map is never returned.
    protocol::NorleResponse reply = NORLE_TRY(
        connection.request(protocol::NorleRequest{rq::GetStatePage{id, after, kStatePageBytes}}));
    auto* page = std::get_if<rs::StatePage>(&reply.v);
    if (page == nullptr) return unexpected_reply_error(reply);
    if (files.empty()) {
      files = std::move(page->files);
    } else {
      // insert_or_assign matters here: a plain insert would keep the earlier page's file when a
      // key comes twice, and the merged map would then hash to another id.
      for (auto& [key, file] : page->files) files.insert_or_assign(key, std::move(file));
    }
    if (!page->next) return files;
    // The cursor is looked up before it is recorded. With the cursors "b", "d", "b", the third
    // reply finds "b" in the set and fails after three requests.
    if (sent.contains(*page->next)) {
      return base::Error("the Norle server repeated a state page of " + short_hash(id));
    }
    after = std::move(page->next);
    sent.insert(*after);
  }
}

// The state that the entry's stored changeset makes of `state`, checked;
// its blobs are brought in first.
base::Result<store::SharedState> replay_entry(const RemoteBackend& backend,
                                              const protocol::WorkstreamState& state,
                                              const protocol::NorledEntry& entry) {
  const store::Repo& repo = backend.repo();
  const protocol::Changeset changeset = NORLE_TRY(store::load_changeset(repo, entry.changeset));
  // The blobs land in the objects directory that the FsStore below reads, so the ops find the
  // content they name.
  NORLE_TRY(backend.fetch_blobs(changeset.ops));
  protocol::WorkstreamState next =
      NORLE_TRY(engine::apply_ops(state, changeset.ops, store::FsStore(repo.objects_dir())));
  // Ties the replay to the history: a result other than the entry's head_after is an error, which
  // fetch_states_and_blobs answers by fetching the head whole.
  if (next.id != entry.head_after) {
    return base::Error("changeset " + short_hash(entry.changeset) + " makes state " +
                       short_hash(next.id) + ", not " + short_hash(entry.head_after));
  }
  for (const auto& [key, file] : next.files) NORLE_TRY(protocol::check_state_file(key, *file));
  NORLE_TRY(store::check_state_paths(next));
  return std::make_shared<const protocol::WorkstreamState>(std::move(next));
}

}  // namespace

// The order of the steps is the guarantee: the files are checked against `id` before a blob is
// asked for, and the state is stored last. A failure at any step leaves it unstored, so has_state
// can be read as "state and blobs were brought in".
base::Result<store::SharedState> RemoteBackend::fetch_state(const Hash& id) const {
  protocol::StateFiles files = NORLE_TRY(fetch_state_files(*connection_, id));
  auto state = std::make_shared<const protocol::WorkstreamState>(
      NORLE_TRY(check_server_state(id, std::move(files))));
  NORLE_TRY(download_blobs(blobs_missing_for_state(*repo_, *state)));
  NORLE_TRY(store::store_state(*repo_, state));
  return state;
}

base::Status RemoteBackend::fetch_states_and_blobs(
    const Hash& head, std::span<const protocol::NorledEntry> history) const {
  if (store::has_state(*repo_, head)) return {};
  const auto fetch_whole = [&]() -> base::Status {
    NORLE_TRY(fetch_state(head));
    return {};
  };
  // Searches from the newest entry back, so that as few entries as possible are replayed. With ten
  // entries and states 1 and 4 stored, it stops at index 4, whose head_before is state 4.
  const auto stored = std::find_if(history.rbegin(), history.rend(), [&](const auto& entry) {
    return store::has_state(*repo_, entry.head_before);
  });
  if (stored == history.rend()) return fetch_whole();

  store::SharedState state = NORLE_TRY(store::load_state(*repo_, stored->head_before));
  // base() of a reverse iterator points one past its element, so one is subtracted to start at the
  // found entry itself.
  for (auto entry = stored.base() - 1; entry != history.end(); ++entry) {
    base::Result<store::SharedState> next = replay_entry(*this, *state, *entry);
    if (!next) return fetch_whole();
    // Storing each step keeps the progress: if a later entry fails, the next call can start from
    // here.
    NORLE_TRY(store::store_state(*repo_, *next));
    state = std::move(*next);
  }
  // The history may end before the head, in which case the replay succeeded but reached an older
  // state.
  if (state->id != head) return fetch_whole();
  return {};
}

base::Status RemoteBackend::fetch_blobs(std::span<const protocol::Operation> ops) const {
  return download_blobs(blobs_missing_for_ops(*repo_, ops));
}

base::Status RemoteBackend::download_blobs(std::span<const Hash> ids) const {
  // The qualified name is needed, since the member of the same name would hide the free function.
  return server::download_blobs(*connection_, repo_->objects_dir(), ids);
}

}  // namespace norle::server
