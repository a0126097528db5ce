// The repository backend of a checkout in server mode. The workstreams live
// on the Norle server and are asked for over the checkout's connection; the
// records that only this checkout has (integration groups, change requests
// recorded here, the operation log) stay in the local store, and a cache of
// each workstream's history is kept under `.norle/server` (server_cache.h).
//
// One object serves one opening of a workspace. It may be used from several
// threads: each in-memory cache has its own mutex, held only for one lookup
// or update and never across a request, so a later store wins over an
// earlier one. The server's identity, once known, stays for the object's
// life.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/stitch.h"
#include "norle/protocol/records/suggestion.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/requests/request_enums.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/values/hash.h"
#include "norle/server/blob_batches.h"
#include "norle/server/carried_drafts.h"
#include "norle/server/server_connection.h"
#include "norle/server/shared_slot.h"
#include "norle/store/local/repo_backend.h"
#include "norle/store/objects/repo.h"

namespace norle::server {

// The error for a reply of a kind the request does not expect: "unexpected
// reply from the Norle server: " and the reply's compact JSON cut to its
// first 200 characters.
base::Error unexpected_reply_error(const protocol::NorleResponse& reply);

// The most bytes of a state that one get_state_page asks for.
inline constexpr std::uint64_t kStatePageBytes = 8388608;

class RemoteBackend : public store::RepoBackend {
 public:
  // Empty caches, revert not allowed. Sends nothing.
  RemoteBackend(std::shared_ptr<const store::Repo> repo, ConnectionPtr connection);

  const store::Repo& repo() const { return *repo_; }
  const ConnectionPtr& connection() const { return connection_; }
  bool allow_revert() const { return allow_revert_; }

  // The user the server names for the token: asked once (the request runs
  // without the lock, so two first callers may both ask) and then kept. A
  // failed request is returned unchanged and caches nothing.
  base::Result<std::string> user() const;

  // The synced head of the workstream's server-cache record, without
  // asking the server; none when there is no usable record.
  std::optional<protocol::Hash> cached_synced_head(std::string_view ws) const;
  // Empties the workstream records, the change requests and the set of
  // prefetched workstreams, then the connection's prefetched replies, so
  // that the next read asks the server again. The identity stays.
  void forget_cached() const;

  // Workstream sync (workstream_sync.cpp, workstream_prefetch.cpp).
  //
  // The workstream's record, brought up to date: the record already made by
  // this object when there is one; otherwise its description (`known`, or
  // asked after the prefetch batch), its parent synced first, the history
  // it lacks paged in 500 entries at a time with the changesets stored, its
  // head state made present, the server-cache record rewritten, and the
  // promotions asked. A parent already being synced up the chain is not
  // synced again. Fails with "Workstream '<ws>' not found on the Norle
  // server. ..." for an unknown workstream, "the Norle server repeated a
  // history page of '<ws>'" for a page that does not move on, and the
  // errors of the requests, checks, fetches and stores; the record file
  // and `metas` are then left as they were.
  base::Result<protocol::WorkstreamMeta> sync_workstream(
      std::string_view ws, const protocol::WorkstreamInfo* known = nullptr) const;
  // One get_workstream; not_found becomes the "not found on the Norle
  // server" error.
  base::Result<protocol::WorkstreamInfo> fetch_workstream_info(std::string_view ws) const;
  // One list_promotions carrying exactly these two names.
  base::Result<std::vector<protocol::PromotionRecord>> list_promotions(
      std::optional<std::string> from, std::optional<std::string> to) const;
  // Sends, once per name until forget_cached, one batch with the workstream
  // list and the requests of fetch_history_chain (skipping synced names),
  // and keeps the replies as the connection's prefetched replies. Sends
  // nothing for a workstream never synced into the cache. Reports nothing.
  void prefetch_workstream(std::string_view ws) const;
  // The requests that syncing `ws` and its cached ancestors makes, from the
  // cache alone: get_workstream, list_promotions and, once synced, the next
  // changes_since of each name, the workstream first. With `skip_known`,
  // names already in `metas` are left out.
  std::vector<protocol::NorleRequest> fetch_history_chain(std::string_view ws,
                                                          bool skip_known) const;
  // The first changes_since a sync of `ws` sends: since the last cached
  // entry's head_after, else the cached base, else from the start.
  protocol::NorleRequest next_changes_request(std::string_view ws) const;

  // "server <url>", the address exactly as the settings hold it.
  std::string describe() const override;
  base::Result<std::vector<protocol::WorkstreamMeta>> list_workstreams(
      bool include_archived) const override;
  base::Result<std::vector<store::ActiveWorkstream>> list_active_workstreams() const override;
  base::Result<protocol::WorkstreamMeta> get_workstream(std::string_view ws) const override;
  base::Result<bool> workstream_exists(std::string_view ws) const override;
  // This object.
  const RemoteBackend* as_remote() const override { return this; }
  base::Result<protocol::WorkstreamMeta> create_workstream(
      const store::Actor& actor, const store::CreateRequest& request) const override;
  base::Status delete_workstream(const store::Actor& actor, std::string_view ws) const override;
  base::Result<store::ArchiveReport> archive_workstream(const store::Actor& actor,
                                                        std::string_view ws,
                                                        bool force) const override;
  base::Result<protocol::WorkstreamMeta> restore_workstream(const store::Actor& actor,
                                                            std::string_view ws) const override;
  base::Result<store::SharedState> read_state(const protocol::Hash& id) const override;
  base::Result<protocol::Changeset> read_changeset(const protocol::Hash& id) const override;
  base::Result<store::StitchResult> submit_stitch(
      const store::Actor& actor, std::string_view ws, const protocol::Changeset& changeset,
      const protocol::Origin& origin, const std::vector<base::Uuid>& group_ids) const override;
  // The blobs that `ops` create, sent from this checkout's object store
  // (blob_batches.h): the texts that ride in the caller's request, or none.
  base::Result<BlobTexts> upload_missing_blobs(std::span<const protocol::Operation> ops) const;
  base::Status put_blobs(BlobTexts texts) const;

  // Fetching from the server into the checkout's store (blob_fetch.h,
  // server_checks.h): everything is checked before it is stored, and a
  // state is stored only once all its blobs are.
  //
  // The state of `id`, fetched page by page (kStatePageBytes a page),
  // checked, its missing blobs downloaded, then stored. Fails with "the
  // Norle server repeated a state page of <id>" when a page's cursor is one
  // already sent, the check_server_state and download_blobs errors, the
  // request and store errors, and the unexpected-reply error.
  base::Result<store::SharedState> fetch_state(const protocol::Hash& id) const;
  // Makes `head` present in the local store: nothing to do when it is;
  // otherwise the entries of `history` (oldest first) from the newest one
  // whose head_before is stored are replayed from that state, storing each
  // state reached. When no entry starts from a stored state, when a replay
  // step fails or when the replay does not end at `head`, the head is
  // fetched whole (fetch_state) and that is the result. Only loading the
  // starting state and storing a state fail the replay itself.
  base::Status fetch_states_and_blobs(const protocol::Hash& head,
                                      std::span<const protocol::NorledEntry> history) const;
  // The missing blobs that the FileCreate operations among `ops` name.
  base::Status fetch_blobs(std::span<const protocol::Operation> ops) const;
  // server::download_blobs into this checkout's object store.
  base::Status download_blobs(std::span<const protocol::Hash> ids) const;

  // Carried drafts (carried_drafts.h).
  //
  // Whether the server lists "carried_drafts"; false when its features
  // cannot be learnt within 20 s.
  bool supports_carried_drafts() const;
  // Sends the blobs the server lacks (blob_sizes 500 ids at a time, then
  // upload_missing_blobs and put_blobs), then the draft: its base_head and
  // ops, the rest of its JSON as meta. draft_saved and draft_stale come
  // back as they came; any other reply is unexpected.
  base::Result<DraftSaveReply> save_draft(std::string_view ws, std::string_view device,
                                          std::uint64_t base_rev, bool force,
                                          const protocol::Draft& draft) const;
  // The server's revision and carried draft of `ws`, the draft rebuilt from
  // meta, base_head, ops and (when meta has none) updated_at, and the blobs
  // it needs fetched. Fails with "the carried draft in '<ws>' does not
  // parse: <error>" before fetching anything.
  base::Result<ServerDraft> get_draft(std::string_view ws) const;

  // Change requests on the server (change_requests.cpp).
  //
  // The server's list of the workstream's change requests, in its order:
  // asked once (list_change_requests) and kept until forget_cached.
  base::Result<std::vector<protocol::ChangeRequestRecord>> read_cached_change_requests(
      std::string_view ws) const;
  // The ids of the workstream's open change requests on the server that
  // belong to `group`, in the order of the cached list.
  base::Result<std::vector<base::Uuid>> group_change_requests(std::string_view ws,
                                                              const base::Uuid& group) const;
  // The suggestions the server lists for the filters given (none: no
  // filter), in its order; a reply other than `suggestions` is unexpected.
  base::Result<std::vector<protocol::SuggestionRecord>> list_suggestions(
      std::optional<std::string> workstream, std::optional<std::string> owner,
      std::optional<std::string> author, std::optional<protocol::ItemState> state) const;
  // Tells the server, one request each, that the change requests are
  // resolved: an empty changeset on the synced head, "resolve change
  // request", by the server's user. A conflict counts as done; each id
  // done leaves pending_choices.json. Any other error ends the walk.
  base::Status resolve_change_requests(const store::Actor& actor, std::string_view ws,
                                       const std::vector<base::Uuid>& ids) const;

  // Stitch submission (stitch_submission.cpp).
  //
  // The backend's result of a stitch's outcome. Norled: the caches
  // forgotten when `forget`, the workstream synced, its entry found (or made
  // from the outcome), its signature changes and the notices' symbols, the
  // change requests converted. Suggested forgets the caches; rejected
  // changes nothing.
  base::Result<store::StitchResult> record_stitch_outcome(std::string_view ws,
                                                          const protocol::StitchOutcome& outcome,
                                                          bool forget) const;

  // Replaces the connection's list, which every later request carries.
  void set_allowed_secrets(std::vector<std::string> paths) override;
  void set_allow_revert(bool allow) override { allow_revert_ = allow; }
  base::Status close_integrations(const store::Actor& actor, std::string_view ws,
                                  const std::vector<base::Uuid>& group_ids) const override;
  base::Result<store::PromoteReport> promote(const store::Actor& actor, std::string_view from,
                                             const std::vector<protocol::Hash>& changesets,
                                             std::string_view to) const override;
  base::Result<std::vector<store::InheritOutcome>> refresh(const store::Actor& actor,
                                                           std::string_view ws) const override;
  base::Result<std::vector<protocol::StitchRecord>> list_stitches(
      std::string_view ws) const override;
  base::Result<store::ChangeRequestRecords> list_change_requests(
      std::string_view ws) const override;
  base::Result<protocol::IntegrationGroup> get_integration(std::string_view ws,
                                                           const base::Uuid& id) const override;
  // Recorded in the local store, the workstream and its states read
  // through this backend.
  base::Result<store::RecordedIntegration> record_integration(
      const store::Actor& actor, const store::IntegrationRequest& request) const override;
  base::Result<protocol::local::ChangeRequestRecord> resolve_change_request(
      const store::Actor& actor, std::string_view ws, const base::Uuid& id,
      const protocol::ResolutionChoice& choice,
      const std::optional<protocol::Hash>& draft_before) const override;
  base::Status clear_change_request_choice(const store::Actor& actor, std::string_view ws,
                                           const base::Uuid& id) const override;
  // The checkout's own operation log, as in local mode.
  base::Result<std::vector<protocol::oplog::OpLogEntry>> read_oplog() const override;
  base::Result<protocol::oplog::OpLogEntry> append_oplog(
      const store::Actor& actor, protocol::oplog::Action action) const override;

 private:
  std::shared_ptr<const store::Repo> repo_;
  ConnectionPtr connection_;
  mutable SharedSlot<std::string> user_;  // "user"

  // What the syncs of this opening brought in, by workstream name exactly
  // as asked.
  mutable std::mutex metas_mutex_;  // "metas"
  mutable std::map<std::string, protocol::WorkstreamMeta, std::less<>> metas_;
  mutable std::mutex crs_mutex_;  // "crs"
  mutable std::map<std::string, std::vector<protocol::ChangeRequestRecord>, std::less<>> crs_;
  // Workstreams whose prefetch batch has been sent.
  mutable std::mutex prefetched_mutex_;  // "prefetched"
  mutable std::set<std::string, std::less<>> prefetched_;

  bool allow_revert_ = false;

  // sync_workstream with the names whose sync is under way up the chain.
  base::Result<protocol::WorkstreamMeta> sync_in_chain(
      std::string_view ws, const protocol::WorkstreamInfo* known,
      std::vector<std::string_view>& under_way) const;
  std::optional<protocol::WorkstreamMeta> synced_meta(std::string_view ws) const;
  bool is_synced(std::string_view ws) const;
};

}  // namespace norle::server
