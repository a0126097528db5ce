/*
 * Keeps one JSON record per workstream, each in a folder of its own whose name is the encoded
 * slug. Saving, loading and removing derive the path from the name in the same way, while listing
 * walks the folders and trusts the slug inside each record.
 */
#include "norle/store/local/workstream_records.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "norle/platform/files.h"
#include "norle/protocol/values/workstream_name.h"
#include "norle/store/objects/dir_listing.h"
#include "norle/store/objects/record_file.h"

namespace norle::store {

namespace fs = std::filesystem;
using protocol::WorkstreamMeta;

namespace {

fs::path workstreams_dir(const Repo& repo) { return repo.dir() / "workstreams"; }

fs::path meta_path(const fs::path& folder) { return folder / "stream.json"; }

}  // namespace

// Encoding keeps every workstream directly under the one folder: "feature/x" becomes "feature%2Fx"
// instead of a nested path.
fs::path workstream_dir(const Repo& repo, std::string_view workstream) {
  return workstreams_dir(repo) / protocol::encode_workstream_dir_name(workstream);
}

// A missing record is an empty optional, not an error; a record that can't be parsed is an error.
base::Result<std::optional<WorkstreamMeta>> load_workstream_meta(const Repo& repo,
                                                                 std::string_view workstream) {
  return read_json<WorkstreamMeta>(meta_path(workstream_dir(repo, workstream)));
}

base::Result<WorkstreamMeta> find_workstream_meta(const Repo& repo, std::string_view workstream) {
  std::optional<WorkstreamMeta> meta = NORLE_TRY(load_workstream_meta(repo, workstream));
  if (!meta) {
    return base::Error("Workstream '" + std::string(workstream) +
                       "' not found. List workstreams with 'norle workstream list'.");
  }
  // The explicit move is needed because *meta is not a plain local variable, so returning it would
  // copy.
  return std::move(*meta);
}

// The slug picks the folder, so saving a record under a changed slug would leave the old one
// behind.
base::Status save_workstream_meta(const Repo& repo, const WorkstreamMeta& meta) {
  return save_json(meta_path(workstream_dir(repo, meta.slug)), meta);
}

base::Result<std::vector<WorkstreamMeta>> list_workstream_metas(const Repo& repo) {
  std::vector<WorkstreamMeta> metas;
  for (const DirEntry& entry : read_dir_entries(workstreams_dir(repo))) {
    // A stray file there is no workstream.
    if (!platform::is_folder(entry.path)) continue;
    // A folder without a record file is passed over, but one malformed record fails the whole
    // listing.
    std::optional<WorkstreamMeta> meta =
        NORLE_TRY(read_json<WorkstreamMeta>(meta_path(entry.path)));
    if (meta) metas.push_back(std::move(*meta));
  }
  // Compares bytes, so capitals come first: "Zed" sorts before "b".
  std::stable_sort(
      metas.begin(), metas.end(),
      [](const WorkstreamMeta& a, const WorkstreamMeta& b) { return a.slug < b.slug; });
  return metas;
}

base::Status remove_workstream_dir(const Repo& repo, std::string_view workstream) {
  const auto context = [&] { return "removing workstream '" + std::string(workstream) + "'"; };
  // The empty name encodes to "", which would name the workstreams folder
  // itself; the encoding never yields "/", "." or "..".
  if (workstream.empty()) {
    return base::Error("a workstream name can't be empty").context(context());
  }
  const fs::path folder = workstream_dir(repo, workstream);
  base::Result<bool> removed = platform::files().remove_tree(folder);
  // When there was nothing to remove, the result is false rather than an error; it is reported as
  // ENOENT so that both cases give the same kind of message.
  if (!removed.ok() || !*removed) {
    const int err = removed.ok() ? ENOENT : platform::error_code_of(removed.error());
    return base::errno_error(err).context(context());
  }
  return base::ok_status();
}

}  // namespace norle::store
