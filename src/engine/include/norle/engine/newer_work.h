// Newer-work checks: places where a change, made against an older head,
// would undo what somebody else did to a symbol since.
//
// The overwrite check compares the version of each operation's target that
// its author saw (`seen_hash`) with the target's version now and, when they
// differ, looks through the symbol's history for the newer changes. The
// revert check compares the change's effect on each symbol with the
// symbol's recent history. Both only report work of somebody else.
//
// All functions are pure and never fail; the caller supplies the history.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/engine/symbol_versions.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::engine {

// Who made a change. The same author with another agent, or with and
// without an agent, is somebody else.
struct ChangeAuthor {
  std::string author;
  std::optional<std::string> agent;

  friend bool operator==(const ChangeAuthor&, const ChangeAuthor&) = default;
};

// One change one changeset of the history made to one symbol: the symbol's
// versions in the states before and after it.
struct HistoryChange {
  ChangeAuthor by;
  protocol::Hash changeset;
  std::optional<SeenVersion> before;
  std::optional<SeenVersion> after;

  friend bool operator==(const HistoryChange&, const HistoryChange&) = default;
};

// Each symbol's changes, newest first.
using SymbolHistory = std::map<protocol::SymbolId, std::vector<HistoryChange>>;

enum class FindingKind : std::uint8_t { Overwrites, Removes, ReAdds, Restores };

// "overwrites", "removes", "re-adds", "restores".
std::string_view name(FindingKind kind);

struct NewerFinding {
  protocol::SymbolId symbol;
  // The distinct changesets the finding rests on, newest first.
  std::vector<protocol::Hash> changes;
  // Their distinct authors, in the same walk order.
  std::vector<ChangeAuthor> who;
  FindingKind kind = FindingKind::Overwrites;

  // The message line; `revert` tells a finding of the revert check.
  //   overwrite: "<symbol>: changed by <who> in <changes> after the version
  //              this change was based on"
  //   removes:   "<symbol>: removes what <who> added in <changes>"
  //   re-adds:   "<symbol>: brings back what <who> removed in <changes>"
  //   restores:  "<symbol>: puts back the version <who> replaced in <changes>"
  // <who> lists "<agent> (<author>)" or "<author>", <changes> the first 8
  // hex digits of each changeset, both joined with ", ".
  std::string fmt(bool revert) const;

  friend bool operator==(const NewerFinding&, const NewerFinding&) = default;
};

// A finding ready for the user: `by` is the first of its `who`.
struct DescribedFinding {
  NewerFinding finding;
  ChangeAuthor by;
  std::string text;
  bool is_revert = false;

  friend bool operator==(const DescribedFinding&, const DescribedFinding&) = default;
};

// The target of an operation and the hash of it that its author saw.
struct SeenTarget {
  protocol::SymbolId symbol;
  protocol::Hash seen;

  friend bool operator==(const SeenTarget&, const SeenTarget&) = default;
};

// For a FileCreate (its whole-file pseudo-symbol), SymbolEdit, SymbolRemove
// (their ids) and SymbolAdd (the first symbol its text defines) carrying a
// seen_hash; none otherwise.
//
// The seen hash is compared with the target's `body` hash for a SymbolEdit
// with a new footer on anything but the pseudo-symbol, else with `whole`;
// no version compares as 32 zero bytes, so a seen hash of zeros matches a
// symbol that is still absent.
std::optional<SeenTarget> op_seen_target(const protocol::Operation& op);

// The distinct targets whose version in `state` is not the one seen, in
// SymbolId order.
std::vector<protocol::SymbolId> stale_op_targets(const std::vector<protocol::Operation>& ops,
                                                 const protocol::WorkstreamState& state);

// Per operation whose target is stale in `state`, the first operation on a
// target winning: the history entries from the newest back to the one made
// on (or making) the seen version, at most six; none when the seen version
// is not met. Entries by `author` are dropped; a finding needs one left.
// In operation order, kind Overwrites.
std::vector<NewerFinding> find_overwrites(const std::vector<protocol::Operation>& ops,
                                          const protocol::WorkstreamState& state,
                                          const SymbolHistory& history, const ChangeAuthor& author);

// Per change (not replaced in place, not a no-op): putting content in place
// that an entry within the newest three replaced (Restores, or ReAdds when
// the change adds the symbol), or removing a symbol added within the newest
// three (Removes). Only `whole` hashes are compared; entries by `author` are
// dropped. In the order of the changes.
std::vector<NewerFinding> find_reverts(const std::vector<SymbolChange>& changes,
                                       const SymbolHistory& history, const ChangeAuthor& author);

// The overwrite findings, then the revert findings, one per symbol (the
// first wins, so an overwrite hides a revert), those with nobody named
// dropped, each phrased.
std::vector<DescribedFinding> describe_newer_findings(std::vector<NewerFinding> overwrites,
                                                      std::vector<NewerFinding> reverts);

}  // namespace norle::engine
