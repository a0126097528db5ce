// A workstream's norled history as the server reports it: its entries,
// the items of the history replies, workstream summaries and promotions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// How a change entered a workstream's history.
enum class NorleKind : std::uint8_t { Stitch, Suggestion, Promotion, Inherit, Resolution, Revert };

template <std::same_as<NorleKind> K>
constexpr auto describe(json::Tag<K>) {
  return json::schema::unit_enum<K>("NorleKind", {
                                                     {K::Stitch, "stitch", "Stitch"},
                                                     {K::Suggestion, "suggestion", "Suggestion"},
                                                     {K::Promotion, "promotion", "Promotion"},
                                                     {K::Inherit, "inherit", "Inherit"},
                                                     {K::Resolution, "resolution", "Resolution"},
                                                     {K::Revert, "revert", "Revert"},
                                                 });
}
NORLE_JSON_DECLARE(NorleKind);

// The workstream and the changeset a norled change came from.
struct NorleSource {
  std::string workstream;
  Hash changeset;

  friend bool operator==(const NorleSource&, const NorleSource&) = default;
};

template <std::same_as<NorleSource> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("NorleSource", req("workstream", &S::workstream),
                   req("changeset", &S::changeset));
}
NORLE_JSON_DECLARE(NorleSource);

// One change norled into a workstream.
struct NorledEntry {
  std::uint64_t seq = 0;  // its position in the workstream's history
  std::string workstream;
  Hash changeset;
  // The changeset as it was submitted, when recorded.
  std::optional<Hash> submitted;
  Hash head_before;
  Hash head_after;
  NorleKind kind = NorleKind::Stitch;
  std::string author;
  std::string actor;  // who norled it
  base::Timestamp at;
  std::optional<NorleSource> source;

  friend bool operator==(const NorledEntry&, const NorledEntry&) = default;
};

// "submitted" and "source" are absent when missing or null (also at the
// end of the array form) and left out when absent; every other key is
// required and always written.
template <std::same_as<NorledEntry> E>
constexpr auto describe(json::Tag<E>) {
  using namespace json::schema;
  return record<E>("NorledEntry", req("seq", &E::seq), req("workstream", &E::workstream),
                   req("changeset", &E::changeset), def("submitted", &E::submitted).omit_if_none(),
                   req("head_before", &E::head_before), req("head_after", &E::head_after),
                   req("kind", &E::kind), req("author", &E::author), req("actor", &E::actor),
                   req("at", &E::at), def("source", &E::source).omit_if_none());
}
NORLE_JSON_DECLARE(NorledEntry);

// A history entry with the whole changeset it norled.
struct NorledChange {
  NorledEntry entry;
  Changeset changeset;

  friend bool operator==(const NorledChange&, const NorledChange&) = default;
};

template <std::same_as<NorledChange> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("NorledChange", req("entry", &C::entry), req("changeset", &C::changeset));
}
NORLE_JSON_DECLARE(NorledChange);

// One norled change with its intent and the symbols it touched.
struct HistoryItem {
  NorledEntry entry;
  base::Uuid change_id;
  std::string intent;
  std::optional<std::string> why;
  std::optional<AgentInfo> agent;
  std::vector<SymbolId> symbols;

  friend bool operator==(const HistoryItem&, const HistoryItem&) = default;
};

// entry, change_id and intent required; why and agent written as null when
// absent; symbols always written, empty when missing.
template <std::same_as<HistoryItem> H>
constexpr auto describe(json::Tag<H>) {
  using namespace json::schema;
  return record<H>("HistoryItem", req("entry", &H::entry), req("change_id", &H::change_id),
                   req("intent", &H::intent), def("why", &H::why), def("agent", &H::agent),
                   def("symbols", &H::symbols));
}
NORLE_JSON_DECLARE(HistoryItem);

// One workstream of the summary reply.
struct WorkstreamSummary {
  WorkstreamInfo workstream;
  std::uint64_t seq = 0;
  std::optional<HistoryItem> last;
  std::uint64_t pending_suggestions = 0;
  std::uint64_t open_change_requests = 0;
  bool behind_parent = false;

  friend bool operator==(const WorkstreamSummary&, const WorkstreamSummary&) = default;
};

// Every key required but "last", which is null when absent.
template <std::same_as<WorkstreamSummary> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("WorkstreamSummary", req("workstream", &S::workstream), req("seq", &S::seq),
                   def("last", &S::last), req("pending_suggestions", &S::pending_suggestions),
                   req("open_change_requests", &S::open_change_requests),
                   req("behind_parent", &S::behind_parent));
}
NORLE_JSON_DECLARE(WorkstreamSummary);

// A changeset promoted from one workstream to another, and what it became
// there.
struct PromotionRecord {
  std::string from;
  std::string to;
  Hash changeset;
  Hash target_changeset;

  friend bool operator==(const PromotionRecord&, const PromotionRecord&) = default;
};

template <std::same_as<PromotionRecord> P>
constexpr auto describe(json::Tag<P>) {
  using namespace json::schema;
  return record<P>("PromotionRecord", req("from", &P::from), req("to", &P::to),
                   req("changeset", &P::changeset), req("target_changeset", &P::target_changeset));
}
NORLE_JSON_DECLARE(PromotionRecord);

}  // namespace norle::protocol
