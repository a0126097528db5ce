// Upgrading a `.norle` of the legacy layout (no format file, or format 1)
// to the current one, in place and once. Every workstream starts over from
// the checkout's files as they are now; the norled changes of the legacy
// lanes stay readable as changesets listed on the new records; the draft
// and stitch lanes are left behind. The legacy files are never changed.
//
// The caller holds the repository lock and has read the format version
// again after taking it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/local/actor.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

struct MigrationReport {
  // The workstreams of the new layout in byte order: those made and those
  // that already had a record.
  std::vector<std::string> workstreams;
  // The state built from the checkout's files, and its number of files.
  protocol::Hash head;
  std::uint64_t file_count = 0;
  // Legacy norled changes stored as changesets, over all workstreams.
  std::uint64_t legacy_changesets = 0;
  // Change files of the draft and stitch lanes, which are not carried over.
  std::uint64_t dropped_changes = 0;
  // Nothing was done: the layout was already current.
  bool already_current = false;
  // What was left as it was, for the user: legacy records that do not
  // read, names that are no valid workstream names.
  std::vector<std::string> warnings;
};

// The changesets (current or legacy) in the workstream's
// lanes/<lane>/changes folder, in listing order. Never fails: a missing
// folder and anything that does not read as a changeset are skipped.
std::vector<protocol::StoredChangeset> read_legacy_changes(const Repo& repo, std::string_view ws,
                                                           std::string_view lane);

// Upgrades the layout. Writes, in order: the state of the checkout's files,
// each workstream's changesets and record, the disk marker, the session's
// file, the format file ("2\n") and one "migrated" log entry. Every error
// ends it; nothing is undone, and a later call redoes what is missing
// (saved records are found and left alone). At format 2 it writes nothing
// and reports already_current. Each warning is also printed on the error
// stream.
base::Result<MigrationReport> migrate_legacy_layout(const Repo& repo, const Actor& actor);

}  // namespace norle::store
