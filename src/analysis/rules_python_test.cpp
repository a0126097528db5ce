#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;
using protocol::SymbolKind;

constexpr std::string_view kModule = R"("""Module doc."""
from __future__ import annotations
import os.path as p, sys
from . import x
from .a.b import c

X = 1
a.b = 2
type T = int


class Cls(Base):
    """Doc."""
    X = 1

    @dec
    @dec2(1)
    def m(self):
        return 1

    class Inner:
        pass


@decorator
def top():
    pass


class OnlyPass:
    pass
)";

TEST(PythonRules, NamesDefinitionsImportsAndAssignments) {
  FileState state = segment_or_failure("pkg/mod.py", kModule, Language::Python);
  EXPECT_EQ(outline(state),
            "statement <stmt>\n"
            "import <import:__future__>\n"
            "import <import:os.path>\n"
            "import <import:.>\n"
            "import <import:.a.b>\n"
            "variable X\n"
            "variable a.b\n"
            "type_alias T\n"
            "class Cls\n"
            "  statement Cls.<stmt>\n"
            "  field Cls.X\n"
            "  method Cls.m\n"
            "  class Cls.Inner\n"
            "    statement Cls.Inner.<stmt>\n"
            "function top\n"
            "class OnlyPass\n"
            "  statement OnlyPass.<stmt>\n");
  EXPECT_EQ(state.status, FileStatus::Parsed);
  EXPECT_EQ(state.render(), kModule);
}

TEST(PythonRules, AssignmentSignaturesEndAtTheValue) {
  FileState state = segment_or_failure("pkg/mod.py", kModule, Language::Python);
  const Segment* top = state.find_by_qualified_path("X");
  const Segment* field = state.find_by_qualified_path("Cls.X");
  ASSERT_TRUE(top && field);
  EXPECT_EQ(field->id->kind, SymbolKind::Field);
  EXPECT_EQ(top->sig_hash, protocol::hash_bytes("X ="));
  EXPECT_EQ(field->sig_hash, protocol::hash_bytes("X ="));
}

TEST(PythonRules, ADecoratedMethodStartsAtItsDecorator) {
  FileState state = segment_or_failure("pkg/mod.py", kModule, Language::Python);
  const Segment* m = state.find_by_qualified_path("Cls.m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, "\n    @dec\n    @dec2(1)\n    def m(self):\n        return 1\n");
  EXPECT_EQ(m->sig_hash, protocol::hash_bytes("@dec @dec2(1) def m(self):"));

  const Segment* cls = state.find_by_qualified_path("Cls");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->text, "\n\nclass Cls(Base):\n");
  EXPECT_EQ(cls->sig_hash, protocol::hash_bytes("class Cls(Base):"));
  EXPECT_EQ(cls->footer, "");
}

TEST(PythonRules, AClassHeadEndsAtTheColonWhenTheBodyFollowsOnItsLine) {
  std::string text = "class A: x = 1\n";
  FileState state = segment_or_failure("a.py", text, Language::Python);
  EXPECT_EQ(outline(state), "class A\n  field A.x\n");
  ASSERT_EQ(state.segments.size(), 1u);
  EXPECT_EQ(state.segments[0].text, "class A:");
  EXPECT_EQ(state.segments[0].children.at(0).text, " x = 1\n");
}

}  // namespace
}  // namespace norle::analysis
