/*
 * Checks how segments of a file get their qualified paths, within one version and from one version
 * to the next. The tests build small segment lists by hand, run assign_symbol_ids on them through
 * assigned(), and compare the flattened paths with expected ones. A state named this way is then
 * passed as the previous version of a second run, so the order matters: the earlier state has to
 * be named before it can hand on its paths. Two further tests cover the stripping of hash
 * decorations and the flat, pre-order listing of a segment tree.
 */
#include "norle/analysis/symbol_ids.h"

#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;

// The name goes in undecorated, so two calls with one name give a collision that assign_symbol_ids
// has to resolve.
Segment symbol(std::string name, std::string text, SymbolKind kind = SymbolKind::Function) {
  return Segment::new_leaf(SegmentKind::Symbol, SymbolId{"f.rs", std::move(name), kind},
                           std::move(text), std::nullopt);
}

// The prefix is joined to "<stmt>" as it is, so it has to bring its own separator: "A." gives
// "A.<stmt>", and an empty prefix gives "<stmt>".
Segment statement(std::string parent_prefix, std::string text) {
  return Segment::new_leaf(SegmentKind::Statement,
                           SymbolId{"f.rs", parent_prefix + "<stmt>", SymbolKind::Statement},
                           std::move(text), std::nullopt);
}

Segment trivia(std::string name, std::string text) {
  return Segment::new_leaf(SegmentKind::Trivia,
                           SymbolId{"f.rs", std::move(name), SymbolKind::Trivia}, std::move(text),
                           std::nullopt);
}

// Leaves the ids as they were given. Tests use it directly when a previous state needs decorated
// paths chosen by hand.
FileState file(std::vector<Segment> segments) {
  FileState state;
  state.path = "f.rs";
  state.segments = std::move(segments);
  return state;
}

// The first 8 hex digits of a leaf's body hash.
std::string h8(std::string_view text) {
  return protocol::hash_normalized_text(text).to_hex().substr(0, 8);
}

// Every qualified path, pre-order.
std::vector<std::string> paths(const FileState& state) {
  std::vector<std::string> out;
  for (const Segment* s : state.flatten_segments()) {
    // Segments without an id are left out, so a position in the result need not be a position in
    // the tree.
    if (s->id) out.push_back(s->id->qualified_path);
  }
  return out;
}

// With no previous state there are no paths to carry over, and every name is made fresh.
FileState assigned(std::vector<Segment> segments, const FileState* previous = nullptr) {
  FileState state = file(std::move(segments));
  assign_symbol_ids(state, previous);
  return state;
}

TEST(BaseSymbolId, StripsOnlyHashDecorations) {
  struct Case {
    std::string_view in;
    std::string_view base;
  };
  // A decoration is "#" or "<stmt:" with exactly eight lower-case hex digits, and optionally a dot
  // with a number. Anything that deviates is part of the name and stays: "x#y#0123abcd" loses its
  // last part only.
  const Case cases[] = {
      {"foo", "foo"},
      {"foo#0123abcd", "foo"},
      {"foo#0123abcd.12", "foo"},
      {"x#y#0123abcd", "x#y"},
      {"a::<stmt:0123abcd.3>", "a::<stmt>"},
      {"p<stmt:0123abcd>", "p<stmt>"},
      {"<stmt:0123abcd>", "<stmt>"},
      {"foo#0123ABCD", "foo#0123ABCD"},    // upper-case digits
      {"foo#12345", "foo#12345"},          // too short
      {"foo#0123abcd.", "foo#0123abcd."},  // a dot that ends the text
      {"foo#0123abcd.x", "foo#0123abcd.x"},
      {"foo#0123abcde", "foo#0123abcde"},  // nine digits
      {"p<stmt:0123abc>", "p<stmt:0123abc>"},
      {"p<stmt:zzzzzzzz>", "p<stmt:zzzzzzzz>"},
      {"a.b<stmt:0123abcd>x", "a.b<stmt:0123abcd>x"},
      // Only the last "<stmt:" counts; a "#" form is then still looked at.
      {"a<stmt:0123abcd>#0123abcd", "a<stmt:0123abcd>"},
      {"#0123abcd", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(base_symbol_id(c.in), c.base) << c.in;
}

TEST(AssignSymbolIds, FreshNamesWithoutPrevious) {
  FileState state = assigned({
      symbol("foo", "fn foo() { 1 }"),
      symbol("foo", "fn foo() { 2 }"),
      symbol("foo", "fn foo() { 2 }"),
      symbol("foo", "fn foo() { 2 }"),
      statement("p", "x = 1;"),
      statement("p", "x = 1;"),
      statement("p", "x = 1;"),
      statement("p", "y = 2;"),
      trivia("<trailing>", "\n"),
  });
  std::string two = h8("fn foo() { 2 }");
  std::string x = h8("x = 1;");
  // The first foo takes the plain path. The second finds it taken and adds its body hash; the
  // third and fourth have that same hash, so they count on from 2. Statements carry the hash from
  // the first one on, while trivia keeps its plain name.
  EXPECT_EQ(paths(state), (std::vector<std::string>{"foo", "foo#" + two, "foo#" + two + ".2",
                                                    "foo#" + two + ".3", "p<stmt:" + x + ">",
                                                    "p<stmt:" + x + ".2>", "p<stmt:" + x + ".3>",
                                                    "p<stmt:" + h8("y = 2;") + ">", "<trailing>"}));
}

TEST(AssignSymbolIds, UnchangedFileKeepsEveryPath) {
  // Makes a new list on each call, since assigned() takes the segments over and renames them.
  auto segments = [] {
    // Two equal methods inside the class make sure that duplicates below the top level are carried
    // over too.
    std::vector<Segment> children{symbol("A.m", "fn m() {}", SymbolKind::Method),
                                  symbol("A.m", "fn m() {}", SymbolKind::Method),
                                  statement("A.", "let a = 1;")};
    return std::vector<Segment>{
        trivia("<leading>", "// head\n"),
        Segment::new_container(SegmentKind::Symbol, SymbolId{"f.rs", "A", SymbolKind::Class},
                               "class A {\n", std::move(children), "}\n", std::nullopt),
        symbol("foo", "fn foo() {}"),
        symbol("foo", "fn foo() {}"),
        statement("", "run();"),
    };
  };
  FileState first = assigned(segments());
  FileState second = assigned(segments(), &first);
  EXPECT_EQ(paths(second), paths(first));
  // Compares the whole states, so a change to anything besides the paths would show as well.
  EXPECT_EQ(second, first);
}

TEST(AssignSymbolIds, ContinuesChangedAndMovedSymbols) {
  FileState before = assigned({symbol("foo", "fn foo() { a }"), symbol("foo", "fn foo() { b }"),
                               symbol("bar", "fn bar() { old }")});
  // The expectation below relies on the second foo being the decorated one.
  ASSERT_EQ(paths(before)[1], "foo#" + h8("fn foo() { b }"));

  // Swapped places, texts unchanged: each keeps its own path (pass 1); bar
  // changed its body and keeps its path (pass 2).
  FileState after = assigned({symbol("bar", "fn bar() { new }"), symbol("foo", "fn foo() { b }"),
                              symbol("foo", "fn foo() { a }")},
                             &before);
  // By order alone the first foo of the new file would get the plain path. The equal text decides
  // instead, so the plain path moves to the end with its body.
  EXPECT_EQ(paths(after), (std::vector<std::string>{"bar", "foo#" + h8("fn foo() { b }"), "foo"}));
}

TEST(AssignSymbolIds, DecoratedPreviousNamesAreContinued) {
  SymbolId id{"f.rs", "foo#0123abcd.2", SymbolKind::Function};
  // Goes through file() so that the previous path keeps these hand-picked digits, which were not
  // worked out from the body.
  FileState before =
      file({Segment::new_leaf(SegmentKind::Symbol, id, "fn foo() {}", std::nullopt)});
  EXPECT_EQ(paths(assigned({symbol("foo", "fn foo() {}")}, &before)),
            std::vector<std::string>{"foo#0123abcd.2"});
  // A carried path is not recomputed: the body is different now, yet hash and counter stay as they
  // were.
  EXPECT_EQ(paths(assigned({symbol("foo", "fn foo() { changed }")}, &before)),
            std::vector<std::string>{"foo#0123abcd.2"});
}

TEST(AssignSymbolIds, StatementsMatchByWords) {
  // Repeated words count each time. The first statement has four words: total, total, price and
  // count.
  FileState before = assigned({statement("p", "total = total + price * count;"),
                               statement("p", "log(\"done\");"), statement("p", ";")});
  std::vector<std::string> old = paths(before);

  FileState after = assigned(
      {
          // 3 of 4 words shared: 2*3/(4+4) = 0.75.
          statement("p", "total = total + price * amount;"),
          // Rewritten: no word in common with what is left.
          statement("p", "send(report);"),
          // No words on either side: 1.0.
          statement("p", ";;"),
      },
      &before);
  // The first path still holds the hash of the old text, since it was carried. Only the rewritten
  // statement is named after its new text.
  EXPECT_EQ(paths(after),
            (std::vector<std::string>{old[0], "p<stmt:" + h8("send(report);") + ">", old[2]}));
}

TEST(AssignSymbolIds, StatementTiesGoToTheEarlierCandidate) {
  // Each old statement shares a, b and c with each new one below, so all four pairs score
  // 2*3/(4+4) = 0.75.
  FileState before = assigned({statement("p", "a b c x"), statement("p", "a b c y")});
  std::vector<std::string> old = paths(before);
  // Equal scores against both; the earlier old statement wins, the later
  // one is then the best left for the second new statement.
  FileState after = assigned({statement("p", "a b c z"), statement("p", "a b c w")}, &before);
  EXPECT_EQ(paths(after), old);
}

TEST(AssignSymbolIds, StatementsBelowHalfSimilarityGetFreshNames) {
  FileState before = assigned({statement("p", "a b c d")});
  // 1 common word of 4 + 4: 0.25.
  FileState after = assigned({statement("p", "a x y z")}, &before);
  // The hash is that of the new text, which shows that the old path was dropped and not carried.
  EXPECT_EQ(paths(after), std::vector<std::string>{"p<stmt:" + h8("a x y z") + ">"});
}

TEST(AssignSymbolIds, FreshNamesAvoidCarriedPaths) {
  // The function foo is carried; a new method of the same plain name is
  // another symbol and must not take the path.
  FileState before = assigned({symbol("foo", "fn foo() {}")});
  FileState after = assigned(
      {symbol("foo", "fn foo() {}"), symbol("foo", "fn foo(&self) {}", SymbolKind::Method)},
      &before);
  // The kind takes part in the match. The method cannot continue the function, finds "foo" taken
  // and gets a hash.
  EXPECT_EQ(paths(after), (std::vector<std::string>{"foo", "foo#" + h8("fn foo(&self) {}")}));

  // A carried decorated path is skipped by the numbering of fresh ones.
  std::string h = h8("fn g() {}");
  FileState numbered = file({Segment::new_leaf(
      SegmentKind::Symbol, SymbolId{"f.rs", "g#" + h + ".2", SymbolKind::Function},
      "fn g() { old }", std::nullopt)});
  FileState renumbered = assigned({symbol("g", "fn g() { old }"), symbol("g", "fn g() {}"),
                                   symbol("g", "fn g() {}"), symbol("g", "fn g() {}")},
                                  &numbered);
  // The first g has the old text and carries ".2". The next takes the free plain name, the third
  // the bare hash. The fourth would be number 2, which is taken, so it becomes 3.
  EXPECT_EQ(paths(renumbered),
            (std::vector<std::string>{"g#" + h + ".2", "g", "g#" + h, "g#" + h + ".3"}));
}

TEST(AssignSymbolIds, WordsOfAnyScript) {
  struct Case {
    std::string_view before, after;
    bool kept;
  };
  // Splitting at every non-ASCII character would leave "gr" and "e" in both words of the first
  // pair and wrongly keep the path. The last pair scores exactly 0.5, so the limit itself still
  // counts as a match.
  const Case cases[] = {
      {"größe", "grüße", false},       // one word each, not the same
      {"x\u0663", "x\u0664", false},   // Arabic-Indic digits belong to words
      {"a\u2014b", "a\u2014c", true},  // an em dash separates: 2*1/(2+2)
  };
  for (const Case& c : cases) {
    FileState before = assigned({statement("", std::string(c.before))});
    FileState after = assigned({statement("", std::string(c.after))}, &before);
    // The texts differ, so a fresh name would have another hash; equal paths therefore mean that
    // the old one was carried.
    EXPECT_EQ(paths(after) == paths(before), c.kept) << c.after;
  }
}

TEST(FlattenSegments, EntriesInPreOrder) {
  std::vector<Segment> children{symbol("A.m", "m()", SymbolKind::Method)};
  std::vector<Segment> segments{
      trivia("<leading>", "\n"),
      Segment::new_leaf(SegmentKind::Statement, std::nullopt, "anon", std::nullopt),
      Segment::new_container(SegmentKind::Symbol, SymbolId{"f.rs", "A#0123abcd", SymbolKind::Class},
                             "\n\nA {", std::move(children), "}  \n", std::nullopt),
  };
  std::vector<FlatEntry> entries = flatten_segments(segments, /*base_names=*/true);
  ASSERT_EQ(entries.size(), 2u);
  // The trivia and the statement without an id give no entry but still count in the index, so the
  // class is at 2 and its method at 2, 0.
  EXPECT_EQ(entries[0].index_path, (IndexPath{2}));
  EXPECT_EQ(entries[0].name, "A");
  // The entry's text is the rendered container, children included, without the white space around
  // it: the leading line feeds and the blanks after the brace are gone.
  EXPECT_EQ(entries[0].text, "A {m()}");
  EXPECT_EQ(entries[0].hash8, segments[2].body_hash.to_hex().substr(0, 8));
  EXPECT_EQ(entries[1].index_path, (IndexPath{2, 0}));
  EXPECT_EQ(entries[1].kind, SymbolKind::Method);
  // Compares addresses: the index path leads to the segment in the tree itself, not to a copy.
  EXPECT_EQ(&segment_at_index_path(segments, entries[1].index_path), &segments[2].children[0]);
  EXPECT_EQ(flatten_segments(segments, false)[0].name, "A#0123abcd");
}

}  // namespace
}  // namespace norle::analysis
