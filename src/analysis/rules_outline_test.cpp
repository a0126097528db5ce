// Each language's rules over a file that uses the constructs they name:
// the outline of its segments, a parse without errors, and the file
// rendered back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "norle/analysis/language.h"
#include "rules_test_sources.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;

// One language's input and the outline expected from it. In the outline each segment takes one
// line, its kind followed by its qualified path, and each level of nesting indents by two more
// spaces. The source is only a view, so the text behind it must outlive the case, while the
// outline is an owned string because it is pieced together from literals. The what field is used
// only to label failures.
struct OutlineCase {
  std::string what;
  std::string_view path;
  Language language;
  std::string_view source;
  std::string outline;
};

// Runs every language through the same three checks, so a new language needs only a new entry in
// the table. The checks complement each other: the outline shows kinds, names and nesting but no
// text, the status shows whether the grammar accepted the source, and the rendering shows whether
// the segments together still hold all of it. The expectations do not stop the test when they
// fail, so a mismatch in one language does not hide the results of the languages after it.
TEST(LanguageRulesOutlineTest, NamesEachLanguagesConstructs) {
  // The first word of a line is the shared symbol kind, not the keyword of the language: a Swift
  // protocol is listed as interface, and a TypeScript re-export as an import named <export:./x>.
  // Members repeat the whole path of their container, joined with "::" in PHP and Rust and with
  // "." in the other languages that nest. A segment without a name of its own is listed as <stmt>,
  // and such paths may repeat, as a::<stmt> does in Rust. A type without indented lines below it,
  // such as A.E in Java, has no child segments.
  const OutlineCase cases[] = {
      {"C#: namespaces, types, members and usings", "src/C.cs", Language::CSharp, kCSharpSource,
       "import <import:System.Linq>\n"  // the name follows the keyword
       "import <import:System>\n"
       "import <import:static System.Math>\n"
       "import <import:M = System.Math>\n"
       "namespace N\n"
       "  class N.C\n"
       "    field N.C.a\n"
       "    property N.C.P\n"
       "    constructor N.C.C\n"
       "    method N.C.Run\n"
       "    type_alias N.C.D\n"
       "    statement N.C.<stmt>\n"  // an event field
       "  struct N.S\n"
       "    field N.S.x\n"
       "  interface N.I\n"
       "    method N.I.F\n"
       "  enum N.E\n"
       "  class N.R\n"},
      {"CSS: rules and at-rules", "site.css", Language::Css, kCssSource,
       "statement <stmt>\n"
       "import <import:url(\"x.css\") screen>\n"
       "selector :root\n"
       "selector a , b\n"
       "at_rule @media (max-width: 10px)\n"
       "at_rule @supports (display: grid)\n"
       "at_rule @keyframes spin\n"
       "at_rule @font-face\n"
       "at_rule @scope (.a)\n"
       "at_rule @layer base\n"},
      {"SCSS: the same rules", "site.scss", Language::Scss, kScssSource,
       "import <import:'sass:math'>\n"
       "import <import:\"src/list\">\n"
       "variable $var\n"
       "at_rule @mixin m($a)\n"
       "at_rule @function f($x)\n"
       "selector .a\n"
       "at_rule @keyframes spin\n"
       "selector %ph\n"},
      {"Go: declarations, methods and imports", "store.go", Language::Go, kGoSource,
       "statement <stmt>\n"
       "import <import:fmt>\n"
       "import <imports>\n"
       "statement <stmt>\n"
       "  const A\n"
       "  const B\n"
       "const C\n"
       "variable v\n"
       "statement <stmt>\n"
       "  variable p\n"
       "  variable q\n"
       "statement <stmt>\n"
       "  interface I\n"
       "  struct S\n"
       "type_alias Alias\n"
       "type_alias Named\n"
       "method Store.Get\n"
       "method Server.Start\n"
       "method T.Stop\n"
       "function Free\n"},
      {"Java: types, members and imports", "src/A.java", Language::Java, kJavaSource,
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
       "class Empty\n"},
      {"PHP: types, members and uses", "src/C.php", Language::Php, kPhpSource,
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
       "function g\n"},
      {"Python: definitions, imports and assignments", "pkg/mod.py", Language::Python,
       kPythonSource,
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
       "  statement OnlyPass.<stmt>\n"},
      {"Rust: items, impls and uses", "src/lib.rs", Language::Rust, kRustSource,
       "statement <stmt>\n"
       "import <import:std::collections>\n"
       "import <import:a::b>\n"
       "import <import:c::d>\n"
       "import <import:alloc>\n"
       "impl impl Display for Foo\n"
       "  method <Foo as Display>::fmt\n"
       "impl impl Foo\n"
       "  method Foo::m\n"
       "  const Foo::N\n"
       "module a\n"
       "  statement a::<stmt>\n"  // mac!()
       "  statement a::<stmt>\n"  // the grammar's empty statement ";"
       "  function a::g\n"
       "module decl\n"
       "module empty\n"
       "trait T\n"
       "  type_alias T::Item\n"
       "  method T::f\n"
       "struct S\n"
       "enum E\n"
       "union U\n"
       "type_alias Alias\n"
       "static G\n"
       "const C\n"
       "macro mac\n"
       "function main\n"},
      {"Swift: types, extensions and members", "Sources/Foo.swift", Language::Swift, kSwiftSource,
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
       "function top\n"},
      {"TypeScript: declarations, exports and ambient modules", "src/m.ts", Language::TypeScript,
       kTypeScriptSource,
       "import <import:y>\n"
       "import <import:./side-effect>\n"
       "import <import:import fs = require(\"fs\");>\n"
       "import <export:./x>\n"
       "import <export:./a>\n"
       "class default\n"
       "  constructor default.constructor\n"
       "  method default.m\n"
       "  field default.x\n"
       "module foo\n"
       "module bar\n"
       "function g\n"
       "const K\n"
       "namespace N\n"
       "  const N.a\n"
       "statement <stmt>\n"
       "const z\n"
       "variable v\n"
       "interface I\n"
       "class B\n"
       "  method B.q\n"
       "class C\n"
       "  field C.x\n"
       "enum E\n"
       "type_alias T\n"
       "function gen\n"
       "variable default\n"},
  };
  for (const OutlineCase& c : cases) {
    // All cases share the lines below, so without this label a failure would not tell which
    // language it came from.
    SCOPED_TRACE(c.what);
    // The language is passed explicitly along with the path, so each case states which rules it
    // means to test.
    FileState state = segment_or_failure(c.path, c.source, c.language);
    // The whole outline is compared as one string, so a missing, extra, reordered or wrongly
    // nested segment fails just as a wrong name does.
    EXPECT_EQ(outline(state), c.outline);
    // A grammar can recover from a syntax error and still yield plausible segments, so a matching
    // outline alone does not prove that the source was parsed in full.
    EXPECT_EQ(state.status, FileStatus::Parsed);
    // Catches bytes that are lost or doubled between segments, such as blank lines, comments and
    // closing braces, none of which the outline shows.
    EXPECT_EQ(state.render(), c.source);
  }
}

}  // namespace
}  // namespace norle::analysis
