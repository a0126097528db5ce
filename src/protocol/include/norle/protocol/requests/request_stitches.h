// Requests that submit changes to a workstream, promote, revert and undo
// them, and read a workstream's history and the history log (see
// request_workstreams.h for how a request is described).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/log_filter.h"
#include "norle/protocol/records/stitch.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/edits.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::requests {

// A changeset sent whole, with the blobs it refers to in standard Base64.
struct SubmitStitch {
  std::string workstream;
  Changeset changeset;
  std::map<Hash, std::string> blobs;
  bool allow_revert = false;  // the stitch may undo newer work

  friend bool operator==(const SubmitStitch&, const SubmitStitch&) = default;
};

template <std::same_as<SubmitStitch> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("submit_stitch", "SubmitStitch", req("workstream", &R::workstream),
                req("changeset", &R::changeset), def("blobs", &R::blobs),
                def("allow_revert", &R::allow_revert).omit_if_false());
}

struct SubmitStitches {
  std::string workstream;
  std::vector<BatchStitch> stitches;  // in order

  friend bool operator==(const SubmitStitches&, const SubmitStitches&) = default;
};

template <std::same_as<SubmitStitches> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("submit_stitches", "SubmitStitches", req("workstream", &R::workstream),
                req("stitches", &R::stitches));
}

// An edit given as whole files and moves; the server makes the changeset.
struct SubmitEdit {
  std::string workstream;
  std::string intent;
  std::optional<std::string> why;
  std::optional<AgentInfo> agent;
  std::vector<FileEdit> files;
  std::vector<FileMoveEdit> moves;
  bool allow_revert = false;

  friend bool operator==(const SubmitEdit&, const SubmitEdit&) = default;
};

template <std::same_as<SubmitEdit> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("submit_edit", "SubmitEdit", req("workstream", &R::workstream),
                req("intent", &R::intent), def("why", &R::why), def("agent", &R::agent),
                def("files", &R::files), def("moves", &R::moves).omit_if_empty(),
                def("allow_revert", &R::allow_revert).omit_if_false());
}

// The changes norled after the head `since`, at most `limit` of them.
struct ChangesSince {
  std::string workstream;
  std::optional<Hash> since;
  std::optional<std::uint32_t> limit;

  friend bool operator==(const ChangesSince&, const ChangesSince&) = default;
};

template <std::same_as<ChangesSince> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("changes_since", "ChangesSince", req("workstream", &R::workstream),
                def("since", &R::since), def("limit", &R::limit));
}

struct Promote {
  std::string from;
  std::string to;
  std::vector<Hash> changesets;
  bool with_dependencies = false;  // what they depend on too

  friend bool operator==(const Promote&, const Promote&) = default;
};

template <std::same_as<Promote> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("promote", "Promote", req("from", &R::from), req("to", &R::to),
                req("changesets", &R::changesets), def("with_dependencies", &R::with_dependencies));
}

struct Revert {
  std::string workstream;
  Hash changeset;
  std::string why;

  friend bool operator==(const Revert&, const Revert&) = default;
};

template <std::same_as<Revert> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("revert", "Revert", req("workstream", &R::workstream),
                req("changeset", &R::changeset), req("why", &R::why));
}

// Undoes a history entry (the latest when none is named).
struct Undo {
  std::optional<Hash> entry;

  friend bool operator==(const Undo&, const Undo&) = default;
};

template <std::same_as<Undo> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("undo", "Undo", def("entry", &R::entry));
}

struct QueryLog {
  LogFilter filter;

  friend bool operator==(const QueryLog&, const QueryLog&) = default;
};

template <std::same_as<QueryLog> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("query_log", "QueryLog", def("filter", &R::filter));
}

// Checks the hash chain of the history log.
struct VerifyLog {
  friend bool operator==(const VerifyLog&, const VerifyLog&) = default;
};

constexpr auto describe_request(json::Tag<VerifyLog>) {
  return json::schema::unit_alt<VerifyLog>("verify_log", "VerifyLog");
}

// A page of a workstream's history: entries before `before`, at most
// `limit`.
struct History {
  std::string workstream;
  std::optional<std::uint64_t> before;
  std::optional<std::uint32_t> limit;

  friend bool operator==(const History&, const History&) = default;
};

template <std::same_as<History> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("history", "History", req("workstream", &R::workstream), def("before", &R::before),
                def("limit", &R::limit));
}

// The history of one symbol, named by its label.
struct SymbolHistory {
  std::string workstream;
  std::string symbol;
  std::optional<std::uint32_t> limit;
  bool only_file_symbols = false;

  friend bool operator==(const SymbolHistory&, const SymbolHistory&) = default;
};

template <std::same_as<SymbolHistory> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("symbol_history", "SymbolHistory", req("workstream", &R::workstream),
                req("symbol", &R::symbol), def("limit", &R::limit),
                def("only_file_symbols", &R::only_file_symbols).omit_if_false());
}

}  // namespace norle::protocol::requests
