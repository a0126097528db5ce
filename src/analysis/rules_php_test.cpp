#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;

constexpr std::string_view kPhpFile = R"(<?php
namespace App\Models;

use Foo\Bar;
use function Baz\qux;
const X = 1, Y = 2;

interface I { public function f(); }
trait T { public $t; }
enum Suit { case Hearts; }
class C extends B implements I {
    const K = 1;
    public $p = 1, $q;
    private static ?int $r;
    public function __construct() {}
    function f() {}
}
function g() {}
)";

TEST(PhpRules, NamesTypesMembersAndUses) {
  FileState state = segment_or_failure("src/C.php", kPhpFile, Language::Php);
  EXPECT_EQ(outline(state),
            "statement <stmt>\n"  // the opening tag
            "namespace App\\Models\n"
            "import <import:Foo\\Bar>\n"
            "import <import:function Baz\\qux>\n"
            "const X\n"
            "interface I\n"
            "  method I::f\n"
            "trait T\n"
            "  property T::$t\n"
            "enum Suit\n"
            "  statement Suit::<stmt>\n"
            "class C\n"
            "  const C::K\n"
            "  property C::$p\n"
            "  property C::$r\n"
            "  method C::__construct\n"
            "  method C::f\n"
            "function g\n");
  EXPECT_EQ(state.status, FileStatus::Parsed);
  EXPECT_EQ(state.render(), kPhpFile);
}

TEST(PhpRules, NamespacesAreLeavesWithOrWithoutBraces) {
  std::string text = "<?php\nnamespace A {\n    function h() {}\n}\nnamespace {\n    echo 1;\n}\n";
  FileState state = segment_or_failure("a.php", text, Language::Php);
  // A namespace without a name is a statement.
  EXPECT_EQ(outline(state),
            "statement <stmt>\n"
            "namespace A\n"
            "statement <stmt>\n");
  EXPECT_EQ(state.segments.at(1).text, "namespace A {\n    function h() {}\n}\n");
  EXPECT_EQ(state.segments.at(1).sig_hash, protocol::hash_bytes("namespace A { function h() {} }"));

  FileState semicolon = segment_or_failure("b.php", kPhpFile, Language::Php);
  const Segment* models = semicolon.find_by_qualified_path("App\\Models");
  ASSERT_NE(models, nullptr);
  EXPECT_TRUE(models->children.empty());
  EXPECT_EQ(models->text, "namespace App\\Models;\n");
}

}  // namespace
}  // namespace norle::analysis
