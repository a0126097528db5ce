/*
 * Checks the key diff and both draft walks on small hand-built segment trees. The trees stand for
 * one side of the comparison, and the maps give the symbol texts of the base, the disk and the
 * other drafts. Expected lists are in order: sorted for the diff, tree order for the walks.
 */
#include "other_drafts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace norle::workspace {
namespace {

using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The kind is Function even for "C.m"; the walks look symbols up by qualified path alone.
Segment leaf(std::string name, std::string text) {
  return Segment::new_leaf(SegmentKind::Symbol,
                           SymbolId{"a.py", std::move(name), SymbolKind::Function}, std::move(text),
                           std::nullopt);
}
// Without an id, both walks pass this segment over.
Segment trivia(std::string text) {
  return Segment::new_leaf(SegmentKind::Trivia, std::nullopt, std::move(text), std::nullopt);
}
// class C with the method C.m; its full text is "class C:\n" + m + "\n".
Segment class_c(std::string method) {
  return Segment::new_container(SegmentKind::Symbol, SymbolId{"a.py", "C", SymbolKind::Class},
                                "class C:\n", {leaf("C.m", std::move(method))}, "\n", std::nullopt);
}

TEST(ChangedKeysTest, KeysInOneMapOnlyOrWithOtherBytes) {
  const engine::Contents a = {{"same", "1"}, {"edited", "1"}, {"gone", "1"}};
  const engine::Contents b = {{"same", "1"}, {"edited", "2"}, {"new", "1"}};
  // "same" has equal bytes in both maps and is left out; the set gives the sorted order.
  EXPECT_THAT(changed_keys(a, b), ElementsAre("edited", "gone", "new"));
  EXPECT_THAT(changed_keys(a, a), IsEmpty());
  EXPECT_THAT(changed_keys({}, b), ElementsAre("edited", "new", "same"));
}

TEST(OtherDraftsTest, EditsMatchingAnotherDraftAreFoundOutermostFirst) {
  // Here f was edited, g was not, C has an edited method, and h has a text no other draft has.
  const std::vector<Segment> disk = {trivia("# x\n"), leaf("f", "def f(): 2\n"),
                                     leaf("g", "def g(): 1\n"), class_c("  def m(): 9\n"),
                                     leaf("h", "def h(): 5\n")};
  const SymbolTexts base = {{"f", "def f(): 1\n"},
                            {"g", "def g(): 1\n"},
                            {"C", "class C:\n  def m(): 1\n\n"},
                            {"h", "def h(): 1\n"}};
  const std::vector<SymbolTexts> others = {
      {{"f", "def f(): 2\n"}, {"h", "def h(): 4\n"}},
      {{"C.m", "  def m(): 9\n"}, {"h", "def h(): 6\n"}},
  };
  std::vector<std::string> out = {"kept"};
  edits_matching_other_drafts(disk, base, others, out);
  // C as a whole matches no draft, so the walk goes down to C.m, which the second one has. h is 5
  // here but 4 and 6 in the others. "kept" shows that results are appended.
  EXPECT_THAT(out, ElementsAre("kept", "f", "C.m"));

  // A container that matches as a whole is taken without its children.
  out.clear();
  edits_matching_other_drafts(disk, base, {{{"C", "class C:\n  def m(): 9\n\n"}}}, out);
  EXPECT_THAT(out, ElementsAre("C"));
}

TEST(OtherDraftsTest, RemovalsCountWhenAnotherDraftLacksTheSymbolToo) {
  const std::vector<Segment> own = {leaf("f", "def f(): 1\n"), leaf("g", "def g(): 1\n"),
                                    class_c("  def m(): 1\n"), trivia("\n")};
  // The disk lacks f and C.m, while C itself is still there without its method.
  const SymbolTexts on_disk = {{"g", "def g(): 1\n"}, {"C", "class C:\n\n"}};
  std::vector<std::string> out;
  // With no other drafts, no removal can be shared.
  removals_matching_other_drafts(own, on_disk, {}, out);
  EXPECT_THAT(out, IsEmpty());

  // The second draft lacks f, and one is enough. Both have C.m, whatever its text, so that removal
  // is not shared.
  removals_matching_other_drafts(own, on_disk, {{{"f", "x"}, {"C.m", "x"}}, {{"C.m", "y"}}}, out);
  EXPECT_THAT(out, ElementsAre("f"));
  out.clear();
  // This draft has f but not C.m, so the answer turns round.
  removals_matching_other_drafts(own, on_disk, {{{"f", "x"}}}, out);
  EXPECT_THAT(out, ElementsAre("C.m"));
}

}  // namespace
}  // namespace norle::workspace
