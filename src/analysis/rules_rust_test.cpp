#include <gtest/gtest.h>

#include "node_text.h"
#include "norle/protocol/values/content_hash.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;
using protocol::SegmentKind;

constexpr std::string_view kItems = R"(#![allow(dead_code)]
use std::collections::{A, B};
use a :: b;
use c::d as e;
extern crate alloc;

/// Shows Foo.
impl Display for Foo {
    fn fmt(&self, f: &mut Formatter) -> Result {
        write!(f, "foo")
    }
}

impl Foo {
    #[inline]
    pub fn m(&self) {}
    const N: usize = 1;
}

mod a {
    mac!();
    fn g() {}
}
mod decl;
mod empty {}
trait T {
    type Item;
    fn f(&self);
}
#[derive(Debug)]
struct S;
enum E { X }
union U { a: u32 }
type Alias = u8;
static G: u8 = 0;
const C: u8 = 0;
macro_rules! mac { () => {} }
fn main() {}
)";

TEST(RustRules, NamesItemsImplsAndUses) {
  FileState state = segment_or_failure("src/lib.rs", kItems, Language::Rust);
  EXPECT_EQ(outline(state),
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
            "function main\n");
  EXPECT_EQ(state.status, FileStatus::Parsed);
  EXPECT_EQ(state.render(), kItems);
}

TEST(RustRules, CommentsAndAttributesGoWithTheItemBelow) {
  FileState state = segment_or_failure("src/lib.rs", kItems, Language::Rust);
  const Segment* impl = state.find_by_qualified_path("impl Display for Foo");
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->text, "\n/// Shows Foo.\nimpl Display for Foo {\n");
  EXPECT_EQ(impl->footer, "}\n");
  EXPECT_EQ(impl->sig_hash, protocol::hash_bytes("impl Display for Foo"));

  const Segment* m = state.find_by_qualified_path("Foo::m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, "    #[inline]\n    pub fn m(&self) {}\n");

  const Segment* s = state.find_by_qualified_path("S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text, "#[derive(Debug)]\nstruct S;\n");
}

TEST(RustRules, ModulesWithoutMembersAreLeaves) {
  FileState state = segment_or_failure("src/lib.rs", kItems, Language::Rust);
  for (std::string_view name : {"decl", "empty"}) {
    const Segment* module = state.find_by_qualified_path(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_TRUE(module->children.empty() && module->footer.empty()) << name;
  }
  // Without a body the signature is the whole declaration.
  EXPECT_EQ(state.find_by_qualified_path("decl")->sig_hash, protocol::hash_bytes("mod decl;"));
  EXPECT_EQ(state.find_by_qualified_path("a")->sig_hash, protocol::hash_bytes("mod a"));
}

TEST(RustRules, MultiLineSignaturesHashWithNormalisedWhiteSpace) {
  std::string text = "fn f(\n    a: u8,\n    b: u8,\n) -> u8 { a }\n";
  FileState state = segment_or_failure("f.rs", text, Language::Rust);
  ASSERT_EQ(state.segments.size(), 1u);
  EXPECT_EQ(state.segments[0].sig_hash, protocol::hash_bytes("fn f( a: u8, b: u8, ) -> u8"));
  EXPECT_EQ(hash_normalized_whitespace("fn f(\n a:\tu8, b: u8,\n) -> u8 "),
            protocol::hash_bytes("fn f( a: u8, b: u8, ) -> u8"));
}

}  // namespace
}  // namespace norle::analysis
