// Creating, deleting, archiving and restoring the workstream records of the
// local store, each with its operation-log entry appended after the
// records are saved. The caller holds the repository lock.
#pragma once

#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/local/actor.h"
#include "norle/store/local/repo_backend.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

// "workstream <ws> is archived; restore it with `norle workstream restore
// <ws>`"
base::Error archived_workstream_error(std::string_view ws);
// The record of ws, refused with archived_workstream_error when archived.
base::Result<protocol::WorkstreamMeta> active_workstream(const Repo& repo, std::string_view ws);

// A workstream under its parent (on the head the parent has), or without
// one on the empty state, which is stored; logs workstream_created.
base::Result<protocol::WorkstreamMeta> create_workstream(const Repo& repo, const Actor& actor,
                                                         const CreateRequest& request);

// Removes a workstream whose history holds nothing but inherited entries
// and that no record names as its parent. Logs nothing.
base::Status delete_workstream(const Repo& repo, std::string_view ws);

// Retires a workstream that has a parent and no active child: its open
// change requests are resolved with this side, their groups closed, and
// archived_at set; logs workstream_archived. Refused while norled stitches
// are not promoted to the parent, unless `force`.
base::Result<ArchiveReport> archive_workstream(const Repo& repo, const Actor& actor,
                                               std::string_view ws, bool force);

// Makes an archived workstream active again (not while its parent is
// archived); logs workstream_restored.
base::Result<protocol::WorkstreamMeta> restore_workstream(const Repo& repo, const Actor& actor,
                                                          std::string_view ws);

// Records that the norled change `changeset` of ws has been promoted to
// `target`: the first history entry of that changeset lists it once. The
// record is saved in every case.
base::Status update_workstream_meta(const Repo& repo, std::string_view ws,
                                    const protocol::Hash& changeset, std::string_view target);

}  // namespace norle::store
