/*
 * Works out which symbols and which files an operation held in the variant `v` affects. Both
 * methods visit the variant with an overload set, so the alternative it holds picks the branch and
 * the operation is only read. File-level operations get their symbol ids through file_symbol_id,
 * while symbol-level ones take their files from the file part of their ids.
 */
#include "norle/base/variant_record.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/values/symbol_names.h"

namespace norle::protocol {

// Alternatives without a named overload reach the generic lambda and give an empty list, so a
// newly added kind compiles and reports nothing until it is listed. TextEdit ends up there: it
// touches no symbol here, yet touched_files() returns its path.
std::vector<SymbolId> Operation::touched_symbols() const {
  using O = Operation;
  return std::visit(
      base::Overloaded{
          [](const O::FileCreate& op) { return std::vector{file_symbol_id(op.path)}; },
          [](const O::FileDelete& op) { return std::vector{file_symbol_id(op.path)}; },
          [](const O::FileMove& op) {
            return std::vector{file_symbol_id(op.from), file_symbol_id(op.to)};
          },
          [](const O::SymbolEdit& op) { return std::vector{op.id}; },
          [](const O::SymbolRemove& op) { return std::vector{op.id}; },
          [](const O::SymbolRename& op) { return std::vector{op.id}; },
          [](const O::SymbolMove& op) { return std::vector{op.id}; },
          [](const O::SymbolAdd& op) { return std::vector{file_symbol_id(op.file)}; },
          [](const auto&) { return std::vector<SymbolId>{}; },
      },
      v);
}

std::vector<std::string> Operation::touched_files() const {
  using O = Operation;
  return std::visit(base::Overloaded{
                        [](const O::FileMove& op) {
                          return std::vector{op.from, op.to};
                        },
                        [](const O::TextEdit& op) { return std::vector{op.path}; },
                        [](const O::SymbolMove& op) {
                          // Source first, then destination, with duplicates kept: a move within
                          // a.rs lists a.rs twice.
                          return std::vector{op.id.file, op.to_file};
                        },
                        [](const O::FileCreate& op) { return std::vector{op.path}; },
                        [](const O::FileDelete& op) { return std::vector{op.path}; },
                        [](const O::SymbolEdit& op) { return std::vector{op.id.file}; },
                        [](const O::SymbolRemove& op) { return std::vector{op.id.file}; },
                        [](const O::SymbolRename& op) { return std::vector{op.id.file}; },
                        [](const O::SymbolAdd& op) { return std::vector{op.file}; },
                        [](const auto&) { return std::vector<std::string>{}; },
                    },
                    v);
}

}  // namespace norle::protocol
