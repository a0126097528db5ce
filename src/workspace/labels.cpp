#include "norle/workspace/labels.h"

#include <algorithm>
#include <variant>

#include "norle/engine/symbol_versions.h"
#include "norle/protocol/values/symbol_names.h"

namespace norle::workspace {

namespace {

// Turns the id into its label in the id's own file string.
std::string take_label(protocol::SymbolId& id, bool whole_file_as_path) {
  // The file string is moved out before is_file_symbol sees the id, so that test may not depend on
  // the file. The caller's id is used up afterwards.
  std::string label = std::move(id.file);
  if (whole_file_as_path && protocol::is_file_symbol(id)) return label;
  label += "::";
  label += id.qualified_path;
  return label;
}

std::vector<std::string> collect_labels(std::vector<protocol::SymbolId> ids,
                                        bool whole_file_as_path) {
  std::vector<std::string> labels;
  labels.reserve(ids.size());
  for (protocol::SymbolId& id : ids) labels.push_back(take_label(id, whole_file_as_path));
  return labels;
}

void append_labels(const protocol::Operation& op, bool whole_file_as_path,
                   std::vector<std::string>& out) {
  // An operation that touches no symbol yields an empty list here and adds nothing to the output.
  for (std::string& label : collect_labels(op.touched_symbols(), whole_file_as_path)) {
    out.push_back(std::move(label));
  }
}

std::vector<std::string> sorted_unique(std::vector<std::string> labels) {
  // std::unique drops only adjacent repeats, so the sort must come first.
  std::ranges::sort(labels);
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

}  // namespace

std::string label_symbol_ids(const protocol::SymbolId& id) { return id.label(); }

std::string label_symbol_ids_or_file(const protocol::SymbolId& id) {
  return protocol::is_file_symbol(id) ? id.file : id.label();
}

std::vector<std::string> collect_labels_in_place(std::vector<protocol::SymbolId> ids) {
  return collect_labels(std::move(ids), false);
}

std::vector<std::string> collect_labels_or_file_in_place(std::vector<protocol::SymbolId> ids) {
  return collect_labels(std::move(ids), true);
}

std::vector<std::string> collect_symbol_labels(const std::vector<protocol::Operation>& ops) {
  std::vector<std::string> labels;
  for (const protocol::Operation& op : ops) append_labels(op, true, labels);
  return labels;
}

std::vector<std::string> collect_plain_labels(const std::vector<protocol::Operation>& ops) {
  std::vector<std::string> labels;
  for (const protocol::Operation& op : ops) append_labels(op, false, labels);
  return labels;
}

std::vector<std::string> symbol_labels(const std::vector<protocol::Operation>& ops) {
  return sorted_unique(collect_symbol_labels(ops));
}

std::vector<std::string> symbol_labels_by_parent(const std::vector<protocol::Operation>& ops) {
  std::vector<std::string> labels;
  for (const protocol::Operation& op : ops) {
    const auto* add = std::get_if<protocol::Operation::SymbolAdd>(&op.v);
    // An addition's touched symbol is the whole file, so a method added to class C in a.py would
    // read "a.py"; with the parent it reads "a.py::C". Additions without a parent keep the file's
    // label.
    if (add != nullptr && add->parent) {
      labels.push_back(label_symbol_ids_or_file(*add->parent));
    } else {
      append_labels(op, true, labels);
    }
  }
  return sorted_unique(std::move(labels));
}

std::vector<std::string> operation_labels(const protocol::Operation& op) {
  std::vector<std::string> labels = collect_labels_in_place(op.touched_symbols());
  if (const auto* add = std::get_if<protocol::Operation::SymbolAdd>(&op.v)) {
    // Text that holds no symbol, such as a blank line, gives no id, and the file's label stands
    // alone.
    if (std::optional<protocol::SymbolId> first = engine::first_symbol_id(add->file, add->text)) {
      labels.push_back(first->label());
    }
  }
  return labels;
}

std::string changed_by_label(const engine::ChangeAuthor& me, const engine::SymbolHistory& changes,
                             const protocol::SymbolId& symbol) {
  const auto found = changes.find(symbol);
  if (found == changes.end()) return "someone else";
  // Takes the first entry by another author, which is the newest one only as long as the history
  // lists newest changes first.
  const auto other = std::ranges::find_if(
      found->second, [&me](const engine::HistoryChange& change) { return change.by != me; });
  // Every recorded change is the caller's own, so there is no name to give.
  if (other == found->second.end()) return "someone else";
  std::string who =
      other->by.agent ? *other->by.agent + " (" + other->by.author + ")" : other->by.author;
  return who + " in " + other->changeset.to_hex().substr(0, 10);
}

}  // namespace norle::workspace
