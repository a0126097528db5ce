#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;

constexpr std::string_view kJavaFile = R"(package p;

import java.util.*;
import java.util.List;
import static java.lang.Math.max;

@interface Ann {}
/** A. */
public class A<T> extends B {
    int a, b;
    static final int K = 1;
    A() {}
    void m() {}
    static <U> U g(U u) { return u; }
    class Inner { void n() {} }
    enum E { X; void e() {} }
}
interface I {
    int C = 1;
    void f();
}
record R(int x) { void r() {} }
enum Top { A }
class Empty {}
)";

TEST(JavaRules, NamesTypesMembersAndImports) {
  FileState state = segment_or_failure("src/A.java", kJavaFile, Language::Java);
  EXPECT_EQ(outline(state),
            "statement <stmt>\n"
            "import <import:java.util.*>\n"
            "import <import:java.util.List>\n"
            "import <import:java.lang.Math.max>\n"
            "interface Ann\n"
            "class A\n"
            "  field A.a\n"
            "  field A.K\n"
            "  constructor A.A\n"
            "  method A.m\n"
            "  method A.g\n"
            "  class A.Inner\n"
            "    method A.Inner.n\n"
            "  enum A.E\n"
            "interface I\n"
            "  const I.C\n"
            "  method I.f\n"
            "class R\n"
            "  method R.r\n"
            "enum Top\n"
            "class Empty\n");
  EXPECT_EQ(state.status, FileStatus::Parsed);
  EXPECT_EQ(state.render(), kJavaFile);
}

TEST(JavaRules, ClassesCutAtTheirBraces) {
  FileState state = segment_or_failure("src/A.java", kJavaFile, Language::Java);
  const Segment* a = state.find_by_qualified_path("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text, "/** A. */\npublic class A<T> extends B {\n");
  EXPECT_EQ(a->sig_hash, protocol::hash_bytes("public class A<T> extends B"));
  EXPECT_EQ(a->children.at(0).text, "    int a, b;\n");
  EXPECT_EQ(a->footer, "}\n");
  // An enum is a leaf whose signature stops at its body.
  const Segment* e = state.find_by_qualified_path("A.E");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->children.empty());
  EXPECT_EQ(e->sig_hash, protocol::hash_bytes("enum E"));
}

}  // namespace
}  // namespace norle::analysis
