/*
 * Turns the checkout's files into one stored state and puts a new record on it for the default
 * workstream and each validly named legacy one that has no record yet. Legacy records supply the
 * id, parent and creation time, and their norled changes become changesets that the new record
 * lists. The disk marker and the session file are then pointed at the same state. One report is
 * passed along and filled on the way, and problems with single legacy records become warnings in
 * it rather than errors.
 */
#include "norle/store/layout/layout_migration.h"

#include <algorithm>
#include <set>

#include "norle/config/run_context.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/values/text_escape.h"
#include "norle/protocol/values/workstream_name.h"
#include "norle/store/checkout/checkout_writes.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/dir_listing.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/record_file.h"
#include "norle/store/objects/state_objects.h"

namespace norle::store {

namespace fs = std::filesystem;
using protocol::Changeset;
using protocol::Hash;
using protocol::StoredChangeset;
using protocol::WorkstreamMeta;

namespace {

// Each alternative of StoredChangeset needs a created_at of the same type, or std::visit does not
// compile.
base::Timestamp created_at(const StoredChangeset& change) {
  return std::visit([](const auto& c) { return c.created_at; }, change);
}

// Collects the warnings of one run and prints each on the error stream.
class Warnings {
 public:
  // Keeps a reference to the caller's list, which must outlive this object.
  explicit Warnings(std::vector<std::string>& out) : out_(out) {}
  void add(std::string text) {
    // Printed before the push, which moves the text away.
    config::rt_eprint("warning: " + text, true);
    out_.push_back(std::move(text));
  }

 private:
  std::vector<std::string>& out_;
};

// The legacy records that read; those that do not are named in a warning
// and kept as they are.
std::vector<LegacyWorkstream> readable_legacy_records(const Repo& repo, Warnings& warnings) {
  base::Result<LegacyWorkstreams> legacy = read_legacy_workstreams(repo.root());
  // A failed listing does not stop the upgrade: it goes on with no legacy records, which leaves
  // the default workstream alone.
  if (!legacy.ok()) {
    warnings.add("the legacy workstreams could not be listed (" + legacy.error().to_string() +
                 "); they are kept as they are and not upgraded.");
    return {};
  }
  for (const UnreadableLegacyRecord& record : legacy->unreadable) {
    warnings.add("the legacy workstream record " + record.path.string() + " could not be read (" +
                 record.error.to_string() + "); it is kept as it is and not upgraded.");
  }
  return std::move(legacy->records);
}

// The names of the new layout: every valid legacy name and the default.
std::set<std::string> workstream_names(const std::vector<LegacyWorkstream>& legacy,
                                       Warnings& warnings) {
  // The default name goes in first, so the result is never empty; the set also merges equal slugs
  // and gives the byte order in which the report lists them.
  std::set<std::string> names{default_workstream_name()};
  for (const LegacyWorkstream& record : legacy) {
    const base::Status valid = protocol::check_workstream_name(record.slug);
    if (valid.ok()) {
      names.insert(record.slug);
    } else {
      warnings.add("the legacy workstream '" + protocol::escaped(record.slug) +
                   "' is skipped: " + valid.error().to_string());
    }
  }
  return names;
}

// Stores the norled legacy changes of ws as changesets, oldest first; their
// ids.
base::Result<std::vector<Hash>> store_norled_changes(const Repo& repo, std::string_view ws) {
  std::vector<StoredChangeset> norled = read_legacy_changes(repo, ws, "norled");
  // Changes with equal times keep their listing order, and the ids returned follow the sorted
  // order.
  std::stable_sort(norled.begin(), norled.end(),
                   [](const auto& a, const auto& b) { return created_at(a) < created_at(b); });
  std::vector<Hash> ids;
  ids.reserve(norled.size());
  for (StoredChangeset& change : norled) {
    ids.push_back(
        NORLE_TRY(store_changeset(repo, protocol::upgrade_legacy_changeset(std::move(change)))));
  }
  return ids;
}

// The new record of a workstream without one, on `head`.
base::Result<WorkstreamMeta> upgraded_record(const Repo& repo, const Actor& actor,
                                             const std::string& name,
                                             const std::set<std::string>& names,
                                             const std::vector<LegacyWorkstream>& legacy,
                                             const Hash& head, MigrationReport& report) {
  // The first record with this slug is used if several share it. The default workstream may have
  // no legacy record at all, which leaves the pointer null.
  const auto found = std::find_if(legacy.begin(), legacy.end(),
                                  [&](const LegacyWorkstream& w) { return w.slug == name; });
  const LegacyWorkstream* record = found == legacy.end() ? nullptr : &*found;
  const bool is_root = name == default_workstream_name();

  WorkstreamMeta meta;
  meta.id = record ? record->id : base::Uuid::new_v4();
  meta.slug = name;
  // The default workstream is the root and gets no parent, even if its legacy record names one.
  if (!is_root) {
    // A legacy parent is kept only if it is another name of the new layout. With names {d, a, b}
    // and d the default, b under a stays there, while b under itself or under a skipped x moves to
    // d.
    const bool keeps_parent =
        record && record->parent && *record->parent != name && names.contains(*record->parent);
    meta.parent = keeps_parent ? *record->parent : default_workstream_name();
    meta.parent_head = head;
  }
  meta.head = head;
  meta.created_at = record ? record->created_at : base::Timestamp::now();
  meta.created_by = actor.user;
  // Equal to head, and to parent_head where there is a parent, so a new record starts with no
  // difference between these states.
  meta.synced_parent_head = head;
  meta.legacy_changesets = NORLE_TRY(store_norled_changes(repo, name));
  // Both counts grow only for records made in this run; a workstream that already had one adds
  // nothing.
  report.legacy_changesets += meta.legacy_changesets.size();
  report.dropped_changes += read_legacy_changes(repo, name, "draft").size() +
                            read_legacy_changes(repo, name, "stitch").size();
  return meta;
}

}  // namespace

std::vector<StoredChangeset> read_legacy_changes(const Repo& repo, std::string_view ws,
                                                 std::string_view lane) {
  std::vector<StoredChangeset> changes;
  const fs::path folder = workstream_dir(repo, ws) / "lanes" / lane / "changes";
  for (const DirEntry& entry : read_dir_entries(folder)) {
    base::Result<std::optional<std::string>> bytes = read_file_if_exists(entry.path);
    if (!bytes.ok() || !*bytes) continue;
    base::Result<StoredChangeset> change = protocol::read_changeset_json(**bytes);
    if (change.ok()) changes.push_back(std::move(change).value());
  }
  return changes;
}

base::Result<MigrationReport> migrate_legacy_layout(const Repo& repo, const Actor& actor) {
  MigrationReport report;
  // A format above the current one also counts as current, and the report then keeps its zero
  // counts and default head.
  if (repo.read_format_version() >= kFormatVersion) {
    report.already_current = true;
    return report;
  }
  Warnings warnings(report.warnings);
  const std::vector<LegacyWorkstream> legacy = readable_legacy_records(repo, warnings);

  const engine::Contents files = NORLE_TRY(collect_checkout_files(repo.root()));
  auto state = std::make_shared<const protocol::WorkstreamState>(
      NORLE_TRY(engine::state_from_files(files, FsStore(repo.objects_dir()))));
  // Counted before the state is moved into store_state below.
  report.file_count = state->files.size();
  report.head = NORLE_TRY(store_state(repo, std::move(state)));

  const std::set<std::string> names = workstream_names(legacy, warnings);
  for (const std::string& name : names) {
    // A record already there, for example from a run that stopped midway, is kept with its own
    // head, which may differ from report.head.
    if (!NORLE_TRY(load_workstream_meta(repo, name))) {
      // The changesets are stored while the record is being built, so a saved record never lists
      // one whose storing failed.
      NORLE_TRY(save_workstream_meta(
          repo, NORLE_TRY(upgraded_record(repo, actor, name, names, legacy, report.head, report))));
    }
    report.workstreams.push_back(name);
  }

  const SessionKey key{repo.root(), std::nullopt};
  base::Result<ActiveSession> session = load_active_session(key);
  // A session that does not load, or that is on a workstream whose name was skipped, falls back to
  // the default workstream.
  const bool on_known = session.ok() && names.contains(session->workstream_slug);
  const std::string current = on_known ? session->workstream_slug : default_workstream_name();
  NORLE_TRY(save_disk_marker(repo, DiskMarker{current, actor.session, report.head}));
  // Starting from the loaded session keeps its other fields; only the workstream and the rendered
  // head are replaced. The slug was copied into current beforehand, because this move takes the
  // session's content.
  ActiveSession rendered = session.ok() ? std::move(session).value() : ActiveSession{};
  rendered.workstream_slug = current;
  rendered.rendered = report.head;
  NORLE_TRY(save_active_session(key, rendered));

  // Must come after the records, the marker and the session file: an error in any of those leaves
  // the old version in place, so the next call does not stop at the check on top and runs the
  // upgrade again.
  NORLE_TRY(repo.write_format_version());
  NORLE_TRY(append_oplog_as(
      repo, actor,
      Action{Action::Migrated{report.workstreams, report.head, report.legacy_changesets}}));
  return report;
}

}  // namespace norle::store
