// The repository backend of a checkout in local mode: every workstream,
// stitch, integration group, change request and log entry lives in the
// checkout's `.norle`. It keeps no state beyond the revert flag; every
// operation reads what it needs and writes it back before it returns,
// records first and the log entry last, and stops at its first error.
#pragma once

#include <memory>

#include "norle/store/local/repo_backend.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

// Serves the repository interface from one shared Repo handle, and lends that handle through
// repo() to free functions that take the backend, such as inherit_from_parent. Operations are
// const and report failure through base::Result or base::Status; the two setters are the non-const
// members, so settings go in before the stitches they are meant for. The caller holds the session
// and repository locks around operations that change the repository, because the backend takes
// none around an operation.
class LocalBackend final : public RepoBackend {
 public:
  // The pointer must not be null: repo() dereferences it unchecked.
  explicit LocalBackend(std::shared_ptr<const Repo> repo) : repo_(std::move(repo)) {}

  // The reference is good for as long as this backend, or another owner of the same Repo, lives.
  const Repo& repo() const { return *repo_; }
  bool allow_revert() const { return allow_revert_; }

  // "local"
  std::string describe() const override;
  base::Result<std::vector<protocol::WorkstreamMeta>> list_workstreams(
      bool include_archived) const override;
  base::Result<std::vector<ActiveWorkstream>> list_active_workstreams() const override;
  base::Result<protocol::WorkstreamMeta> get_workstream(std::string_view ws) const override;
  base::Result<bool> workstream_exists(std::string_view ws) const override;
  // Always null.
  const server::RemoteBackend* as_remote() const override;
  base::Result<protocol::WorkstreamMeta> create_workstream(
      const Actor& actor, const CreateRequest& request) const override;
  base::Status delete_workstream(const Actor& actor, std::string_view ws) const override;
  base::Result<ArchiveReport> archive_workstream(const Actor& actor, std::string_view ws,
                                                 bool force) const override;
  base::Result<protocol::WorkstreamMeta> restore_workstream(const Actor& actor,
                                                            std::string_view ws) const override;
  base::Result<SharedState> read_state(const protocol::Hash& id) const override;
  base::Result<protocol::Changeset> read_changeset(const protocol::Hash& id) const override;
  base::Result<StitchResult> submit_stitch(const Actor& actor, std::string_view ws,
                                           const protocol::Changeset& changeset,
                                           const protocol::Origin& origin,
                                           const std::vector<base::Uuid>& group_ids) const override;
  // The local store keeps no list of allowed secret paths.
  void set_allowed_secrets(std::vector<std::string> paths) override;
  // submit_stitch is const and the flag is not mutable, so a stitch cannot reset it: once set to
  // true it also holds for later stitches, until the caller passes false.
  void set_allow_revert(bool allow) override { allow_revert_ = allow; }
  base::Status close_integrations(const Actor& actor, std::string_view ws,
                                  const std::vector<base::Uuid>& group_ids) const override;
  base::Result<PromoteReport> promote(const Actor& actor, std::string_view from,
                                      const std::vector<protocol::Hash>& changesets,
                                      std::string_view to) const override;
  base::Result<std::vector<InheritOutcome>> refresh(const Actor& actor,
                                                    std::string_view ws) const override;
  base::Result<std::vector<protocol::StitchRecord>> list_stitches(
      std::string_view ws) const override;
  base::Result<ChangeRequestRecords> list_change_requests(std::string_view ws) const override;
  base::Result<protocol::IntegrationGroup> get_integration(std::string_view ws,
                                                           const base::Uuid& id) const override;
  // Shares its name with the free function in integration_recording.h, as resolve_change_request
  // and read_oplog do with theirs. Inside a member function the unqualified name finds the member,
  // so a call to the free function has to be written with its namespace.
  base::Result<RecordedIntegration> record_integration(
      const Actor& actor, const IntegrationRequest& request) const override;
  base::Result<protocol::local::ChangeRequestRecord> resolve_change_request(
      const Actor& actor, std::string_view ws, const base::Uuid& id,
      const protocol::ResolutionChoice& choice,
      const std::optional<protocol::Hash>& draft_before) const override;
  // The status does not tell whether a record was reopened, since an unknown id is a success as
  // well.
  base::Status clear_change_request_choice(const Actor& actor, std::string_view ws,
                                           const base::Uuid& id) const override;
  base::Result<std::vector<protocol::oplog::OpLogEntry>> read_oplog() const override;
  base::Result<protocol::oplog::OpLogEntry> append_oplog(
      const Actor& actor, protocol::oplog::Action action) const override;

 private:
  // Points to a const Repo, and copies of the backend share that one object instead of copying it.
  std::shared_ptr<const Repo> repo_;
  // Reverting newer work stays off until a caller turns it on.
  bool allow_revert_ = false;
};

}  // namespace norle::store
