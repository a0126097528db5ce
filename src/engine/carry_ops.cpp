// carry_ops: each operation made against the base carried onto the
// target, settled, or noted as a conflict.
#include <string>
#include <utility>

#include "carry_support.h"
#include "norle/engine/canonical_ops.h"
#include "norle/engine/carry.h"
#include "norle/engine/tree.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {

using protocol::FileState;
using protocol::Operation;
using protocol::Segment;
using protocol::SymbolId;
using protocol::WorkstreamState;
using R = CarryConflictReason;
using S = CarrySettledReason;
using O = Operation;

namespace {

// The first thing an operation names, for a note about a path it cannot
// make canonical.
SymbolId first_named(const Operation& op) {
  // Each variant needs its own overload, so a new kind of operation does not compile until it gets
  // one. The choice does not depend on which path was refused: a FileMove is noted under its
  // source even when the destination is the bad path, and a SymbolAdd under its file even when the
  // parent is.
  struct Named {
    SymbolId operator()(const O::FileCreate& o) const { return file_symbol_id(o.path); }
    SymbolId operator()(const O::FileDelete& o) const { return file_symbol_id(o.path); }
    SymbolId operator()(const O::TextEdit& o) const { return file_symbol_id(o.path); }
    SymbolId operator()(const O::FileMove& o) const { return file_symbol_id(o.from); }
    SymbolId operator()(const O::ThreadAdd& o) const { return file_symbol_id(o.file); }
    SymbolId operator()(const O::SymbolAdd& o) const { return file_symbol_id(o.file); }
    SymbolId operator()(const O::DecisionAdd&) const { return file_symbol_id(""); }
    SymbolId operator()(const O::SymbolEdit& o) const { return o.id; }
    SymbolId operator()(const O::SymbolRemove& o) const { return o.id; }
    SymbolId operator()(const O::SymbolRename& o) const { return o.id; }
    SymbolId operator()(const O::SymbolMove& o) const { return o.id; }
  };
  return std::visit(Named{}, op.v);
}

// Whether B holds `key` with other content than T's `in_target`.
bool changed_since_base(const WorkstreamState& base, std::string_view key,
                        const FileState& in_target) {
  // A file that the base lacks counts as unchanged here, so only a known older version can raise a
  // conflict.
  const FileState* in_base = file_at(base, key);
  return in_base != nullptr && in_base->hash() != in_target.hash();
}

// The children of `parent` (the top level when none) in `file`; empty when
// the file or the parent's segment is missing.
std::span<const Segment> siblings_under(const FileState* file,
                                        const std::optional<SymbolId>& parent) {
  // The spans point into the file's own segments and are valid only as long as that file.
  if (file == nullptr) return {};
  if (!parent) return file->segments;
  const Segment* holder = file->find_segment(*parent);
  return holder ? std::span<const Segment>(holder->children) : std::span<const Segment>();
}

// Carries one canonical operation, at index `index` of the input.
class Carrier {
 public:
  Carrier(const WorkstreamState& base, const WorkstreamState& target, CarryOutcome& out)
      : base_(base), target_(target), out_(out) {}

  // The visit hands each rule a reference into op itself. A rule rewrites o in place and then
  // moves the whole op out with keep, so o must not be read after that. Each rule ends in exactly
  // one of keep, settle or conflict, which puts every operation in one list.
  void carry(std::uint64_t index, Operation op) {
    index_ = index;
    std::visit([&](auto& o) { rule(o, op); }, op.v);
  }

  // A path of the operation at `index` cannot be made canonical.
  void bad_path(std::uint64_t index, SymbolId symbol) {
    index_ = index;
    conflict(std::move(symbol), R::BadPath);
  }

 private:
  void conflict(SymbolId symbol, R reason) {
    out_.conflicts.push_back({std::move(symbol), index_, reason});
  }
  void settle(SymbolId symbol, S reason) {
    out_.settled.push_back({std::move(symbol), index_, reason});
  }
  void keep(Operation& op) { out_.ops.push_back(std::move(op)); }

  // These three kinds go through without a look at the target.
  void rule(O::TextEdit&, Operation& op) { keep(op); }
  void rule(O::ThreadAdd&, Operation& op) { keep(op); }
  void rule(O::DecisionAdd&, Operation& op) { keep(op); }

  void rule(O::FileCreate& o, Operation& op) {
    const FileState* in_target = file_at(target_, o.path);
    if (in_target == nullptr) return keep(op);
    // A blob is matched by the hash of the rendered bytes or by the blob the target's file refers
    // to; plain content must be equal byte for byte.
    const std::string text = in_target->render();
    const bool agrees = o.blob ? protocol::hash_bytes(text) == *o.blob || in_target->blob == o.blob
                               : o.content == text;
    if (agrees) return settle(file_symbol_id(o.path), S::AlreadyPresent);
    conflict(file_symbol_id(o.path), R::Occupied);
  }

  void rule(O::FileDelete& o, Operation& op) {
    const FileState* in_target = file_at(target_, o.path);
    if (in_target == nullptr) return settle(file_symbol_id(o.path), S::AlreadyGone);
    if (changed_since_base(base_, o.path, *in_target)) {
      return conflict(file_symbol_id(o.path), R::Changed);
    }
    // The target's hash replaces whatever the operation brought along. The check above comes
    // first, so a version that differs from the base is not adopted silently.
    o.base_hash = in_target->hash();
    keep(op);
  }

  void rule(O::FileMove& o, Operation& op) {
    const FileState* in_target = file_at(target_, o.from);
    if (in_target == nullptr) return conflict(file_symbol_id(o.from), R::FileMissing);
    if (changed_since_base(base_, o.from, *in_target)) {
      return conflict(file_symbol_id(o.from), R::Changed);
    }
    // The source is checked first, so this note names the destination. A move of a file onto
    // itself ends here as well.
    if (file_at(target_, o.to)) return conflict(file_symbol_id(o.to), R::Occupied);
    keep(op);
  }

  void rule(O::SymbolEdit& o, Operation& op) {
    if (is_file_symbol(o.id)) return edit_whole_file(o, op);
    const bool whole = !o.new_footer;
    const TargetResolution r = filter_carried_targets(o.id, whole, base_, target_);
    if (r.id) {
      // Needs both the id in the base and the id in the target, so o.id may only be replaced
      // afterwards.
      CarriedEdit e = carry_edit_text(o.id, *r.id, whole, o.base_hash, o.new_text, base_, target_);
      o.id = *r.id;
      o.base_hash = e.base_hash;
      o.new_text = std::move(e.text);
      return keep(op);
    }
    // Only an edit of the whole symbol can be compared with the target's full text. Both texts are
    // normalized, so blanks after a closing brace do not turn an equal edit into a conflict.
    if (r.reason == R::Changed && whole) {
      // The other side may have made the very same edit.
      const Segment* t = segment_in(file_at(target_, o.id.file), o.id);
      if (t != nullptr &&
          protocol::normalize_for_hash(t->render()) == protocol::normalize_for_hash(o.new_text)) {
        return settle(o.id, S::AlreadyPresent);
      }
    }
    conflict(o.id, r.reason);
  }

  // A file that is the same in base and target keeps the edit as it is. Otherwise only a target
  // equal to the new text byte for byte is settled, which is stricter than the normalized
  // comparison for symbols.
  void edit_whole_file(O::SymbolEdit& o, Operation& op) {
    const FileState* in_target = file_at(target_, o.id.file);
    if (in_target == nullptr) return conflict(o.id, R::FileMissing);
    const FileState* in_base = file_at(base_, o.id.file);
    if (in_base != nullptr && in_base->hash() == in_target->hash()) return keep(op);
    if (in_target->render() == o.new_text) return settle(o.id, S::AlreadyPresent);
    conflict(o.id, R::Changed);
  }

  void rule(O::SymbolRemove& o, Operation& op) {
    const TargetResolution r = filter_carried_targets(o.id, true, base_, target_);
    if (r.id) {
      o.base_hash = carry_edit_text(o.id, *r.id, true, o.base_hash, {}, base_, target_).base_hash;
      o.id = *r.id;
      return keep(op);
    }
    // A symbol or file that is already missing is the wanted result, so only a changed symbol is a
    // conflict.
    if (r.reason == R::Changed) return conflict(o.id, R::Changed);
    settle(o.id, S::AlreadyGone);
  }

  void rule(O::SymbolRename& o, Operation& op) {
    const TargetResolution r = filter_carried_targets(o.id, false, base_, target_);
    // Unlike a removal, a rename has nothing to act on when the symbol is gone, so each failed
    // lookup is a conflict.
    if (!r.id) return conflict(o.id, r.reason);
    CarriedEdit e = carry_edit_text(o.id, *r.id, false, o.base_hash, o.new_text, base_, target_);
    o.id = *r.id;
    o.base_hash = e.base_hash;
    o.new_text = std::move(e.text);
    keep(op);
  }

  void rule(O::SymbolMove& o, Operation& op) {
    if (file_at(target_, o.to_file) == nullptr) {
      return conflict(file_symbol_id(o.to_file), R::FileMissing);
    }
    // The operation's hash decides the way. If it is the base's body hash, the symbol is resolved
    // in the target and the hash replaced by the target's. If not, id and hash stay as given and
    // the target only has to hold that id.
    const Segment* in_base = segment_in(file_at(base_, o.id.file), o.id);
    if (in_base != nullptr && in_base->compute_body_hash() == o.base_hash) {
      const TargetResolution r = filter_carried_targets(o.id, false, base_, target_);
      if (!r.id) return conflict(o.id, r.reason);
      if (const Segment* t = segment_in(file_at(target_, r.id->file), *r.id)) {
        o.base_hash = t->compute_body_hash();
      }
      o.id = *r.id;
    } else if (segment_in(file_at(target_, o.id.file), o.id) == nullptr) {
      return conflict(o.id, R::Missing);
    }
    // May come back empty, and then the move is carried without an anchor.
    if (o.after) o.after = carry_insert_position(*o.after, base_, target_);
    keep(op);
  }

  void rule(O::SymbolAdd& o, Operation& op) {
    const FileState* in_target = file_at(target_, o.file);
    if (in_target == nullptr) return conflict(file_symbol_id(o.file), R::FileMissing);
    std::optional<SymbolId> parent;
    if (o.parent) {
      const TargetResolution r = filter_carried_targets(*o.parent, false, base_, target_);
      if (r.id) {
        parent = r.id;
      } else if (r.reason == R::Changed) {
        // A changed parent can still take a new child, so the addition keeps the id it named; a
        // missing parent cannot.
        parent = o.parent;
      } else {
        return conflict(*o.parent, r.reason);
      }
    }
    // The other side may have added the same text here already.
    if (const std::string_view text = protocol::normalize_for_hash(o.text); !text.empty()) {
      // Counts are compared, not mere presence, because the base may hold the same text already.
      // With 0 runs in the base and 1 in the target the addition is settled; with 1 in both it is
      // kept. The base is searched under the original parent and the target under the resolved
      // one, so o.parent must not be replaced before this.
      const std::size_t in_t = count_text_runs(siblings_under(in_target, parent), text);
      const std::size_t in_b =
          count_text_runs(siblings_under(file_at(base_, o.file), o.parent), text);
      if (in_t > in_b) return settle(file_symbol_id(o.file), S::AlreadyPresent);
    }
    std::optional<SymbolId> anchor;
    if (o.after) {
      if (std::optional<SymbolId> a = carry_insert_position(*o.after, base_, target_)) {
        // An anchor is of use only directly under the parent the new symbol goes to. If the target
        // holds it elsewhere, the addition carries without one.
        const SymbolParent holder = symbol_parent(*in_target, *a);
        const bool same_parent = std::holds_alternative<NoNamedParent>(holder)
                                     ? !parent.has_value()
                                     : parent && holder == SymbolParent(*parent);
        if (same_parent) anchor = std::move(a);
      }
    }
    o.parent = std::move(parent);
    o.after = std::move(anchor);
    keep(op);
  }

  const WorkstreamState& base_;
  const WorkstreamState& target_;
  CarryOutcome& out_;
  std::uint64_t index_ = 0;
};

}  // namespace

// Each operation is judged against the same base and target, never against the effect of earlier
// ones. With a.txt in both states, deleting it and then creating it with other content gives a
// kept deletion and an Occupied conflict.
CarryOutcome carry_ops(std::span<const Operation> ops, const WorkstreamState& base,
                       const WorkstreamState& target) {
  CarryOutcome out;
  Carrier carrier(base, target, out);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    base::Result<Operation> canonical = canonicalize_op(ops[i]);
    if (!canonical.ok()) {
      // Named from the operation as given, since it has no canonical form. The loop goes on, so
      // one bad path does not stop the rest.
      carrier.bad_path(i, first_named(ops[i]));
      continue;
    }
    carrier.carry(i, std::move(*canonical));
  }
  return out;
}

std::variant<CarriedOps, std::vector<ConflictNote>> carry_ops_strict(
    std::span<const Operation> ops, const WorkstreamState& base, const WorkstreamState& target) {
  CarryOutcome out = carry_ops(ops, base, target);
  // One conflict is enough to withhold the whole list: kept and settled operations are dropped and
  // only the conflict notes returned.
  if (!out.conflicts.empty()) return std::move(out.conflicts);
  return CarriedOps{std::move(out.ops), std::move(out.settled)};
}

}  // namespace norle::engine
