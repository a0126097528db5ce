#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;

TEST(CSharpRules, OneLineStructIsAContainer) {
  std::string text = "struct P { int x; }\n";
  FileState state = segment_or_failure("p.cs", text, Language::CSharp);
  ASSERT_EQ(state.segments.size(), 1u);
  const Segment& p = state.segments[0];
  EXPECT_EQ(p.text, "struct P {");
  ASSERT_EQ(p.children.size(), 1u);
  // Only blanks lie between the member and the closing brace, so the
  // member's segment runs up to the brace.
  EXPECT_EQ(p.children[0].text, " int x; ");
  EXPECT_EQ(p.footer, "}\n");
  EXPECT_EQ(p.sig_hash, protocol::hash_bytes("struct P"));
}

TEST(CSharpRules, FileScopedNamespaceHoldsTheDeclarationsAfterIt) {
  std::string text =
      "using System;\n"
      "\n"
      "namespace F;\n"
      "\n"
      "using System.Text;\n"
      "\n"
      "class A { void M() {} }\n"
      "struct B {}\n"
      "// end\n";
  FileState state = segment_or_failure("q.cs", text, Language::CSharp);
  // The grammar puts the declarations after `namespace F;` beside it; they
  // are its members all the same.
  EXPECT_EQ(outline(state),
            "import <import:System>\n"
            "namespace F\n"
            "  import F.<import:System.Text>\n"
            "  class F.A\n"
            "    method F.A.M\n"
            "  struct F.B\n"
            "trivia <trailing>\n");
  const Segment& f = state.segments.at(1);
  EXPECT_EQ(f.text, "\nnamespace F;\n");
  EXPECT_EQ(f.sig_hash, protocol::hash_bytes("namespace F;"));
  EXPECT_EQ(f.children.at(0).text, "\nusing System.Text;\n");
  EXPECT_EQ(f.children.at(2).render(), "struct B {}\n");
  EXPECT_EQ(f.footer, "");
  EXPECT_EQ(state.segments.at(2).text, "// end\n");
  EXPECT_EQ(state.render(), text);

  // Alone in its file it is a leaf.
  FileState alone = segment_or_failure("q.cs", "namespace F;\n", Language::CSharp);
  EXPECT_EQ(outline(alone), "namespace F\n");
  EXPECT_TRUE(alone.segments.at(0).children.empty());
}

}  // namespace
}  // namespace norle::analysis
