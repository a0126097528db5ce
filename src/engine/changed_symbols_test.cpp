/*
 * Checks which symbols changed_symbols_between reports for two states, and which removals it marks
 * as replaced in place. The fixture builds a state from file contents, derives a second one from
 * it, and turns the changes into short strings, so a test can match content and order at once.
 * Both states stay in the fixture, which lets a test query the same pair again with other paths or
 * look up the versions behind a change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/engine/symbol_versions.h"
#include "norle/engine/tree.h"
#include "states_test_support.h"

namespace norle::engine {
namespace {

using protocol::WorkstreamState;
using ::testing::ElementsAre;

// "<label> <before>-><after>[ replaced]", a side as "-" when absent and "v"
// when present.
std::vector<std::string> lines(const std::vector<SymbolChange>& changes) {
  std::vector<std::string> out;
  for (const SymbolChange& c : changes) {
    // An addition reads "a.rs::fresh -->v": the "-" of the absent side, then the arrow, then "v".
    out.push_back(c.symbol.label() + " " + (c.before ? "v" : "-") + "->" + (c.after ? "v" : "-") +
                  (c.replaced_in_place ? " replaced" : ""));
  }
  return out;
}

class ChangedSymbolsTest : public testing::StatesTest {
 protected:
  std::vector<std::string> changed(const Contents& before, const Contents& after,
                                   const FileKeys& paths) {
    from_ = state(before);
    // Derived from from_, so from_ has to be assigned first.
    to_ = next(from_, after);
    return lines(changed_symbols_between(from_, to_, paths));
  }
  // Each call of changed() overwrites both states; later queries in a test see the pair of the
  // latest call.
  WorkstreamState from_;
  WorkstreamState to_;
};

const std::string kThree = "fn a() {}\n\nfn old() { 1 }\n\nfn c() {}\n";

// One added symbol can mark several removals. In the last case fresh has no previous sibling and c
// as its next, so a matches by its missing previous sibling and old by its next sibling c.
TEST_F(ChangedSymbolsTest, RenameInPlaceMarksTheRemovalReplaced) {
  EXPECT_THAT(changed({{"a.rs", kThree}},
                      {{"a.rs", "fn a() {}\n\nfn fresh() { 2 }\n\nfn c() {}\n"}}, {"a.rs"}),
              ElementsAre("a.rs::fresh -->v", "a.rs::old v->- replaced"));
  // The last symbol: the previous sibling is the same, there is no next.
  EXPECT_THAT(changed({{"a.rs", "fn a() {}\n\nfn old() { 1 }\n"}},
                      {{"a.rs", "fn a() {}\n\nfn fresh() { 2 }\n"}}, {"a.rs"}),
              ElementsAre("a.rs::fresh -->v", "a.rs::old v->- replaced"));
  // The first symbol: no previous on either side.
  EXPECT_THAT(changed({{"a.rs", "fn old() { 1 }\n\nfn c() {}\n"}},
                      {{"a.rs", "fn fresh() { 2 }\n\nfn c() {}\n"}}, {"a.rs"}),
              ElementsAre("a.rs::fresh -->v", "a.rs::old v->- replaced"));
  // Only the next sibling is the same for old; a shares fresh's place as
  // the first symbol.
  EXPECT_THAT(changed({{"a.rs", kThree}}, {{"a.rs", "fn fresh() { 2 }\n\nfn c() {}\n"}}, {"a.rs"}),
              ElementsAre("a.rs::a v->- replaced", "a.rs::fresh -->v", "a.rs::old v->- replaced"));
}

// In the second case z stands after c with nothing following, while old stood between a and c, so
// neither neighbour matches.
TEST_F(ChangedSymbolsTest, RemovalIsPlainWhenNothingTookItsPlace) {
  EXPECT_THAT(changed({{"a.rs", kThree}}, {{"a.rs", "fn a() {}\n\nfn c() {}\n"}}, {"a.rs"}),
              ElementsAre("a.rs::old v->-"));
  // Added elsewhere in the file: other neighbours.
  EXPECT_THAT(
      changed({{"a.rs", kThree}}, {{"a.rs", "fn a() {}\n\nfn c() {}\n\nfn z() {}\n"}}, {"a.rs"}),
      ElementsAre("a.rs::old v->-", "a.rs::z -->v"));
  // First in its list on both sides, but in another parent.
  EXPECT_THAT(
      changed({{"a.py", "def f():\n    pass\n\nclass K:\n    def m(self):\n        pass\n"}},
              {{"a.py",
                "class K:\n    def g(self):\n        pass\n\n"
                "    def m(self):\n        pass\n"}},
              {"a.py"}),
      ElementsAre("a.py::K v->v", "a.py::K.g -->v", "a.py::f v->-"));
}

TEST_F(ChangedSymbolsTest, ChangedContainerAndChildBothShow) {
  const std::string before =
      "class C:\n    def m(self):\n        return 1\n\n"
      "    def n(self):\n        return 2\n";
  const std::string after =
      "class C:\n    def m(self):\n        return 9\n\n"
      "    def n(self):\n        return 2\n";
  // C is listed because its whole version covers the changed child; the untouched C.n is not.
  EXPECT_THAT(changed({{"a.py", before}}, {{"a.py", after}}, {"a.py"}),
              ElementsAre("a.py::C v->v", "a.py::C.m v->v"));
  // Moved within the file, unchanged: nothing.
  EXPECT_THAT(
      changed({{"a.rs", "fn a() {}\nfn b() {}\n"}}, {{"a.rs", "fn b() {}\nfn a() {}\n"}}, {"a.rs"}),
      ElementsAre());
}

TEST_F(ChangedSymbolsTest, PathsOnlyTheLaterStateHoldsCount) {
  const Contents before = {{"gone.rs", "fn g() {}\n"}, {"same.rs", "fn s() {}\n"}};
  const Contents after = {
      {"new.rs", "use x;\nfn n() {}\n// end\n"}, {"same.rs", "fn s() {}\n"}, {"notes.txt", "hi\n"}};
  // A path absent from the later state is skipped, so gone.rs yields no removal of g. With no
  // earlier file, each symbol of new.rs counts as added.
  EXPECT_THAT(changed(before, after, {"gone.rs", "missing.rs", "new.rs", "notes.txt", "same.rs"}),
              ElementsAre("new.rs::<import:x> -->v", "new.rs::n -->v", "notes.txt::<file> -->v"));
  // Only the given paths are looked at.
  EXPECT_THAT(lines(changed_symbols_between(from_, to_, {"same.rs"})), ElementsAre());
  EXPECT_THAT(lines(changed_symbols_between(from_, to_, {})), ElementsAre());
}

TEST_F(ChangedSymbolsTest, VersionsAreThoseOfEachState) {
  // Called only to fill from_ and to_; with no paths its result is empty and is dropped.
  changed({{"a.rs", kThree}}, {{"a.rs", "fn a() { 0 }\n\nfn old() { 1 }\n\nfn c() {}\n"}}, {});
  const std::vector<SymbolChange> changes = changed_symbols_between(from_, to_, {"a.rs"});
  // Stops the test here on a wrong count, since changes[0] is read next.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].symbol, testing::fn_id("a.rs", "a"));
  EXPECT_EQ(changes[0].before, symbol_version_in_state(from_, changes[0].symbol));
  EXPECT_EQ(changes[0].after, symbol_version_in_state(to_, changes[0].symbol));
  // Whole-file fallbacks compare by the file hash.
  changed({{"n.txt", "one\n"}}, {{"n.txt", "two\n"}}, {});
  const std::vector<SymbolChange> text = changed_symbols_between(from_, to_, {"n.txt"});
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].before->whole, from_.files.at("n.txt")->hash());
  EXPECT_EQ(text[0].after->whole, to_.files.at("n.txt")->hash());
}

}  // namespace
}  // namespace norle::engine
