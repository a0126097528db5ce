// The repository backend: the one way a checkout reaches its repository's
// workstreams, states, changesets, stitches, integration groups, change
// requests and operation log. The local store implements it for local mode
// (local_backend.h); the server connection for server mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/uuid.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/integration_group.h"
#include "norle/protocol/records/local_change_request.h"
#include "norle/protocol/records/oplog.h"
#include "norle/protocol/records/origin.h"
#include "norle/protocol/records/stitch_record.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/local/actor.h"
#include "norle/store/local/backend_results.h"
#include "norle/store/objects/state_objects.h"

namespace norle::server {
class RemoteBackend;
}

namespace norle::store {

// A workstream that is not archived, reduced to where it stands.
struct ActiveWorkstream {
  std::string slug;
  std::optional<std::string> parent;
  protocol::Hash head;

  friend bool operator==(const ActiveWorkstream&, const ActiveWorkstream&) = default;
};

struct CreateRequest {
  std::string slug;
  std::optional<std::string> parent;
  protocol::Settings settings;
};

struct ArchiveReport {
  // The archived workstream's record.
  protocol::WorkstreamMeta workstream;
  // Norled stitches not promoted to the parent.
  std::uint64_t unpromoted = 0;
  std::uint64_t closed_change_requests = 0;
  std::uint64_t closed_suggestions = 0;
  std::uint64_t released_claims = 0;
};

// Every operation that can fail returns its error as a value. Operations
// that change the repository run while the caller holds the session and
// repository locks; a backend takes no lock around an operation.
class RepoBackend {
 public:
  virtual ~RepoBackend() = default;

  // Where the repository lives: "local", or "server <url>".
  virtual std::string describe() const = 0;
  // Archived ones only with include_archived.
  virtual base::Result<std::vector<protocol::WorkstreamMeta>> list_workstreams(
      bool include_archived) const = 0;
  virtual base::Result<std::vector<ActiveWorkstream>> list_active_workstreams() const = 0;
  // A missing workstream is an error.
  virtual base::Result<protocol::WorkstreamMeta> get_workstream(std::string_view ws) const = 0;
  // A failure to read is an error, not false.
  virtual base::Result<bool> workstream_exists(std::string_view ws) const = 0;
  // The server backend itself in server mode; null otherwise.
  virtual const server::RemoteBackend* as_remote() const = 0;
  virtual base::Result<protocol::WorkstreamMeta> create_workstream(
      const Actor& actor, const CreateRequest& request) const = 0;
  virtual base::Status delete_workstream(const Actor& actor, std::string_view ws) const = 0;
  virtual base::Result<ArchiveReport> archive_workstream(const Actor& actor, std::string_view ws,
                                                         bool force) const = 0;
  virtual base::Result<protocol::WorkstreamMeta> restore_workstream(const Actor& actor,
                                                                    std::string_view ws) const = 0;
  virtual base::Result<SharedState> read_state(const protocol::Hash& id) const = 0;
  virtual base::Result<protocol::Changeset> read_changeset(const protocol::Hash& id) const = 0;
  // Norles a changeset into the workstream; group_ids name the integration
  // groups the stitch resolves.
  virtual base::Result<StitchResult> submit_stitch(
      const Actor& actor, std::string_view ws, const protocol::Changeset& changeset,
      const protocol::Origin& origin, const std::vector<base::Uuid>& group_ids) const = 0;
  // Paths the user allowed although the secret scanner flagged them.
  virtual void set_allowed_secrets(std::vector<std::string> paths) = 0;
  // Whether the next stitches may revert newer work.
  virtual void set_allow_revert(bool allow) = 0;
  // Closes the groups and the stitches that waited on them.
  virtual base::Status close_integrations(const Actor& actor, std::string_view ws,
                                          const std::vector<base::Uuid>& group_ids) const = 0;
  virtual base::Result<PromoteReport> promote(const Actor& actor, std::string_view from,
                                              const std::vector<protocol::Hash>& changesets,
                                              std::string_view to) const = 0;
  virtual base::Result<std::vector<InheritOutcome>> refresh(const Actor& actor,
                                                            std::string_view ws) const = 0;
  virtual base::Result<std::vector<protocol::StitchRecord>> list_stitches(
      std::string_view ws) const = 0;
  virtual base::Result<ChangeRequestRecords> list_change_requests(std::string_view ws) const = 0;
  virtual base::Result<protocol::IntegrationGroup> get_integration(std::string_view ws,
                                                                   const base::Uuid& id) const = 0;
  virtual base::Result<RecordedIntegration> record_integration(
      const Actor& actor, const IntegrationRequest& request) const = 0;
  // Records the user's choice; the record after it.
  virtual base::Result<protocol::local::ChangeRequestRecord> resolve_change_request(
      const Actor& actor, std::string_view ws, const base::Uuid& id,
      const protocol::ResolutionChoice& choice,
      const std::optional<protocol::Hash>& draft_before) const = 0;
  // A stored record goes back to open; an unknown id is no error.
  virtual base::Status clear_change_request_choice(const Actor& actor, std::string_view ws,
                                                   const base::Uuid& id) const = 0;
  // Every entry of the checkout's operation log, in order.
  virtual base::Result<std::vector<protocol::oplog::OpLogEntry>> read_oplog() const = 0;
  // Appends one entry with the actor's user, agent and session.
  virtual base::Result<protocol::oplog::OpLogEntry> append_oplog(
      const Actor& actor, protocol::oplog::Action action) const = 0;
};

}  // namespace norle::store
