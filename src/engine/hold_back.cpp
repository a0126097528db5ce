/*
 * Sorts operations into those that touch one of a set of symbols, which are held back, and the
 * rest, which are kept, both in input order. Each operation gets a TouchTest, which compares ids
 * for most kinds but segments the text of a SymbolAdd and keeps that segmentation. A touched
 * SymbolAdd is cut along the same segmentation into pieces, one per named top-level symbol, and
 * each piece is tested again on its own.
 */
#include "norle/engine/hold_back.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hold_back_internal.h"
#include "norle/engine/state_build.h"
#include "norle/engine/symbol_versions.h"
#include "norle/engine/tree.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Operation;
using protocol::Segment;
using protocol::SymbolId;
using O = Operation;

// The id's own symbol, or any symbol of the file for the pseudo-symbol.
bool names(const SymbolId& id, const SymbolId& s) {
  // The match runs one way: the pseudo-symbol as id matches each symbol of its file, but an
  // ordinary id does not match the pseudo-symbol as s. Kinds are not compared.
  return id.file == s.file && (id.qualified_path == s.qualified_path || is_file_symbol(id));
}

// `s` lies inside the symbol `id`: "<id>::..." or "<id>....".
bool nests(const SymbolId& id, const SymbolId& s) {
  if (id.file != s.file) return false;
  const std::string_view inner = s.qualified_path;
  const std::string_view outer = id.qualified_path;
  if (!inner.starts_with(outer)) return false;
  // For A against A::b the rest is "::b", which nests; AB leaves "B", which does not. Equal paths
  // leave nothing, so callers ask names as well.
  const std::string_view rest = inner.substr(outer.size());
  return rest.starts_with("::") || rest.starts_with('.');
}

bool is_named(const Segment& segment) {
  return segment.id && !segment.id->qualified_path.starts_with('<');
}

// Some segment of the added text, not the pseudo-symbol, has the qualified
// path of `s` or, when `s` has a short name, that short name.
bool text_touches(const FileState& added, const SymbolId& s) {
  const std::string_view leaf = symbol_leaf_name(s.qualified_path);
  for (const Segment* segment : added.flatten_segments()) {
    if (!segment->id || is_file_symbol(*segment->id)) continue;
    const std::string& path = segment->id->qualified_path;
    if (path == s.qualified_path) return true;
    // A method's text segmented without its container yields g, not Impl::g, so short names must
    // be enough. An added A::b therefore touches X::b too.
    if (!leaf.empty() && symbol_leaf_name(path) == leaf) return true;
  }
  return false;
}

// Every operation but SymbolAdd.
struct TouchesById {
  const SymbolId& s;
  bool operator()(const O::FileCreate& o) const { return o.path == s.file && is_file_symbol(s); }
  bool operator()(const O::SymbolEdit& o) const {
    // The presence of the footer decides, not its text: an empty new_footer still limits the edit
    // to the container's own text.
    return names(o.id, s) || (!o.new_footer && nests(o.id, s));
  }
  bool operator()(const O::SymbolRemove& o) const { return names(o.id, s) || nests(o.id, s); }
  bool operator()(const O::SymbolRename& o) const { return names(o.id, s); }
  bool operator()(const O::SymbolMove& o) const { return names(o.id, s); }
  // A SymbolAdd would also land here and give false, so it has to go through TouchTest::touches.
  bool operator()(const auto&) const { return false; }
};

// One operation under test; a SymbolAdd's text is segmented once, when
// first needed.
class TouchTest {
 public:
  explicit TouchTest(const Operation& op) : op_(op) {}

  bool touches(const SymbolId& s) {
    if (const auto* add = std::get_if<O::SymbolAdd>(&op_.v)) {
      // The file is compared first, so a symbol of another file does not cause the text to be
      // segmented.
      return add->file == s.file && text_touches(added(*add), s);
    }
    return std::visit(TouchesById{s}, op_.v);
  }

  bool touches_any(std::span<const SymbolId> symbols) {
    for (const SymbolId& s : symbols) {
      if (touches(s)) return true;
    }
    return false;
  }

  // The pieces split_symbol_add makes of the operation.
  std::vector<Operation> split() {
    const auto* add = std::get_if<O::SymbolAdd>(&op_.v);
    if (!add) return {op_};
    return internal::split_segmented_add(*add, added(*add));
  }

 private:
  const FileState& added(const O::SymbolAdd& add) {
    // The cache has no key, so add must be the operation in op_.
    if (!added_) added_ = segment_for_path(add.file, add.text, nullptr);
    return *added_;
  }

  // Held by reference: the operation must outlive the test.
  const Operation& op_;
  std::optional<FileState> added_;
};

}  // namespace

std::vector<Operation> internal::split_segmented_add(const O::SymbolAdd& add,
                                                     const FileState& segmented) {
  // Cutting along segments that do not reproduce the text would change what gets added, so such an
  // operation stays whole.
  if (segmented.render() != add.text) return {Operation{add}};
  std::vector<std::string> chunks;
  std::string open;
  for (const Segment& top : segmented.segments) {
    top.render_into(open);
    // Imports, comments and blank lines gather in open until a named segment closes the chunk, so
    // they travel with the symbol after them.
    if (is_named(top)) chunks.push_back(std::exchange(open, {}));
  }
  // This also covers no chunks at all, which keeps the back() below valid.
  if (chunks.size() < 2) return {Operation{add}};
  chunks.back() += open;

  const std::optional<SymbolId> first = add.seen_hash ? first_symbol_id(segmented) : std::nullopt;
  std::vector<Operation> pieces;
  pieces.reserve(chunks.size());
  for (std::string& chunk : chunks) {
    // Only the piece that starts with the whole text's first symbol keeps the seen hash. Without a
    // seen hash, first is empty and no chunk is segmented again.
    const bool keeps_seen = first && first_symbol_id(add.file, chunk) == first;
    pieces.push_back(Operation{O::SymbolAdd{add.parent, add.file, add.after, std::move(chunk),
                                            keeps_seen ? add.seen_hash : std::nullopt}});
  }
  return pieces;
}

bool op_touches_symbol(const Operation& op, const SymbolId& symbol) {
  return TouchTest(op).touches(symbol);
}

std::vector<Operation> split_symbol_add(const Operation& op) { return TouchTest(op).split(); }

HeldBackOps newer_changes_for_ops(const std::vector<Operation>& ops,
                                  const std::vector<SymbolId>& symbols) {
  HeldBackOps out;
  for (const Operation& op : ops) {
    TouchTest test(op);
    if (!test.touches_any(symbols)) {
      out.kept.push_back(op);
      continue;
    }
    std::vector<Operation> pieces = test.split();
    // An operation that cannot be cut is held whole, without a second test.
    if (pieces.size() == 1) {
      out.held.push_back(std::move(pieces.front()));
      continue;
    }
    for (Operation& piece : pieces) {
      (TouchTest(piece).touches_any(symbols) ? out.held : out.kept).push_back(std::move(piece));
    }
  }
  return out;
}

}  // namespace norle::engine
