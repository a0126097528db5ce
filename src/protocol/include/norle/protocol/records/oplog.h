// The entries of the local operation log, `.norle/oplog.jsonl`: one entry a
// line, each naming what the local store did and the entry before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// Which kind of operation changed a draft.
enum class DraftVia : std::uint8_t { Add, Rendered, Hibernate, Resume, Other };

// The constraint admits exactly DraftVia, so a Tag of another type does not match. Unlike
// RejectCode's schema, this one sets no catch_all: Other stands for its own listed name only, and
// an unknown name is not turned into it. A new enumerator therefore needs its row here too.
template <std::same_as<DraftVia> V>
constexpr auto describe(json::Tag<V>) {
  return json::schema::unit_enum<V>("DraftVia", {{V::Add, "add", "Add"},
                                                 {V::Rendered, "rendered", "Rendered"},
                                                 {V::Hibernate, "hibernate", "Hibernate"},
                                                 {V::Resume, "resume", "Resume"},
                                                 {V::Other, "other", "Other"}});
}
NORLE_JSON_DECLARE(DraftVia);

namespace oplog {

// The variants hold no member initialisers (a nested type's are not usable
// before the enclosing one is complete); make them with braces.
struct Action {
  // The store was upgraded to the current layout.
  struct Migrated {
    std::vector<std::string> workstreams;
    Hash head;
    // Without an initialiser, a plain "Migrated m;" leaves this count indeterminate, while
    // "Migrated{}" makes it 0.
    std::uint64_t legacy_changesets;
    // std::variant compares the alternatives it holds with their own ==, so each nested type
    // declares one. Leave it out of a new type and the defaulted == of Action becomes unusable.
    friend bool operator==(const Migrated&, const Migrated&) = default;
  };
  struct WorkstreamCreated {
    std::string workstream;
    // None is written as null, so a workstream recorded without a parent still shows the key.
    std::optional<std::string> parent;
    Hash head;
    friend bool operator==(const WorkstreamCreated&, const WorkstreamCreated&) = default;
  };
  struct Switched {
    std::string from;
    std::string to;
    friend bool operator==(const Switched&, const Switched&) = default;
  };
  // `before` and `after` are the kept copies of the draft (none where there
  // was, or is, no draft).
  struct DraftUpdated {
    std::string workstream;
    // With `before` none and `after` set, the entry records a draft that came into being; with
    // `before` set and `after` none, one that went away. Both are hashes, so the entry refers to
    // the copies and does not hold the draft's content.
    std::optional<Hash> before;
    std::optional<Hash> after;
    std::vector<std::string> symbols;
    // Optional, so "kind not recorded" stays distinct from DraftVia::Other, which is a recorded
    // value.
    std::optional<DraftVia> via;
    friend bool operator==(const DraftUpdated&, const DraftUpdated&) = default;
  };
  struct Norled {
    std::string workstream;
    Hash changeset;
    Hash sealed;
    // The two states bracket the change, so a reader gets the state on either side from this one
    // entry.
    Hash state_before;
    Hash state_after;
    std::string intent;
    std::vector<std::string> symbols;
    friend bool operator==(const Norled&, const Norled&) = default;
  };
  struct Rejected {
    std::string workstream;
    Hash changeset;
    // Plain text, with no RejectCode beside it: code that must tell the causes of a rejection
    // apart cannot do so from the type of this field.
    std::string reason;
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  struct Promoted {
    std::string from;
    std::string to;
    Hash stitch;
    // The one member of this entry that may be none; from, to and stitch are required on reading.
    std::optional<Hash> norled;
    friend bool operator==(const Promoted&, const Promoted&) = default;
  };
  // `parent_changeset` is required but `changeset` may be none, so an inheritance that recorded no
  // changeset of its own still has an entry. With two change requests, such an entry carries
  // "changeset": null and "change_requests": 2.
  struct Inherited {
    std::string from;
    std::string to;
    Hash parent_changeset;
    std::optional<Hash> changeset;
    // A count only; the ids are not kept here, in contrast to WorkstreamArchived, which lists the
    // ones it closed.
    std::uint64_t change_requests;
    friend bool operator==(const Inherited&, const Inherited&) = default;
  };
  struct ChangeRequestOpened {
    std::string workstream;
    // The same kind of id as in ChangeRequestResolved, which has no symbol or origin of its own;
    // those two are found by matching the id back to this entry.
    base::Uuid id;
    std::string symbol;
    std::string origin;
    friend bool operator==(const ChangeRequestOpened&, const ChangeRequestOpened&) = default;
  };
  struct ChangeRequestResolved {
    std::string workstream;
    base::Uuid id;
    // A free string, so reading the log does not check it against a set of known choices.
    std::string choice;
    std::optional<Hash> draft_before;
    friend bool operator==(const ChangeRequestResolved&, const ChangeRequestResolved&) = default;
  };
  struct Integrated {
    std::string workstream;
    std::string source;
    friend bool operator==(const Integrated&, const Integrated&) = default;
  };
  struct RevertDrafted {
    std::string workstream;
    // One changeset, where Origin::Revert holds a list.
    Hash of;
    friend bool operator==(const RevertDrafted&, const RevertDrafted&) = default;
  };
  struct WorkstreamArchived {
    std::string workstream;
    // Like the count below it, this has no initialiser and must be set through braces. In the
    // schema, `force`, `unpromoted` and `closed_change_requests` are defaulted fields, so an entry
    // that names just the workstream can still be read.
    bool force;
    std::uint64_t unpromoted;
    std::vector<base::Uuid> closed_change_requests;
    friend bool operator==(const WorkstreamArchived&, const WorkstreamArchived&) = default;
  };
  struct WorkstreamRestored {
    std::string workstream;
    friend bool operator==(const WorkstreamRestored&, const WorkstreamRestored&) = default;
  };
  struct Undo {
    // Names another entry by hash. An undo is an entry of its own; taking the undone line out
    // instead would leave the following line's `prev` pointing at nothing.
    Hash entry;
    std::string note;
    friend bool operator==(const Undo&, const Undo&) = default;
  };

  // The order matters for a default-made Action: a variant starts in its first alternative, so it
  // would hold a Migrated with no workstreams and a count of 0, not an empty state.
  std::variant<Migrated, WorkstreamCreated, Switched, DraftUpdated, Norled, Rejected, Promoted,
               Inherited, ChangeRequestOpened, ChangeRequestResolved, Integrated, RevertDrafted,
               WorkstreamArchived, WorkstreamRestored, Undo>
      v;

  // Actions are equal when they hold the same alternative with equal members. A Switched and a
  // Promoted with the same `from` and `to` still differ.
  friend bool operator==(const Action&, const Action&) = default;
};

// Tagged by "type"; no catch-all. Every field is written, absent values as
// null, except "via", which is left out when absent.
template <std::same_as<Action> A>
constexpr auto describe(json::Tag<A>) {
  using namespace json::schema;
  // The fifteen alternatives stand here in the variant's order. A new kind of operation takes
  // three edits: the nested type, its place in the variant and its alt here. `opt` keeps the key
  // and writes null for none; `def` lets a missing key fall back to a default.
  return tagged<A>(
      "Action", "type",
      alt<typename A::Migrated>("migrated", "Migrated",
                                req("workstreams", &A::Migrated::workstreams),
                                req("head", &A::Migrated::head),
                                req("legacy_changesets", &A::Migrated::legacy_changesets)),
      alt<typename A::WorkstreamCreated>("workstream_created", "WorkstreamCreated",
                                         req("workstream", &A::WorkstreamCreated::workstream),
                                         opt("parent", &A::WorkstreamCreated::parent),
                                         req("head", &A::WorkstreamCreated::head)),
      alt<typename A::Switched>("switched", "Switched", req("from", &A::Switched::from),
                                req("to", &A::Switched::to)),
      alt<typename A::DraftUpdated>(
          "draft_updated", "DraftUpdated", req("workstream", &A::DraftUpdated::workstream),
          opt("before", &A::DraftUpdated::before), opt("after", &A::DraftUpdated::after),
          req("symbols", &A::DraftUpdated::symbols),
          def("via", &A::DraftUpdated::via).omit_if_none()),
      alt<typename A::Norled>(
          "norled", "Norled", req("workstream", &A::Norled::workstream),
          req("changeset", &A::Norled::changeset), req("sealed", &A::Norled::sealed),
          req("state_before", &A::Norled::state_before),
          req("state_after", &A::Norled::state_after), req("intent", &A::Norled::intent),
          req("symbols", &A::Norled::symbols)),
      alt<typename A::Rejected>("rejected", "Rejected", req("workstream", &A::Rejected::workstream),
                                req("changeset", &A::Rejected::changeset),
                                req("reason", &A::Rejected::reason)),
      alt<typename A::Promoted>("promoted", "Promoted", req("from", &A::Promoted::from),
                                req("to", &A::Promoted::to), req("stitch", &A::Promoted::stitch),
                                opt("norled", &A::Promoted::norled)),
      alt<typename A::Inherited>("inherited", "Inherited", req("from", &A::Inherited::from),
                                 req("to", &A::Inherited::to),
                                 req("parent_changeset", &A::Inherited::parent_changeset),
                                 opt("changeset", &A::Inherited::changeset),
                                 req("change_requests", &A::Inherited::change_requests)),
      alt<typename A::ChangeRequestOpened>("change_request_opened", "ChangeRequestOpened",
                                           req("workstream", &A::ChangeRequestOpened::workstream),
                                           req("id", &A::ChangeRequestOpened::id),
                                           req("symbol", &A::ChangeRequestOpened::symbol),
                                           req("origin", &A::ChangeRequestOpened::origin)),
      alt<typename A::ChangeRequestResolved>(
          "change_request_resolved", "ChangeRequestResolved",
          req("workstream", &A::ChangeRequestResolved::workstream),
          req("id", &A::ChangeRequestResolved::id),
          req("choice", &A::ChangeRequestResolved::choice),
          opt("draft_before", &A::ChangeRequestResolved::draft_before)),
      alt<typename A::Integrated>("integrated", "Integrated",
                                  req("workstream", &A::Integrated::workstream),
                                  req("source", &A::Integrated::source)),
      alt<typename A::RevertDrafted>("revert_drafted", "RevertDrafted",
                                     req("workstream", &A::RevertDrafted::workstream),
                                     req("of", &A::RevertDrafted::of)),
      alt<typename A::WorkstreamArchived>(
          "workstream_archived", "WorkstreamArchived",
          req("workstream", &A::WorkstreamArchived::workstream),
          def("force", &A::WorkstreamArchived::force),
          def("unpromoted", &A::WorkstreamArchived::unpromoted),
          def("closed_change_requests", &A::WorkstreamArchived::closed_change_requests)),
      alt<typename A::WorkstreamRestored>("workstream_restored", "WorkstreamRestored",
                                          req("workstream", &A::WorkstreamRestored::workstream)),
      alt<typename A::Undo>("undo", "Undo", req("entry", &A::Undo::entry),
                            req("note", &A::Undo::note)));
}
NORLE_JSON_DECLARE(Action);

// One line of the log. `id` is the hash of the other six members; `prev`
// the id of the entry on the line before (none for the first).
struct OpLogEntry {
  Hash id;
  std::optional<Hash> prev;
  std::string actor;
  std::optional<AgentInfo> agent;
  std::string session;
  // Inside this namespace the name means oplog::Action, which hides norle::protocol::Action, the
  // type used by the server log's own OpLogEntry. Code outside must qualify both names to get the
  // local ones.
  Action action;
  base::Timestamp at;

  friend bool operator==(const OpLogEntry&, const OpLogEntry&) = default;
};

template <std::same_as<OpLogEntry> E>
constexpr auto describe(json::Tag<E>) {
  using namespace json::schema;
  // All seven keys are written, with `prev` and `agent` as null when absent, since no field here
  // has an omit rule. On reading, a missing `session` becomes its default, while `id`, `actor`,
  // `action` and `at` must be present. The server's entry differs: it has no `session` and adds
  // `via`.
  return record<E>("OpLogEntry", req("id", &E::id), opt("prev", &E::prev), req("actor", &E::actor),
                   def("agent", &E::agent), def("session", &E::session), req("action", &E::action),
                   req("at", &E::at));
}
NORLE_JSON_DECLARE(OpLogEntry);

}  // namespace oplog
}  // namespace norle::protocol
