/*
 * Tests three results drawn from operations: the symbols and files each one touches, the report
 * lines for a list, and the decision anchors found through those lines. Short builders make the
 * operations, and the states hold a few hand-made files and symbols. The expected lists are
 * compared in order, so sorting, merging of duplicates and the limit of eight are checked together
 * with the contents.
 */
#include "norle/protocol/states/operation_report.h"

#include <gtest/gtest.h>

#include "norle/protocol/values/symbol_names.h"
#include "report_test_support.h"

namespace norle::protocol::testing {
namespace {

using K = SymbolKind;
using O = Operation;

SymbolId id(std::string file, std::string path, K kind) {
  return SymbolId{std::move(file), std::move(path), kind};
}

// The hashes and new texts in these builders play no part in the expected results, which depend on
// ids, names and paths.
O edit(SymbolId target) { return O{O::SymbolEdit{std::move(target), Hash{}, "x", {}, {}}}; }
// Names no parent and no position. The report learns what was added by comparing two states, so
// the file is the field that counts.
O add(std::string file) { return O{O::SymbolAdd{{}, std::move(file), {}, "text", {}}}; }
O rename(SymbolId target, std::string to) {
  return O{O::SymbolRename{std::move(target), Hash{}, std::move(to), "text"}};
}
O move(SymbolId target, std::string to_file) {
  return O{O::SymbolMove{std::move(target), Hash{}, std::move(to_file), {}}};
}
O decide(std::string decision_id) {
  return O{O::DecisionAdd{DecisionRecord{std::move(decision_id), "t", "w", {}, {}, {}, {}}}};
}
O create(std::string path) { return O{O::FileCreate{std::move(path), "", {}, {}}}; }

TEST(TouchedTest, SymbolsAndFilesByOperation) {
  const SymbolId f = id("src/a.rs", "A::f", K::Method);
  struct Case {
    O op;
    std::vector<SymbolId> symbols;
    std::vector<std::string> files;
  };
  // A move to another file touches both files but lists the old id alone. An added symbol is
  // represented by its file's own symbol. A line edit touches a file without naming a symbol, and
  // thread notes and decisions touch neither.
  const std::vector<Case> cases = {
      {create("a.rs"), {file_symbol_id("a.rs")}, {"a.rs"}},
      {O{O::FileDelete{"a.rs", {}}}, {file_symbol_id("a.rs")}, {"a.rs"}},
      {O{O::FileMove{"a.rs", "b.rs"}},
       {file_symbol_id("a.rs"), file_symbol_id("b.rs")},
       {"a.rs", "b.rs"}},
      {O{O::TextEdit{"t.txt", 1, 0, 1, 2, "x", {}, {}}}, {}, {"t.txt"}},
      {O{O::ThreadAdd{"a.rs", "f", "entry", "2024-01-01"}}, {}, {}},
      {edit(f), {f}, {"src/a.rs"}},
      {add("src/b.rs"), {file_symbol_id("src/b.rs")}, {"src/b.rs"}},
      {O{O::SymbolRemove{f, Hash{}, {}}}, {f}, {"src/a.rs"}},
      {rename(f, "g"), {f}, {"src/a.rs"}},
      {move(f, "src/c.rs"), {f}, {"src/a.rs", "src/c.rs"}},
      {decide("D-1a2b"), {}, {}},
  };
  for (const Case& c : cases) {
    // The variant index printed on failure tells which kind of operation the row holds.
    EXPECT_EQ(c.op.touched_symbols(), c.symbols) << c.op.v.index();
    EXPECT_EQ(c.op.touched_files(), c.files) << c.op.v.index();
  }
}

TEST(DescribeOperationsTest, MixedListInReportOrder) {
  const SymbolId method = id("src/lib.rs", "Foo::bar", K::Method);
  // The repeated edit is there to be merged, and the last move stays in its own file.
  const std::vector<O> ops = {
      edit(file_symbol_id("notes.txt")),
      O{O::FileMove{"a.rs", "b.rs"}},
      edit(method),
      edit(method),
      decide("D-1a2b"),
      move(id("src/lib.rs", "Foo::keep", K::Method), "src/lib.rs"),
  };
  // Names sort by bytes, with upper case before lower, which puts D-1a2b ahead of a.rs. The two
  // equal edits have become one line, and the move within src/lib.rs shows no arrow.
  const std::vector<ReportLine> expected = {
      {"D-1a2b", "decide", "decision", {}},
      {"a.rs", "move", "file", "→ b.rs"},
      {"notes.txt", "edit", "file", {}},
      {"src/lib.rs::Foo::bar", "edit", "method", {}},
      {"src/lib.rs::Foo::keep", "move", "method", {}},
  };
  // Empty states are enough here, because the states are consulted for SymbolAdd alone and the
  // list has none.
  EXPECT_EQ(describe_operations(ops, state({}), state({})), expected);
  EXPECT_TRUE(describe_operations({}, state({}), state({})).empty());
}

TEST(DescribeOperationsTest, AddedSymbolsLeaveOutRenamedAndMovedOnes) {
  const WorkstreamState before = state({
      file("m.py", {symbol("m.py", "old", K::Function), symbol("m.py", "mv", K::Function),
                    symbol("m.py", "kept", K::Function)}),
  });
  const WorkstreamState after = state({
      file("m.py", {symbol("m.py", "kept", K::Function), trivia("\n"),
                    symbol("m.py", "new", K::Function), symbol("m.py", "helper", K::Function),
                    symbol("m.py", "<stmt:0123abcd>", K::Statement)}),
      file("n.py", {symbol("n.py", "mv", K::Function)}),
  });
  // The adds say nothing about which symbols they brought; the two states have to show that.
  const std::vector<O> ops = {
      rename(id("m.py", "old", K::Function), "new"),
      move(id("m.py", "mv", K::Function), "n.py"),
      add("n.py"),
      add("m.py"),
      add("gone.py"),
  };
  // In m.py, kept existed before, the trivia is skipped and new belongs to the rename, so helper
  // and the statement remain. The one symbol of n.py came by the move, so the file gets the plain
  // code line. gone.py is in neither state and gets the same line.
  const std::vector<ReportLine> expected = {
      {"gone.py", "add", "code", {}},
      {"m.py::<stmt:0123abcd>", "add", "statement", {}},
      {"m.py::helper", "add", "function", {}},
      {"m.py::mv", "move", "function", "→ n.py"},
      {"m.py::old", "rename", "function", "→ new"},
      {"n.py", "add", "code", {}},
  };
  EXPECT_EQ(describe_operations(ops, before, after), expected);
}

TEST(DecisionAnchorsTest, FunctionsFirstThenClassesUpToEight) {
  // The classes stand first in the file, so the functions can lead the result through ranking
  // alone.
  std::vector<Segment> segments;
  for (int i = 0; i < 3; ++i) segments.push_back(symbol("c.ts", "C" + std::to_string(i), K::Class));
  for (int i = 0; i < 7; ++i) {
    segments.push_back(symbol("c.ts", "f" + std::to_string(i), K::Function));
  }
  const WorkstreamState after = state({file("c.ts", segments)});
  std::vector<std::string> labels;
  for (const Anchor& a : decision_anchors_for_operations({{create("c.ts")}}, state({}), after)) {
    labels.push_back(a.label());
  }
  // Ten candidates for eight places: the seven functions take the first seven, C0 gets the last,
  // and C1 and C2 are cut.
  EXPECT_EQ(labels, (std::vector<std::string>{"c.ts::f0", "c.ts::f1", "c.ts::f2", "c.ts::f3",
                                              "c.ts::f4", "c.ts::f5", "c.ts::f6", "c.ts::C0"}));

  // All twenty have the same rank, so the cut keeps the first eight in file order.
  std::vector<Segment> many;
  for (int i = 0; i < 20; ++i) many.push_back(symbol("m.ts", "g" + std::to_string(i), K::Function));
  auto twenty =
      decision_anchors_for_operations({{create("m.ts")}}, state({}), state({file("m.ts", many)}));
  ASSERT_EQ(twenty.size(), 8u);
  EXPECT_EQ(twenty.front().symbol, "g0");
  EXPECT_EQ(twenty.back().symbol, "g7");
}

TEST(DecisionAnchorsTest, WhichLinesGiveAnchors) {
  const std::string decision_file = ".norle/decisions/D-1a2b.toml";
  // blob.bin also holds a function, which would rank ahead of the file symbol if a binary file
  // offered more than one anchor. use_x is there for the import filter, and the .norle files for
  // the path filter.
  const WorkstreamState after = state({
      file("b.rs", {symbol("b.rs", "moved_file_fn", K::Function)}),
      file("s.rs", {symbol("s.rs", "renamed", K::Function), symbol("s.rs", "edited", K::Function),
                    symbol("s.rs", "went", K::Method), symbol("s.rs", "use_x", K::Import)}),
      file(".norle/config.json", {symbol(".norle/config.json", "mode", K::Property)}),
      file(decision_file, {symbol(decision_file, "<file>", K::File)}, FileStatus::Opaque),
      file("blob.bin",
           {symbol("blob.bin", "<file>", K::File), symbol("blob.bin", "x", K::Function)},
           FileStatus::Binary),
  });
  // edited is reached by two edits and by the rename of olde, and has to appear once. Its removal
  // and the thread note offer nothing themselves but do not take it away either. The edit of a
  // symbol that the after state does not hold is dropped silently.
  const std::vector<O> ops = {
      O{O::FileMove{"a.rs", "b.rs"}},
      rename(id("s.rs", "before", K::Function), "renamed"),
      edit(id("s.rs", "edited", K::Function)),
      edit(id("s.rs", "edited", K::Function)),
      move(id("t.rs", "went", K::Method), "s.rs"),
      edit(id("s.rs", "use_x", K::Import)),
      O{O::SymbolRemove{id("s.rs", "edited", K::Function), Hash{}, {}}},
      edit(id(".norle/config.json", "mode", K::Property)),
      create(decision_file),
      create("blob.bin"),
      edit(id("s.rs", "missing", K::Function)),
      O{O::ThreadAdd{"s.rs", "edited", "e", "d"}},
      rename(id("s.rs", "olde", K::Function), "edited"),
  };
  // Anchors of equal rank follow the sorted report lines, which carry the old names: s.rs::before
  // sorts ahead of s.rs::edited, so renamed comes before edited. The moved symbol comes last of
  // the functions, as its line starts with t.rs.
  std::vector<std::string> labels;
  for (const Anchor& a : decision_anchors_for_operations(ops, state({}), after)) {
    labels.push_back(a.label());
  }
  // The binary file offers only its first anchor, of the last rank; the
  // renamed symbol is found by its new name, the moved one in its new file.
  EXPECT_EQ(labels, (std::vector<std::string>{"b.rs::moved_file_fn", "s.rs::renamed",
                                              "s.rs::edited", "s.rs::went", "blob.bin::<file>"}));
}

TEST(DecisionAnchorsTest, OfferedLabelsAreRemembered) {
  std::set<std::string> offered;
  std::vector<Anchor> out;
  const Anchor f{"a.rs", "f", K::Function, "h", {}, {}};
  push_new_reportable_symbol(offered, f, out);
  push_new_reportable_symbol(offered, f, out);
  push_new_reportable_symbol(offered, Anchor{"a.rs", "s", K::Statement, "h", {}, {}}, out);
  push_new_reportable_symbol(offered, Anchor{".norle/x", "g", K::Function, "h", {}, {}}, out);
  EXPECT_EQ(out, std::vector<Anchor>{f});
  // The statement and the .norle symbol were refused before their labels were stored, so the set
  // holds just the accepted one.
  EXPECT_EQ(offered, std::set<std::string>{"a.rs::f"});
}

}  // namespace
}  // namespace norle::protocol::testing
