/*
 * Puts a thin public class in front of WorkspaceImpl, which does the work. Workspace owns one
 * implementation object through a unique pointer, and its member calls pass their arguments on and
 * return the result unchanged. State such as locks and notices therefore belongs to that object
 * and moves with it.
 */
#include "norle/workspace/workspace.h"

#include "workspace_impl.h"

namespace norle::workspace {

// If opening fails, NORLE_TRY returns the error before a Workspace is built, so a caller doesn't
// get one without an implementation.
base::Result<Workspace> Workspace::open(const std::filesystem::path& root) {
  return Workspace(std::make_unique<WorkspaceImpl>(NORLE_TRY(WorkspaceImpl::open(root))));
}

Workspace::Workspace(std::unique_ptr<WorkspaceImpl> impl) : impl_(std::move(impl)) {}

// Leaves the source with a null pointer; afterwards it may only be destroyed, since its other
// members would dereference null.
Workspace::Workspace(Workspace&&) noexcept = default;

// Defined here because deleting the implementation needs its complete type.
Workspace::~Workspace() = default;

const store::Repo& Workspace::repo() const { return impl_->repo(); }

// Const reaches only the pointer, not the object behind it.
std::vector<std::string> Workspace::take_notices() const { return impl_->take_notices(); }

base::Result<std::string> Workspace::current_workstream() const {
  return impl_->current_workstream();
}

base::Status Workspace::acquire_locks() { return impl_->acquire_locks(); }

void Workspace::release_locks() { impl_->release_locks(); }

void Workspace::set_passed_over(std::vector<std::string> paths) {
  impl_->set_passed_over(std::move(paths));
}

base::Result<store::DiskScan> Workspace::scan_disk(const protocol::WorkstreamState& base) const {
  return impl_->scan_disk(base);
}

base::Result<store::DiskScan> Workspace::scan_disk(const protocol::WorkstreamState& base,
                                                   store::DiskIndex& index) const {
  return impl_->scan_disk(base, index);
}

base::Result<DraftOnHead> Workspace::carry_draft_forward(std::string_view ws) const {
  return impl_->carry_draft_forward(ws);
}

base::Result<AddReport> Workspace::add(const std::vector<std::string>& targets) {
  return impl_->add(targets);
}

// The scan is handed over by move, so the caller should not rely on its copy afterwards if it
// moved it in.
base::Result<AddReport> Workspace::add(const std::vector<std::string>& targets,
                                       ScannedDisk scanned) {
  return impl_->add(targets, std::move(scanned));
}

base::Result<store::RenderOutcome> Workspace::bring_to_head(std::string_view workstream) {
  return impl_->bring_to_head(workstream);
}

base::Result<std::string> Workspace::put_back(const std::optional<std::string>& workstream,
                                              std::string_view path, bool with_draft) const {
  return impl_->put_back(workstream, path, with_draft);
}

base::Result<SyncOutcome> Workspace::sync() { return impl_->sync(); }

base::Result<CarriedOutcome> Workspace::save_carried(std::string_view device) const {
  return impl_->save_carried(device);
}

}  // namespace norle::workspace
