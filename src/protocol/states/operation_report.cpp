/*
 * Turns a list of operations into sorted report lines, and those lines into at most eight anchors
 * for a decision. describe_operations first writes lines for the operations that name their
 * subject, then compares the before and after states of files that received added symbols.
 * decision_anchors_for_operations works from the finished lines, looks their subjects up in the
 * after state and ranks what it finds. The lines are therefore data as well as text: the anchor
 * step splits names at "::" and strips the arrow, so those formats have to change on both sides at
 * once.
 */
#include "norle/protocol/states/operation_report.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "norle/base/variant_record.h"
#include "norle/protocol/values/symbol_names.h"

namespace norle::protocol {
namespace {

using O = Operation;

// Written by arrow_to and stripped again in offer_line_anchors. Its size is in bytes: three for
// the arrow and one for the space.
constexpr std::string_view kArrow = "→ ";
constexpr std::size_t kMaxAnchors = 8;

// (file, short name) of a symbol that the list renames or moves there.
using NamePairs = std::set<std::pair<std::string_view, std::string_view>>;

std::string arrow_to(std::string_view target) {
  std::string out(kArrow);
  out += target;
  return out;
}

// A file's own symbol is reported under the bare path with "file" as its kind, and other symbols
// under their full label.
ReportLine symbol_line(const SymbolId& id, std::string kind,
                       std::optional<std::string> detail = std::nullopt) {
  if (is_file_symbol(id)) return ReportLine{id.file, std::move(kind), "file", std::move(detail)};
  return ReportLine{id.label(), std::move(kind), std::string(name(id.kind)), std::move(detail)};
}

// The pointer is borrowed from the state; null means that the state has no such path.
const FileState* find_file(const WorkstreamState& state, std::string_view path) {
  auto it = state.files.find(path);
  return it == state.files.end() ? nullptr : it->second.get();
}

// The second pass for one file that received a SymbolAdd.
void add_lines(std::string_view file, const WorkstreamState& before, const WorkstreamState& after,
               const NamePairs& moved_or_renamed, std::vector<ReportLine>& lines) {
  // These point into the segments of before, not into the temporary list that flatten_segments
  // returns. Without an old file the vector stays empty, and each id in the new file counts as
  // new.
  std::vector<const SymbolId*> old_ids;
  if (const FileState* old_file = find_file(before, file)) {
    for (const Segment* segment : old_file->flatten_segments()) {
      if (segment->id) old_ids.push_back(&*segment->id);
    }
  }
  // Compares the ids and not their addresses. The sort and the binary search have to use the same
  // order.
  auto by_value = [](const SymbolId* a, const SymbolId* b) { return *a < *b; };
  std::sort(old_ids.begin(), old_ids.end(), by_value);

  bool added = false;
  if (const FileState* new_file = find_file(after, file)) {
    for (const Segment* segment : new_file->flatten_segments()) {
      if (!segment->id || segment->kind == SegmentKind::Trivia) continue;
      const SymbolId& id = *segment->id;
      if (std::binary_search(old_ids.begin(), old_ids.end(), &id, by_value)) continue;
      // The rename or move has its own line already. The match is on file and short name, so after
      // a rename to "new" in m.py, m.py::new gets no add line.
      if (moved_or_renamed.contains({file, symbol_leaf_name(id.qualified_path)})) continue;
      lines.push_back(ReportLine{id.label(), "add", std::string(name(id.kind)), std::nullopt});
      added = true;
    }
  }
  // Keeps a file with an add in the report when no symbol is left to name, or when the after state
  // does not hold the file.
  if (!added) lines.push_back(ReportLine{std::string(file), "add", "code", std::nullopt});
}

// Sort key for anchors, lowest first: callables, then types, then other named declarations, then
// small parts such as fields and imports, and whole files last.
int kind_rank(SymbolKind kind) {
  using K = SymbolKind;
  switch (kind) {
    case K::Function:
    case K::Method:
    case K::Constructor:
      return 0;
    case K::Class:
    case K::Struct:
    case K::Enum:
    case K::Union:
    case K::Trait:
    case K::Interface:
      return 1;
    case K::Impl:
    case K::TypeAlias:
    case K::Module:
    case K::Namespace:
    case K::Const:
    case K::Static:
      return 2;
    case K::Variable:
    case K::Field:
    case K::Property:
    case K::Macro:
    case K::Import:
    case K::Selector:
    case K::AtRule:
    case K::Statement:
    case K::Trivia:
      return 3;
    case K::File:
      return 4;
  }
  // Reached for a value outside the enumerators above. The switch has no default, so a compiler
  // can still warn about an enumerator without a case.
  return 4;
}

// Symbol labels begin with their file, so the prefix test covers them too. A move line is named
// after its source; its destination is tested later, in push_new_reportable_symbol.
bool gives_no_anchor(const ReportLine& line) {
  return line.kind == "remove" || line.kind == "delete" || line.kind == "thread" ||
         line.kind == "decide" || is_decision_path(line.name) || line.name.starts_with(".norle/");
}

bool is_held_whole(FileStatus status) {
  return status == FileStatus::Opaque || status == FileStatus::Unparseable ||
         status == FileStatus::Binary;
}

// The anchors one line of the report offers.
void offer_line_anchors(const ReportLine& line, const WorkstreamState& after,
                        std::set<std::string>& offered, std::vector<Anchor>& out) {
  std::string_view name = line.name;
  std::string_view file_part = name;
  std::optional<std::string_view> symbol_part;
  // The first separator ends the file part: src/lib.rs::Foo::bar gives src/lib.rs and Foo::bar. A
  // name without a separator stands for a whole file.
  if (std::size_t sep = name.find("::"); sep != std::string_view::npos) {
    file_part = name.substr(0, sep);
    symbol_part = name.substr(sep + 2);
  }
  std::string_view target;
  // Undoes arrow_to. For a move the target is the new file, which is where the after state holds
  // the symbol. A move within one file has no detail and keeps its file part.
  if (line.detail) {
    target = *line.detail;
    while (target.starts_with(kArrow)) target.remove_prefix(kArrow.size());
    if (line.kind == "move") file_part = target;
  }
  const FileState* file = find_file(after, file_part);
  if (!file) return;

  if (!symbol_part) {
    // Walks the top level alone, so symbols nested inside a class or function are not offered for
    // a whole-file line.
    for (const Segment& segment : file->segments) {
      std::optional<Anchor> anchor = Anchor::from_segment(segment);
      if (!anchor) continue;
      push_new_reportable_symbol(offered, std::move(*anchor), out);
      // Stands after the push, so a file held whole stops at its first anchor even if the push
      // turned that one down.
      if (is_held_whole(file->status)) return;
    }
    return;
  }
  // The line is named after the old symbol, so a rename has to be looked up by its new short name.
  const bool by_new_name = line.kind == "rename" && line.detail;
  for (const Segment* segment : file->flatten_segments()) {
    if (!segment->id) continue;
    const std::string& qualified_path = segment->id->qualified_path;
    if (by_new_name ? symbol_leaf_name(qualified_path) == target : qualified_path == *symbol_part) {
      // The id check above is what this dereference relies on. The search ends at the first match
      // in pre-order, whether or not the anchor was new.
      push_new_reportable_symbol(offered, *Anchor::from_segment(*segment), out);
      return;
    }
  }
}

}  // namespace

std::vector<ReportLine> describe_operations(std::span<const Operation> ops,
                                            const WorkstreamState& before,
                                            const WorkstreamState& after) {
  std::vector<ReportLine> lines;
  // Holds views into ops, as the pairs below do, so neither may outlive the list. Being a set, it
  // sends a file with several adds through the comparison once.
  std::set<std::string_view> added_files;
  NamePairs moved_or_renamed;
  for (const Operation& op : ops) {
    // There is no catch-all handler, so a new kind of operation does not compile until it is
    // handled here.
    std::visit(base::Overloaded{
                   [&](const O::FileCreate& o) {
                     lines.push_back({o.path, "create", "file", {}});
                   },
                   [&](const O::FileDelete& o) {
                     lines.push_back({o.path, "delete", "file", {}});
                   },
                   [&](const O::FileMove& o) {
                     lines.push_back({o.from, "move", "file", arrow_to(o.to)});
                   },
                   [&](const O::TextEdit& o) {
                     lines.push_back({o.path, "edit", "legacy line edit", {}});
                   },
                   [&](const O::ThreadAdd& o) {
                     lines.push_back({o.file + "::" + o.symbol, "thread", "note", {}});
                   },
                   [&](const O::SymbolEdit& o) { lines.push_back(symbol_line(o.id, "edit")); },
                   [&](const O::SymbolRemove& o) { lines.push_back(symbol_line(o.id, "remove")); },
                   [&](const O::SymbolRename& o) {
                     lines.push_back(symbol_line(o.id, "rename", arrow_to(o.new_name)));
                     moved_or_renamed.emplace(o.id.file, o.new_name);
                   },
                   [&](const O::SymbolMove& o) {
                     std::optional<std::string> detail;
                     // A move within its own file shows no target, yet its name is still noted
                     // below, which keeps add_lines from reporting it as new.
                     if (o.to_file != o.id.file) detail = arrow_to(o.to_file);
                     lines.push_back(symbol_line(o.id, "move", std::move(detail)));
                     moved_or_renamed.emplace(o.to_file, symbol_leaf_name(o.id.qualified_path));
                   },
                   [&](const O::DecisionAdd& o) {
                     lines.push_back({o.decision.id, "decide", "decision", {}});
                   },
                   [&](const O::SymbolAdd& o) { added_files.insert(o.file); },
               },
               op.v);
  }
  // Has to wait for the whole loop, because a rename or move may follow the add in the list and
  // add_lines needs to know them all.
  for (std::string_view file : added_files) {
    add_lines(file, before, after, moved_or_renamed, lines);
  }
  // unique drops equal neighbours only, hence the sort before it. Two edits of one symbol end up
  // as one line.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

std::vector<Anchor> decision_anchors_for_operations(std::span<const Operation> ops,
                                                    const WorkstreamState& before,
                                                    const WorkstreamState& after) {
  // Shared by all lines, so a symbol reached through both an edit and a rename is offered once.
  std::set<std::string> offered;
  std::vector<Anchor> anchors;
  for (const ReportLine& line : describe_operations(ops, before, after)) {
    if (gives_no_anchor(line)) continue;
    offer_line_anchors(line, after, offered, anchors);
  }
  // Stable, so anchors of equal rank keep the report's order. The cut has to come after it: three
  // classes followed by seven functions leave the seven functions and the first class.
  std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) {
    return kind_rank(a.kind) < kind_rank(b.kind);
  });
  if (anchors.size() > kMaxAnchors) anchors.resize(kMaxAnchors);
  return anchors;
}

// The filters run before the label is stored, so a refused anchor leaves no trace in offered.
void push_new_reportable_symbol(std::set<std::string>& offered, Anchor anchor,
                                std::vector<Anchor>& out) {
  if (anchor.kind == SymbolKind::Import || anchor.kind == SymbolKind::Statement ||
      anchor.kind == SymbolKind::Trivia) {
    return;
  }
  if (anchor.file.starts_with(".norle/")) return;
  // insert gives false for a label already offered. The label is taken before the anchor is moved
  // away.
  if (!offered.insert(anchor.label()).second) return;
  out.push_back(std::move(anchor));
}

}  // namespace norle::protocol
