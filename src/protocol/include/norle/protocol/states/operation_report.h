// The report of a list of operations: one line per thing changed, and the
// symbols a decision record about those changes can be anchored to.
#pragma once

#include <compare>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "norle/protocol/records/decision_anchor.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::protocol {

// `name` is a file path, a symbol label "<file>::<qualified path>", a
// thread's "<file>::<symbol>" or a decision id; `kind` one of "create",
// "delete", "move", "edit", "rename", "remove", "add", "thread", "decide";
// `what` "file", a symbol kind's name, "code", "note", "decision" or
// "legacy line edit"; `detail` "→ " and the target of a move or rename.
//
// Lines order by name, kind, what, then detail (none first), texts byte by
// byte.
struct ReportLine {
  std::string name;
  std::string kind;
  std::string what;
  std::optional<std::string> detail;

  friend bool operator==(const ReportLine&, const ReportLine&) = default;
  friend std::strong_ordering operator<=>(const ReportLine&, const ReportLine&) = default;
};

// The report of `ops`, made against `before` and giving `after`: the sorted
// distinct lines. A symbol edit names a whole-file id by its file (what
// "file"), any other id by its label. A SymbolAdd reports every new
// non-trivia segment of its file in `after` (one not in `before` and not a
// symbol that the same list renames or moves there), or, when there is
// none, the line (file, "add", "code"). Never fails.
std::vector<ReportLine> describe_operations(std::span<const Operation> ops,
                                            const WorkstreamState& before,
                                            const WorkstreamState& after);

// At most 8 anchors for a decision about `ops`, taken from the segments in
// `after` that the report's lines name (removals, deletions, threads,
// decisions and anything under ".norle/" give none), ordered by kind rank
// (functions, methods and constructors first, whole files last), the order
// of the report within a rank. An opaque, unparseable or binary file gives
// at most one. Never fails.
std::vector<Anchor> decision_anchors_for_operations(std::span<const Operation> ops,
                                                    const WorkstreamState& before,
                                                    const WorkstreamState& after);

// Appends `anchor` to `out` unless its kind is import, statement or trivia,
// its file lies under ".norle/", or its label is in `offered`; the label of
// every anchor that passes the first two checks is put in `offered`.
void push_new_reportable_symbol(std::set<std::string>& offered, Anchor anchor,
                                std::vector<Anchor>& out);

}  // namespace norle::protocol
