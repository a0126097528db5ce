/*
 * Brings the file paths named by operations into the form canonical_file_key gives, or reports
 * that they are not in it. One walk over an operation's path fields serves both reading and
 * rewriting: canonical_form first compares each path, and only if one differs copies the operation
 * and walks the copy to replace them. The canonicalize functions return that copy or the operation
 * as it was, while check_canonical_ops takes the presence of a copy as its refusal. An error from
 * canonical_file_key ends the walk and is passed on.
 */
#include "norle/engine/canonical_ops.h"

#include <string>
#include <utility>

#include "norle/engine/apply_error.h"
#include "norle/engine/state_build.h"

namespace norle::engine {
namespace {

using protocol::Operation;

// Calls `visit` on each path field of `op` (const or not) in the order of
// the header; the first failure ends the walk.
template <class Op, class Visit>
base::Status for_each_path(Op& op, Visit&& visit) {
  using O = Operation;
  auto file_of = [&](auto& id) { return visit(id.file); };
  auto optional_file_of = [&](auto& id) { return id ? visit(id->file) : base::ok_status(); };
  return std::visit(
      [&](auto& o) -> base::Status {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, O::FileCreate> || std::is_same_v<T, O::FileDelete>) {
          return visit(o.path);
        } else if constexpr (std::is_same_v<T, O::FileMove>) {
          NORLE_TRY(visit(o.from));
          return visit(o.to);
        } else if constexpr (std::is_same_v<T, O::SymbolEdit> ||
                             std::is_same_v<T, O::SymbolRemove> ||
                             std::is_same_v<T, O::SymbolRename>) {
          return file_of(o.id);
        } else if constexpr (std::is_same_v<T, O::SymbolAdd>) {
          // The order decides which failure is reported when several paths are bad.
          NORLE_TRY(optional_file_of(o.parent));
          NORLE_TRY(visit(o.file));
          return optional_file_of(o.after);
        } else if constexpr (std::is_same_v<T, O::SymbolMove>) {
          NORLE_TRY(file_of(o.id));
          NORLE_TRY(visit(o.to_file));
          return optional_file_of(o.after);
        } else {
          // Other kinds of operation are not visited, so they count as canonical and are never
          // copied.
          return base::ok_status();
        }
      },
      op.v);
}

}  // namespace

// An empty optional means that `op` is already canonical and can be used as it is.
base::Result<std::optional<Operation>> canonical_form(const Operation& op) {
  bool canonical = true;
  NORLE_TRY(for_each_path(op, [&](const std::string& path) -> base::Status {
    // A difference does not end the walk, so a failure in a later path still comes out.
    if (NORLE_TRY(canonical_file_key(path)) != path) canonical = false;
    return base::ok_status();
  }));
  if (canonical) return std::optional<Operation>();
  Operation copy = op;
  NORLE_TRY(for_each_path(copy, [](std::string& path) -> base::Status {
    path = NORLE_TRY(canonical_file_key(path));
    return base::ok_status();
  }));
  return std::optional<Operation>(std::move(copy));
}

base::Result<Operation> canonicalize_op(const Operation& op) {
  std::optional<Operation> copy = NORLE_TRY(canonical_form(op));
  if (copy) return std::move(*copy);
  return op;
}

base::Result<std::vector<Operation>> canonicalize_ops(std::span<const Operation> ops) {
  std::vector<Operation> out;
  out.reserve(ops.size());
  for (const Operation& op : ops) out.push_back(NORLE_TRY(canonicalize_op(op)));
  return out;
}

base::Status check_canonical_ops(std::span<const Operation> ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Tests whether the optional is set; the rewritten copy itself is dropped.
    if (NORLE_TRY(canonical_form(ops[i]))) {
      return apply_error(
          {ApplyError::InvalidOp{"op " + std::to_string(i) + " names a non-canonical path"}});
    }
  }
  return base::ok_status();
}

base::Status check_canonical_ops(const protocol::Changeset& changeset) {
  return check_canonical_ops(changeset.ops);
}

}  // namespace norle::engine
