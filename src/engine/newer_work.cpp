/*
 * Finds operations and symbol changes that would undo work by others, by matching content hashes
 * against each symbol's history. One check takes operations that carry the hash of the version
 * their maker saw, keeps those whose symbol now hashes differently in the state, and walks the
 * history back to the seen version. The other takes before-and-after changes and looks for a
 * recent entry that they cancel. Both need each history list newest first, look back only a few
 * entries and leave out entries by the given author. A walk that does not reach its goal gives no
 * finding.
 */
#include "norle/engine/newer_work.h"

#include <algorithm>
#include <set>
#include <span>

#include "norle/engine/tree.h"

namespace norle::engine {
namespace {

using protocol::Hash;
using protocol::Operation;
using protocol::SymbolId;
using O = Operation;

constexpr std::size_t kOverwriteWalk = 6;
constexpr std::size_t kRevertWalk = 3;

// The hash to hold against a seen one. An absent symbol gives the zero hash, so a seen hash of
// zero stands for a symbol that was not there. An edit with a new footer is compared by body,
// which leaves out children, so a change to a child alone does not make it stale.
Hash compared_hash(const Operation& op, const std::optional<SeenVersion>& version) {
  if (!version) return Hash{};
  const auto* edit = std::get_if<O::SymbolEdit>(&op.v);
  const bool body = edit && edit->new_footer && !is_file_symbol(edit->id);
  return body ? version->body : version->whole;
}

// The target's current compared hash differs from the seen one.
bool is_stale(const Operation& op, const SeenTarget& target,
              const protocol::WorkstreamState& state) {
  return compared_hash(op, symbol_version_in_state(state, target.symbol)) != target.seen;
}

const std::vector<HistoryChange>* changes_of(const SymbolHistory& history, const SymbolId& id) {
  const auto entry = history.find(id);
  return entry == history.end() ? nullptr : &entry->second;
}

// The entries not made by `author`, as a finding of `kind` on `symbol`;
// none when no entry is left.
std::optional<NewerFinding> finding_of(const SymbolId& symbol,
                                       std::span<const HistoryChange* const> entries,
                                       const ChangeAuthor& author, FindingKind kind) {
  NewerFinding finding{symbol, {}, {}, kind};
  for (const HistoryChange* entry : entries) {
    if (entry->by == author) continue;
    // Changesets and authors are each kept once, in the order of the walk, so the newest comes
    // first.
    if (std::find(finding.changes.begin(), finding.changes.end(), entry->changeset) ==
        finding.changes.end()) {
      finding.changes.push_back(entry->changeset);
    }
    if (std::find(finding.who.begin(), finding.who.end(), entry->by) == finding.who.end()) {
      finding.who.push_back(entry->by);
    }
  }
  // Nothing is left when the walk was empty or `author` made every entry in it.
  if (finding.changes.empty()) return std::nullopt;
  return finding;
}

// The entries from the newest back to the change made on the seen version,
// or after the one that made it; none when neither is met within six.
std::optional<std::vector<const HistoryChange*>> newer_than_seen(
    const Operation& op, const std::vector<HistoryChange>& changes, const Hash& seen) {
  // With the entries B to C and A to B, a seen A returns both, a seen B only the first, and a seen
  // C an empty list, which finding_of turns into no finding. Testing `after` before collecting
  // keeps out the entry that made the seen version.
  std::vector<const HistoryChange*> collected;
  for (const HistoryChange& entry : changes) {
    if (compared_hash(op, entry.after) == seen) return collected;
    collected.push_back(&entry);
    if (compared_hash(op, entry.before) == seen) return collected;
    if (collected.size() == kOverwriteWalk) break;
  }
  return std::nullopt;
}

// The entries from the newest to the first that `stop` accepts, at most
// three; none when no such entry is met.
template <typename Stop>
std::optional<std::vector<const HistoryChange*>> walk_to(const std::vector<HistoryChange>& changes,
                                                         Stop stop) {
  std::vector<const HistoryChange*> collected;
  for (const HistoryChange& entry : changes) {
    collected.push_back(&entry);
    // The test runs before the limit, so a match on the third entry still counts.
    if (stop(entry)) return collected;
    if (collected.size() == kRevertWalk) break;
  }
  return std::nullopt;
}

std::optional<NewerFinding> revert_of(const SymbolChange& change,
                                      const std::vector<HistoryChange>& changes,
                                      const ChangeAuthor& author) {
  // A removal undoes an addition, so the walk looks for the entry with no version before it. Edits
  // made since are collected on the way, and their authors are named too.
  if (!change.after) {
    const auto added = walk_to(changes, [](const HistoryChange& e) { return !e.before; });
    if (!added) return std::nullopt;
    return finding_of(change.symbol, *added, author, FindingKind::Removes);
  }
  const Hash& put_back = change.after->whole;
  // With the entries B to C and A to B, a change from C to A passes the first, whose `before` is
  // B, stops at the second and reports both.
  const auto replaced = walk_to(changes, [&put_back](const HistoryChange& e) {
    return e.before && e.before->whole == put_back;
  });
  if (!replaced) return std::nullopt;
  return finding_of(change.symbol, *replaced, author,
                    change.before ? FindingKind::Restores : FindingKind::ReAdds);
}

bool is_no_op(const SymbolChange& change) {
  if (!change.before && !change.after) return true;
  return change.before && change.after && change.before->whole == change.after->whole;
}

struct SeenTargetOf {
  std::optional<SeenTarget> operator()(const O::FileCreate& o) const {
    if (!o.seen_hash) return std::nullopt;
    return SeenTarget{file_symbol_id(o.path), *o.seen_hash};
  }
  std::optional<SeenTarget> operator()(const O::SymbolEdit& o) const {
    if (!o.seen_hash) return std::nullopt;
    return SeenTarget{o.id, *o.seen_hash};
  }
  std::optional<SeenTarget> operator()(const O::SymbolRemove& o) const {
    if (!o.seen_hash) return std::nullopt;
    return SeenTarget{o.id, *o.seen_hash};
  }
  std::optional<SeenTarget> operator()(const O::SymbolAdd& o) const {
    if (!o.seen_hash) return std::nullopt;
    // The id is worked out from the added text. Only its first named top-level symbol is checked,
    // even when the text defines several.
    std::optional<SymbolId> first = first_symbol_id(o.file, o.text);
    if (!first) return std::nullopt;
    return SeenTarget{std::move(*first), *o.seen_hash};
  }
  // Takes the operations that have no overload above, since an exact non-template match wins over
  // this one.
  std::optional<SeenTarget> operator()(const auto&) const { return std::nullopt; }
};

}  // namespace

std::optional<SeenTarget> op_seen_target(const Operation& op) {
  return std::visit(SeenTargetOf{}, op.v);
}

std::vector<SymbolId> stale_op_targets(const std::vector<Operation>& ops,
                                       const protocol::WorkstreamState& state) {
  std::set<SymbolId> stale;
  for (const Operation& op : ops) {
    std::optional<SeenTarget> target = op_seen_target(op);
    if (target && is_stale(op, *target, state)) stale.insert(std::move(target->symbol));
  }
  return {std::make_move_iterator(stale.begin()), std::make_move_iterator(stale.end())};
}

std::vector<NewerFinding> find_overwrites(const std::vector<Operation>& ops,
                                          const protocol::WorkstreamState& state,
                                          const SymbolHistory& history,
                                          const ChangeAuthor& author) {
  std::vector<NewerFinding> findings;
  std::set<SymbolId> found;
  for (const Operation& op : ops) {
    const std::optional<SeenTarget> target = op_seen_target(op);
    if (!target || !is_stale(op, *target, state) || found.contains(target->symbol)) continue;
    const std::vector<HistoryChange>* changes = changes_of(history, target->symbol);
    if (!changes) continue;
    const auto newer = newer_than_seen(op, *changes, target->seen);
    if (!newer) continue;
    std::optional<NewerFinding> finding =
        finding_of(target->symbol, *newer, author, FindingKind::Overwrites);
    if (!finding) continue;
    // Marked only once a finding exists, so a later operation on the same symbol still gets its
    // turn when an earlier one led to nothing.
    found.insert(target->symbol);
    findings.push_back(std::move(*finding));
  }
  return findings;
}

std::vector<NewerFinding> find_reverts(const std::vector<SymbolChange>& changes,
                                       const SymbolHistory& history, const ChangeAuthor& author) {
  std::vector<NewerFinding> findings;
  if (history.empty()) return findings;
  for (const SymbolChange& change : changes) {
    // A symbol replaced in place was renamed at this level, so its removal is not reported as
    // undoing an addition.
    if (is_no_op(change) || change.replaced_in_place) continue;
    const std::vector<HistoryChange>* entries = changes_of(history, change.symbol);
    if (!entries) continue;
    std::optional<NewerFinding> finding = revert_of(change, *entries, author);
    if (finding) findings.push_back(std::move(*finding));
  }
  return findings;
}

}  // namespace norle::engine
