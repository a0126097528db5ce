// Carrying operations: rewriting operations made against a base state B so
// that they apply to a target state T that moved on since B. Every
// operation ends in exactly one of three lists: carried (possibly
// rewritten), settled (T already agrees: nothing to do) or conflicting.
//
// Pure functions over shared, immutable states: no store, no I/O, any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "norle/json/describe.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::engine {

// Why an operation could not be carried.
enum class CarryConflictReason : std::uint8_t {
  Changed,      // the target changed the symbol or file since the base
  Missing,      // the symbol no longer exists in the target
  FileMissing,  // the file the operation needs does not exist in the target
  Occupied,     // a path it creates or moves to holds other content
  BadPath,      // a path inside it is not a valid repository path
};

template <std::same_as<CarryConflictReason> R>
constexpr auto describe(json::Tag<R>) {
  return json::schema::unit_enum<R>("CarryConflictReason",
                                    {
                                        {R::Changed, "changed", "Changed"},
                                        {R::Missing, "missing", "Missing"},
                                        {R::FileMissing, "file_missing", "FileMissing"},
                                        {R::Occupied, "occupied", "Occupied"},
                                        {R::BadPath, "bad_path", "BadPath"},
                                    });
}
NORLE_JSON_DECLARE(CarryConflictReason);

// Why an operation needs no carrying.
enum class CarrySettledReason : std::uint8_t {
  AlreadyGone,     // what it removes is already absent from the target
  AlreadyPresent,  // the target already holds what it produces
};

template <std::same_as<CarrySettledReason> R>
constexpr auto describe(json::Tag<R>) {
  return json::schema::unit_enum<R>("CarrySettledReason",
                                    {
                                        {R::AlreadyGone, "already_gone", "AlreadyGone"},
                                        {R::AlreadyPresent, "already_present", "AlreadyPresent"},
                                    });
}
NORLE_JSON_DECLARE(CarrySettledReason);

// One operation that was not carried: the symbol it is about, its 0-based
// position in the input list and why. Notes are not merged: two operations
// on one symbol give two notes.
template <class Reason>
struct CarryNote {
  protocol::SymbolId symbol;
  std::uint64_t op_index = 0;
  Reason reason{};
  friend bool operator==(const CarryNote&, const CarryNote&) = default;
};

template <class Reason>
constexpr auto describe(json::Tag<CarryNote<Reason>>) {
  using N = CarryNote<Reason>;
  using namespace json::schema;
  return record<N>("CarryNote", req("symbol", &N::symbol), req("op_index", &N::op_index),
                   req("reason", &N::reason));
}

using ConflictNote = CarryNote<CarryConflictReason>;
using SettledNote = CarryNote<CarrySettledReason>;
NORLE_JSON_DECLARE(ConflictNote);
NORLE_JSON_DECLARE(SettledNote);

struct CarryOutcome {
  // In the order of the input operations they came from; each input
  // operation gives at most one.
  std::vector<protocol::Operation> ops;
  std::vector<ConflictNote> conflicts;  // in input order
  std::vector<SettledNote> settled;     // in input order
  friend bool operator==(const CarryOutcome&, const CarryOutcome&) = default;
};

template <std::same_as<CarryOutcome> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("CarryOutcome", req("ops", &C::ops), req("conflicts", &C::conflicts),
                   req("settled", &C::settled));
}
NORLE_JSON_DECLARE(CarryOutcome);

// `ops`, made against `base`, carried onto `target`. Never fails: a path
// that cannot be made canonical is a `BadPath` conflict, and processing
// goes on with the next operation.
CarryOutcome carry_ops(std::span<const protocol::Operation> ops,
                       const protocol::WorkstreamState& base,
                       const protocol::WorkstreamState& target);

// carry_ops when nothing conflicts: the carried operations and the settled
// notes; otherwise only the conflicts, in input order.
struct CarriedOps {
  std::vector<protocol::Operation> ops;
  std::vector<SettledNote> settled;
};
std::variant<CarriedOps, std::vector<ConflictNote>> carry_ops_strict(
    std::span<const protocol::Operation> ops, const protocol::WorkstreamState& base,
    const protocol::WorkstreamState& target);

// The pieces of carry_ops (carry_targets.cpp).

// Where a symbol id of B is to be addressed in T, or why it cannot be.
struct TargetResolution {
  // The id in T when resolved.
  std::optional<protocol::SymbolId> id;
  // Changed, Missing or FileMissing when not.
  CarryConflictReason reason = CarryConflictReason::Changed;
};

// The id as T names the symbol when T holds it unchanged (`whole`: with its
// children; otherwise its own text and footer, and whether it has
// children). A decorated id (a fresh-name suffix or a statement hash) whose
// segment T changed or lost is followed to the one segment of T's file of
// that kind, decorated too, with the same content.
TargetResolution filter_carried_targets(const protocol::SymbolId& id, bool whole,
                                        const protocol::WorkstreamState& base,
                                        const protocol::WorkstreamState& target);

// With `whole`, equal content hashes; otherwise equal body hashes and both
// or neither with children.
bool same_symbol_version(const protocol::Segment& a, const protocol::Segment& b, bool whole);

struct CarriedEdit {
  protocol::Hash base_hash;
  std::string text;
};

// The base hash and text an edit of `old_id` in B must carry to apply to
// `new_id` in T: the base hash of T's segment, and the new text with T's
// declaration line when the edit left B's declaration line as it was.
// Unchanged when either segment is missing.
CarriedEdit carry_edit_text(const protocol::SymbolId& old_id, const protocol::SymbolId& new_id,
                            bool whole, const protocol::Hash& base_hash,
                            const std::string& new_text, const protocol::WorkstreamState& base,
                            const protocol::WorkstreamState& target);

// The anchor in T of an insertion after `anchor` in B: the anchor itself,
// the one segment of T with its content, or the nearest earlier sibling of
// B that T still holds; none otherwise.
std::optional<protocol::SymbolId> carry_insert_position(const protocol::SymbolId& anchor,
                                                        const protocol::WorkstreamState& base,
                                                        const protocol::WorkstreamState& target);

// How many runs of consecutive segments of `siblings` render, normalized,
// exactly as `text` (normalized already, not empty).
std::size_t count_text_runs(std::span<const protocol::Segment> siblings, std::string_view text);

}  // namespace norle::engine
