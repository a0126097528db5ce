#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;

constexpr std::string_view kSwiftFile = R"(import Foundation
import struct Swift.Int
@testable import Foo
public import Bar

extension Foo {
    func f() {}
}
class C: Base {
    var p = 1
    init() {}
    func m() {}
}
struct S { let x: Int }
enum E {
    case a
    func g() {}
}
protocol P { func q() }
typealias T = Int
var g = 2
func top() {}
)";

TEST(SwiftRules, NamesTypesExtensionsAndMembers) {
  FileState state = segment_or_failure("Sources/Foo.swift", kSwiftFile, Language::Swift);
  EXPECT_EQ(outline(state),
            "import <import:Foundation>\n"
            "import <import:struct Swift.Int>\n"
            // Attributes and modifiers before the keyword are not the name.
            "import <import:Foo>\n"
            "import <import:Bar>\n"
            "impl Foo\n"
            "  method Foo.f\n"
            "class C\n"
            "  property C.p\n"
            "  constructor C.init\n"
            "  method C.m\n"
            "struct S\n"
            "  property S.x\n"
            "enum E\n"
            "  statement E.<stmt>\n"  // the case
            "  method E.g\n"
            "interface P\n"
            "type_alias T\n"
            "variable g\n"
            "function top\n");
  EXPECT_EQ(state.status, FileStatus::Parsed);
  EXPECT_EQ(state.render(), kSwiftFile);
}

TEST(SwiftRules, ExtensionCutsAtItsBraces) {
  FileState state = segment_or_failure("Sources/Foo.swift", kSwiftFile, Language::Swift);
  const Segment* foo = state.find_by_qualified_path("Foo");
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->text, "\nextension Foo {\n");
  EXPECT_EQ(foo->sig_hash, protocol::hash_bytes("extension Foo"));
  EXPECT_EQ(foo->children.at(0).text, "    func f() {}\n");
  EXPECT_EQ(foo->footer, "}\n");
  EXPECT_EQ(state.find_by_qualified_path("C.init")->sig_hash, protocol::hash_bytes("init()"));
}

}  // namespace
}  // namespace norle::analysis
