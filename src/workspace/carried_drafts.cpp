#include "norle/workspace/carried_drafts.h"

#include <memory>
#include <utility>

#include "carried_draft_check.h"
#include "norle/config/exchanged.h"
#include "norle/protocol/values/workstream_name.h"
#include "norle/server/carried_drafts.h"
#include "norle/server/remote_backend.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/record_file.h"
#include "norle/workspace/labels.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

using Outcome = CarriedOutcome;

// The record at `path`; an unreadable one counts as none.
std::optional<config::Exchanged> exchange_at(const std::filesystem::path& path) {
  base::Result<std::optional<config::Exchanged>> record = store::read_json<config::Exchanged>(path);
  if (!record.ok()) return std::nullopt;
  return std::move(record).value();
}

// .norle/carried/<session>/<encoded ws>.json
std::filesystem::path carried_draft_path(const WorkspaceImpl& workspace, std::string_view ws) {
  return workspace.repo().dir() / "carried" / workspace.actor().session /
         (protocol::encode_workstream_dir_name(ws) + ".json");
}

// <encoded ws>.sending beside the record: the revision a save was sent on
// and the digest of the draft sent, written before the save goes out.
std::filesystem::path sending_path(const WorkspaceImpl& workspace, std::string_view ws) {
  return std::filesystem::path(carried_draft_path(workspace, ws)).replace_extension(".sending");
}

// The last exchange recorded; none counts as revision 0 and the empty
// digest.
config::Exchanged last_exchange(const WorkspaceImpl& workspace, std::string_view ws) {
  return exchange_at(carried_draft_path(workspace, ws)).value_or(config::Exchanged{});
}

// Whether the server's draft, at a revision past the last exchange, is the
// one this session last sent on that exchange: a save the server took whose
// record was never written (the process was killed in between).
bool sent_from_here(const WorkspaceImpl& workspace, std::string_view ws,
                    const config::Exchanged& last, const std::string& on_server) {
  const std::optional<config::Exchanged> sent = exchange_at(sending_path(workspace, ws));
  return sent && sent->rev == last.rev && sent->digest == on_server;
}

std::string digest_of(const std::optional<protocol::Draft>& draft) {
  return draft ? server::carried_draft_digest(*draft) : std::string();
}

std::string digest_of(const server::ServerDraft& held) {
  return held.fetched ? server::carried_draft_digest(held.fetched->draft) : std::string();
}

std::optional<OtherDevice> other_of(const server::ServerDraft& held) {
  if (!held.fetched) return std::nullopt;
  const protocol::CarriedDraft& carried = held.fetched->carried;
  return OtherDevice{carried.device, carried.updated_at};
}

base::Status write_carried_record(const WorkspaceImpl& workspace, std::string_view ws,
                                  std::uint64_t rev, std::string digest) {
  return store::save_json(carried_draft_path(workspace, ws),
                          config::Exchanged{rev, std::move(digest)});
}

// Makes the server's draft of `rev` (an empty draft on the head when
// `carried` is none) this session's draft of `ws`, brings the files on
// disk to it keeping un-added edits, and records the exchange. Refuses,
// before writing, a draft that cannot be taken whole (check_carried_draft)
// and when the files on disk show another workstream.
base::Result<CarriedOutcome> apply_carried_draft(
    const WorkspaceImpl& workspace, std::string_view ws, std::uint64_t rev,
    const std::optional<server::FetchedDraft>& carried) {
  if (carried) NORLE_TRY(check_carried_draft(workspace, ws, *carried));
  const DraftOnHead before = NORLE_TRY(workspace.carry_draft_forward(ws));
  NORLE_TRY(workspace.check_rendered_workstream(ws, *before.draft_state));

  const protocol::Draft taken =
      carried ? carried->draft : protocol::Draft::create(before.info.head);
  std::string device = carried ? carried->carried.device : std::string();
  std::string digest = server::carried_draft_digest(taken);
  NORLE_TRY(workspace.write_draft(ws, before.draft, taken, collect_plain_labels(taken.ops),
                                  protocol::DraftVia::Rendered));

  DraftOnHead after = NORLE_TRY(workspace.carry_draft_forward(ws));
  store::SharedState target = std::move(after.draft_state);
  NORLE_TRY(workspace.keep_unadded_edits(ws, target));
  NORLE_TRY(write_carried_record(workspace, ws, rev, std::move(digest)));

  std::vector<protocol::ReportLine> changes =
      protocol::describe_operations(after.draft.ops, *after.head_state, *target);
  return Outcome{Outcome::PickedUp{std::string(ws), std::move(device), std::move(changes), rev}};
}

}  // namespace

base::Result<CarriedOutcome> WorkspaceImpl::save_carried(std::string_view device) const {
  const server::RemoteBackend* remote = backend().as_remote();
  if (remote == nullptr || !remote->supports_carried_drafts())
    return Outcome{Outcome::NotCarried{}};
  const std::string ws = NORLE_TRY(current_workstream());
  const std::string& session = actor_.session;

  for (bool retried = false;; retried = true) {
    std::optional<protocol::Draft> draft = NORLE_TRY(store::load_draft(*repo_, session, ws));
    const std::string local = digest_of(draft);
    const server::ServerDraft held = NORLE_TRY(remote->get_draft(ws));
    const std::string on_server = digest_of(held);
    config::Exchanged exchanged = last_exchange(*this, ws);
    if (held.rev != exchanged.rev && sent_from_here(*this, ws, exchanged, on_server)) {
      exchanged = config::Exchanged{held.rev, on_server};
      NORLE_TRY(write_carried_record(*this, ws, exchanged.rev, exchanged.digest));
    }

    if (held.rev != exchanged.rev) {
      if (local == on_server) {
        NORLE_TRY(write_carried_record(*this, ws, held.rev, local));
        return Outcome{Outcome::InStep{ws, held.rev}};
      }
      if (local == exchanged.digest) return apply_carried_draft(*this, ws, held.rev, held.fetched);
      return Outcome{Outcome::Conflict{ws, other_of(held), held.rev}};
    }
    if (local == exchanged.digest) return Outcome{Outcome::InStep{ws, exchanged.rev}};

    // Only this device changed the draft; a dropped draft goes out empty.
    if (!draft) draft = protocol::Draft::create(NORLE_TRY(backend().get_workstream(ws)).head);
    std::string sent = server::carried_draft_digest(*draft);
    NORLE_TRY(store::save_json(sending_path(*this, ws), config::Exchanged{exchanged.rev, sent}));
    const server::DraftSaveReply reply =
        NORLE_TRY(remote->save_draft(ws, device, exchanged.rev, false, *draft));
    if (const auto* saved = std::get_if<protocol::responses::DraftSaved>(&reply)) {
      NORLE_TRY(write_carried_record(*this, ws, saved->rev, std::move(sent)));
      return Outcome{Outcome::Saved{ws, saved->rev}};
    }
    if (retried) {
      const server::ServerDraft now = NORLE_TRY(remote->get_draft(ws));
      return Outcome{Outcome::Conflict{ws, other_of(now), now.rev}};
    }
  }
}

}  // namespace norle::workspace
