// Drafts under `.norle`: one file per session and workstream,
// drafts/<session>/<encoded workstream>.json, and kept copies of drafts as
// blobs of the object store. No lock is taken here.
//
// The process keeps what it last wrote or read at a few draft files: a load
// still reads the whole file, but parses it only when its bytes are not the
// ones kept for that path.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/states/draft.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

// <dir>/drafts/<session>/<encoded workstream>.json; the session name is
// used as it is.
std::filesystem::path draft_path(const std::filesystem::path& dir, std::string_view session,
                                 std::string_view workstream);

// The session's draft of the workstream, or none without a draft file.
base::Result<std::optional<protocol::Draft>> load_draft(const Repo& repo, std::string_view session,
                                                        std::string_view workstream);

// True when the draft has no operations, groups or reverts.
bool is_empty_draft(const protocol::Draft& draft);

// A draft's compact JSON and its plain BLAKE3, the id store_draft_object
// gives it: made once for every record that names the draft.
struct DraftObject {
  std::string bytes;
  protocol::Hash id;
};
DraftObject draft_object(const protocol::Draft& draft);

// The id of the draft's object: the plain BLAKE3 of its compact JSON.
protocol::Hash draft_object_id(const protocol::Draft& draft);

class KeptDraft;

// What load_draft gives, with the object of the draft as loaded.
class LoadedDraft {
 public:
  // A copy of the draft `kept` holds; none when it is null.
  explicit LoadedDraft(std::shared_ptr<const KeptDraft> kept);

  // None without a draft file.
  std::optional<protocol::Draft> draft;

  // draft_object of the draft as it was loaded, also once `draft` has been
  // moved from or changed; made once per content of the file in the
  // process. Requires a draft file.
  DraftObject object() const;

 private:
  std::shared_ptr<const KeptDraft> kept_;
};
base::Result<LoadedDraft> load_draft_with_object(const Repo& repo, std::string_view session,
                                                 std::string_view workstream);

// Writes a draft that has operations, groups or reverts; an empty one
// (whatever else it holds) removes the file instead, and without a file
// does nothing. A failed removal is the file layer's "removing <path>".
// `object`, when given, is draft_object(draft): the next load of the file
// gives it without encoding the draft again.
base::Status save_draft(const Repo& repo, std::string_view session, std::string_view workstream,
                        const protocol::Draft& draft, const DraftObject* object = nullptr);

// Lets go of the drafts the process keeps from its loads and saves, for a
// process that goes idle.
void forget_kept_drafts();

// Keeps the draft's compact JSON as a blob (the draft file is not touched);
// the blob's id, the plain BLAKE3 of those bytes.
base::Result<protocol::Hash> store_draft_object(const Repo& repo, const protocol::Draft& draft);
// The same for the draft `object` was made of.
base::Status store_draft_object(const Repo& repo, const DraftObject& object);

// The sessions with a draft file for the workstream, in byte order (names
// that are not UTF-8 with replacement characters).
std::vector<std::string> sessions_with_draft(const Repo& repo, std::string_view workstream);

}  // namespace norle::store
