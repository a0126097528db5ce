// Session files: which workstream each session of a checkout is on and what
// it last rendered to disk, one file per session under `.norle/sessions`;
// with the older single-session forms, which are still read.
//
// No lock is taken here: callers hold the session's lock around reading,
// changing and writing its file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::store {

// A checkout root and a session name; none names this process's session
// (config::agent_slug()).
struct SessionKey {
  std::filesystem::path root;
  std::optional<std::string> session;
};

struct ActiveSession {
  // The session's workstream; empty when none is chosen.
  std::string workstream_slug;
  std::optional<std::string> intent;
  // The state last rendered to disk for the session, and the head it
  // stands on.
  std::optional<protocol::Hash> rendered;
  std::optional<protocol::Hash> rendered_head;

  friend bool operator==(const ActiveSession&, const ActiveSession&) = default;
};

// "intent" is written as null when absent and must stand in the array form;
// the two hashes are left out when absent.
template <std::same_as<ActiveSession> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("ActiveSession", req("workstream_slug", &S::workstream_slug),
                   opt("intent", &S::intent), def("rendered", &S::rendered).omit_if_none(),
                   def("rendered_head", &S::rendered_head).omit_if_none());
}
NORLE_JSON_DECLARE(ActiveSession);

// <root>/.norle/sessions/<session>.json, the name used as it is.
std::filesystem::path session_file_path(const SessionKey& key);

// The session file, read as an ActiveSession. Without one, a key without a
// session name falls back to the legacy .norle/session.json; then, for any
// key, to the workstream named in .norle/context (trimmed); then to "main".
// Errors of an existing file are returned as they are.
base::Result<ActiveSession> load_active_session(const SessionKey& key);

// Writes the session file (pretty JSON) through a temporary beside it,
// flushed with the folders made for it. Errors: "Failed to create sessions
// directory: <error>", "Failed to write session: <error>" (the temporary)
// and "Failed to save session: <error>" (putting it in place).
base::Status save_active_session(const SessionKey& key, const ActiveSession& session);

// What an add records as rendered once its draft is written. The add takes
// the new draft's files from disk, so from that write on the disk shows the
// draft's state; were the session file still to name the state before, the
// next step would take a file the user has since deleted or put back for
// one not rendered yet, and write it again. Written before the draft and
// removed once the session file holds it.
struct PendingRender {
  std::string workstream;
  // The id of the draft whose write makes `rendered` the state on disk
  // (draft_object_id); none when that draft is empty.
  std::optional<protocol::Hash> draft;
  protocol::Hash rendered;
  // The head `rendered` stands on, the draft's base.
  protocol::Hash rendered_head;

  friend bool operator==(const PendingRender&, const PendingRender&) = default;
};

template <std::same_as<PendingRender> P>
constexpr auto describe(json::Tag<P>) {
  using namespace json::schema;
  return record<P>("PendingRender", req("workstream", &P::workstream), opt("draft", &P::draft),
                   req("rendered", &P::rendered), req("rendered_head", &P::rendered_head));
}
NORLE_JSON_DECLARE(PendingRender);

// <root>/.norle/pending-renders/<session>.json.
std::filesystem::path pending_render_path(const SessionKey& key);
// The session's pending render, or none without one or when its file does
// not parse (a record that cannot be trusted is no record).
base::Result<std::optional<PendingRender>> load_pending_render(const SessionKey& key);
// Written with the objects of an open ObjectBatch: the draft, written after
// it, completes the batch first.
base::Status save_pending_render(const SessionKey& key, const PendingRender& pending);
// Removes the file; none is no error.
base::Status remove_pending_render(const SessionKey& key);

// A workstream record of the layout before format 2,
// .norle/workstreams/<dir>/workstream.json; read only, by the layout upgrade.
struct LegacyWorkstream {
  base::Uuid id;
  std::string name;
  std::string slug;
  std::string base_ref;
  std::optional<base::Uuid> base_head;
  std::optional<std::string> description;
  base::Timestamp created_at;
  std::optional<std::string> parent;
  std::optional<protocol::Hash> parent_head;
  std::optional<protocol::Hash> head;

  friend bool operator==(const LegacyWorkstream&, const LegacyWorkstream&) = default;
};

// Its errors say "struct Workstream"; the optional fields are none when
// missing or null.
template <std::same_as<LegacyWorkstream> W>
constexpr auto describe(json::Tag<W>) {
  using namespace json::schema;
  return record<W>("LegacyWorkstream", req("id", &W::id), req("name", &W::name),
                   req("slug", &W::slug), req("base_ref", &W::base_ref),
                   def("base_head", &W::base_head), def("description", &W::description),
                   req("created_at", &W::created_at), def("parent", &W::parent),
                   def("parent_head", &W::parent_head), def("head", &W::head))
      .error_name("Workstream");
}
NORLE_JSON_DECLARE(LegacyWorkstream);

struct UnreadableLegacyRecord {
  std::filesystem::path path;
  base::Error error;
};

struct LegacyWorkstreams {
  std::vector<LegacyWorkstream> records;
  // The records that could not be read or parsed, with their errors.
  std::vector<UnreadableLegacyRecord> unreadable;
};

// The legacy records under <root>/.norle/workstreams, in listing order;
// folders without a workstream.json are skipped, and records that do not
// read are set apart. A folder that cannot be listed is an error; no
// workstreams folder gives none.
base::Result<LegacyWorkstreams> read_legacy_workstreams(const std::filesystem::path& root);

}  // namespace norle::store
