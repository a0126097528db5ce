/*
 * Keeps three kinds of workstream records as JSON files, one record to a file, in three folders
 * under the workstream's directory. Saving takes the folder from the record's own workstream and
 * the file name from its key, so saving a key again writes to the same path. Listing reads the
 * JSON files of a folder and sorts them in memory, since the order of a directory means nothing.
 * One unreadable record fails the whole listing, while a workstream without records gives an empty
 * one.
 */
#include "norle/store/local/stitch_and_request_records.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/dir_listing.h"
#include "norle/store/objects/record_file.h"

namespace norle::store {

namespace fs = std::filesystem;
using protocol::IntegrationGroup;
using protocol::StitchRecord;
using protocol::local::ChangeRequestRecord;

namespace {

fs::path stitches_dir(const Repo& repo, std::string_view workstream) {
  return workstream_dir(repo, workstream) / "stitches";
}
fs::path integrations_dir(const Repo& repo, std::string_view workstream) {
  return workstream_dir(repo, workstream) / "integrations";
}
fs::path change_requests_dir(const Repo& repo, std::string_view workstream) {
  return workstream_dir(repo, workstream) / "change_requests";
}

// Saving and loading both build their paths here, so a record is found again by its id alone.
fs::path uuid_file(const fs::path& folder, const base::Uuid& id) {
  return folder / (id.to_string() + ".json");
}

// The records in the "*.json" files of `folder`, in listing order.
template <class T>
base::Result<std::vector<T>> read_records(const fs::path& folder) {
  std::vector<T> records;
  for (const DirEntry& entry : read_dir_entries(folder)) {
    if (!is_json_file(entry)) continue;
    // An empty optional means the file is not there, so a record removed after the folder was
    // listed is passed over. A read or parse error returns from the function at once and drops the
    // records gathered so far.
    std::optional<T> record = NORLE_TRY(read_json<T>(entry.path));
    if (record) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

// The changeset's hash is the key: a later save for the same changeset in the same workstream,
// with a new status for example, takes the place of the earlier one.
base::Status save_stitch_record(const Repo& repo, const StitchRecord& record) {
  return save_json(stitches_dir(repo, record.workstream) / (record.changeset.to_hex() + ".json"),
                   record);
}

base::Result<std::vector<StitchRecord>> list_stitch_records(const Repo& repo,
                                                            std::string_view workstream) {
  std::vector<StitchRecord> records =
      NORLE_TRY(read_records<StitchRecord>(stitches_dir(repo, workstream)));
  // Oldest first: records submitted at 300, 100 and 200 come out as 100, 200, 300. The stable sort
  // leaves equal times in listing order.
  std::stable_sort(
      records.begin(), records.end(),
      [](const StitchRecord& a, const StitchRecord& b) { return a.submitted_at < b.submitted_at; });
  return records;
}

base::Status save_integration_group(const Repo& repo, const IntegrationGroup& group) {
  return save_json(uuid_file(integrations_dir(repo, group.workstream), group.id), group);
}

// Tells two failures apart: a damaged file returns its read or parse error from NORLE_TRY, while a
// missing one gets an error naming the short id and the workstream searched.
base::Result<IntegrationGroup> load_integration_group(const Repo& repo, std::string_view workstream,
                                                      const base::Uuid& id) {
  std::optional<IntegrationGroup> group =
      NORLE_TRY(read_json<IntegrationGroup>(uuid_file(integrations_dir(repo, workstream), id)));
  if (!group) {
    return base::Error("integration " + id.short_form() + " not found in '" +
                       std::string(workstream) + "'");
  }
  return std::move(*group);
}

// The key is the id of the change request inside the record, not the group it belongs to.
base::Status save_change_request_record(const Repo& repo, const ChangeRequestRecord& record) {
  return save_json(uuid_file(change_requests_dir(repo, record.workstream), record.cr.id), record);
}

base::Result<std::vector<ChangeRequestRecord>> list_change_request_records(
    const Repo& repo, std::string_view workstream) {
  std::vector<ChangeRequestRecord> records =
      NORLE_TRY(read_records<ChangeRequestRecord>(change_requests_dir(repo, workstream)));
  // Requests opened at the same moment are ordered by symbol, so a batch with one timestamp lists
  // the same way whatever the directory order. Those equal in both keep their listing order.
  std::stable_sort(records.begin(), records.end(),
                   [](const ChangeRequestRecord& a, const ChangeRequestRecord& b) {
                     if (a.opened_at != b.opened_at) return a.opened_at < b.opened_at;
                     return a.cr.symbol < b.cr.symbol;
                   });
  return records;
}

}  // namespace norle::store
