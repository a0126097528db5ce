/*
 * Checks where the segments of Python assignments, decorated methods and classes begin and end,
 * and what their signatures cover. Texts keep the blank lines before a definition, while
 * signatures drop them and fold white space.
 */
#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "rules_test_sources.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SymbolKind;

TEST(PythonRules, AssignmentSignaturesEndAtTheValue) {
  FileState state = segment_or_failure("pkg/mod.py", kPythonSource, Language::Python);
  const Segment* top = state.find_by_qualified_path("X");
  const Segment* field = state.find_by_qualified_path("Cls.X");
  ASSERT_TRUE(top && field);
  // The same statement form is a field here only because it stands in a class.
  EXPECT_EQ(field->id->kind, SymbolKind::Field);
  EXPECT_EQ(top->sig_hash, protocol::hash_bytes("X ="));
  // Equal to the hash of the top-level X, because the signature does not include the enclosing
  // class.
  EXPECT_EQ(field->sig_hash, protocol::hash_bytes("X ="));
}

TEST(PythonRules, ADecoratedMethodStartsAtItsDecorator) {
  FileState state = segment_or_failure("pkg/mod.py", kPythonSource, Language::Python);
  const Segment* m = state.find_by_qualified_path("Cls.m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, "\n    @dec\n    @dec2(1)\n    def m(self):\n        return 1\n");
  EXPECT_EQ(m->sig_hash, protocol::hash_bytes("@dec @dec2(1) def m(self):"));

  const Segment* cls = state.find_by_qualified_path("Cls");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->text, "\n\nclass Cls(Base):\n");
  EXPECT_EQ(cls->sig_hash, protocol::hash_bytes("class Cls(Base):"));
  // The body ends by indentation, so nothing is left to put in a footer.
  EXPECT_EQ(cls->footer, "");
}

TEST(PythonRules, AClassHeadEndsAtTheColonWhenTheBodyFollowsOnItsLine) {
  std::string text = "class A: x = 1\n";
  FileState state = segment_or_failure("a.py", text, Language::Python);
  EXPECT_EQ(outline(state), "class A\n  field A.x\n");
  ASSERT_EQ(state.segments.size(), 1u);
  EXPECT_EQ(state.segments[0].text, "class A:");
  // The space after the colon goes to the member, so head and child joined give the source again.
  EXPECT_EQ(state.segments[0].children.at(0).text, " x = 1\n");
}

}  // namespace
}  // namespace norle::analysis
