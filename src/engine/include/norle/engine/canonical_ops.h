// Canonical operations: every repository path an operation names is a
// canonical file key (canonical_file_key). Applying and carrying work only
// on canonical operations.
//
// The path fields, in the order they are checked: FileCreate and FileDelete
// `path`; FileMove `from`, then `to`; SymbolEdit, SymbolRemove and
// SymbolRename the file of `id`; SymbolAdd the file of `parent`, then
// `file`, then the file of `after`; SymbolMove the file of `id`, then
// `to_file`, then the file of `after`. TextEdit, ThreadAdd and DecisionAdd
// name none that is looked at.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/operation.h"

namespace norle::engine {

// None when every path of `op` is canonical already, else the canonical
// copy. Fails with the `InvalidPath` of the first path that cannot be made
// canonical.
base::Result<std::optional<protocol::Operation>> canonical_form(const protocol::Operation& op);

// A copy of `op` with every path canonical, or the first `InvalidPath`.
base::Result<protocol::Operation> canonicalize_op(const protocol::Operation& op);
// canonicalize_op of each operation in order; the first error ends it.
base::Result<std::vector<protocol::Operation>> canonicalize_ops(
    std::span<const protocol::Operation> ops);

// Success when every operation is canonical. Otherwise the `InvalidPath` of
// a path that cannot be made canonical, or `InvalidOp` "op <i> names a
// non-canonical path" for the first operation (index from 0) whose
// canonical form differs; operations after it are not looked at.
base::Status check_canonical_ops(std::span<const protocol::Operation> ops);
base::Status check_canonical_ops(const protocol::Changeset& changeset);

}  // namespace norle::engine
