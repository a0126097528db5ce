// One-line summaries of operations for the diff tests.
#pragma once

#include <string>
#include <vector>

#include "norle/protocol/states/operation.h"

namespace norle::engine::testing {

// The dash stands for a missing id: a symbol without a parent, or a place with no symbol before
// it.
inline std::string label_or_none(const std::optional<protocol::SymbolId>& id) {
  return id ? id->label() : "-";
}

// "<Variant> <target>..." without hashes; texts quoted as they are.
inline std::string summary(const protocol::Operation& op) {
  using O = protocol::Operation;
  // `std::visit` needs an overload for each alternative of the operation, so a new kind of
  // operation will not compile here until it is given a summary.
  struct Line {
    std::string operator()(const O::FileCreate& o) const { return "FileCreate " + o.path; }
    std::string operator()(const O::FileDelete& o) const { return "FileDelete " + o.path; }
    std::string operator()(const O::FileMove& o) const {
      return "FileMove " + o.from + " -> " + o.to;
    }
    std::string operator()(const O::TextEdit& o) const { return "TextEdit " + o.path; }
    std::string operator()(const O::ThreadAdd& o) const { return "ThreadAdd " + o.file; }
    // The footer is only flagged, not printed; tests that care about its text must read the
    // operation itself.
    std::string operator()(const O::SymbolEdit& o) const {
      return "SymbolEdit " + o.id.label() + (o.new_footer ? " +footer" : "");
    }
    // The text goes in raw, so expected strings contain its line breaks, such as "after a.rs::a:
    // \nfn new() { 2 }\n".
    std::string operator()(const O::SymbolAdd& o) const {
      return "SymbolAdd " + o.file + " in " + label_or_none(o.parent) + " after " +
             label_or_none(o.after) + ": " + o.text;
    }
    std::string operator()(const O::SymbolRemove& o) const {
      return "SymbolRemove " + o.id.label();
    }
    std::string operator()(const O::SymbolRename& o) const {
      return "SymbolRename " + o.id.label() + " -> " + o.new_name;
    }
    std::string operator()(const O::SymbolMove& o) const {
      return "SymbolMove " + o.id.label() + " to " + o.to_file + " after " + label_or_none(o.after);
    }
    std::string operator()(const O::DecisionAdd&) const { return "DecisionAdd"; }
  };
  return std::visit(Line{}, op.v);
}

// Keeps the order of the operations, so matching with `ElementsAre` checks their sequence too.
inline std::vector<std::string> summaries(const std::vector<protocol::Operation>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) out.push_back(summary(op));
  return out;
}

}  // namespace norle::engine::testing
