/*
 * Checks that operations come out with canonical path fields, that a refused path gives an exact
 * error text, and that lists of operations are checked in order. One table of loose and canonical
 * pairs feeds two of the three tests: the first converts each loose form and compares it with its
 * partner, the third collects the canonical forms into a list and then spoils chosen entries. The
 * middle test has its own table of paths that cannot be converted.
 */
#include "norle/engine/canonical_ops.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace norle::engine {
namespace {

using protocol::Hash;
using protocol::Operation;
using protocol::SymbolId;
using protocol::SymbolKind;
using O = Operation;

SymbolId fn(std::string file, std::string q = "f") {
  return {std::move(file), std::move(q), SymbolKind::Function};
}

// Every variant with its path fields written loosely, and the same with the
// canonical keys.
struct Case {
  Operation loose;
  Operation canonical;
};

// Texts and hashes are the same on both sides of an entry, so a mismatch can only come from a path
// field. The list test further down overwrites entries 1, 2 and 5, so the table needs at least six
// entries.
std::vector<Case> cases() {
  const Hash h;
  return {
      {{O::FileCreate{"./a//b.rs", "x", std::nullopt, std::nullopt}},
       {O::FileCreate{"a/b.rs", "x", std::nullopt, std::nullopt}}},
      {{O::FileDelete{"a/b.rs/", h}}, {O::FileDelete{"a/b.rs", h}}},
      {{O::FileMove{"./a.rs", "b//c.rs"}}, {O::FileMove{"a.rs", "b/c.rs"}}},
      {{O::SymbolEdit{fn("./a.rs"), h, "fn f() {}", "}", h}},
       {O::SymbolEdit{fn("a.rs"), h, "fn f() {}", "}", h}}},
      {{O::SymbolRemove{fn("x/./a.rs"), h, std::nullopt}},
       {O::SymbolRemove{fn("x/a.rs"), h, std::nullopt}}},
      {{O::SymbolRename{fn("a.rs/"), h, "g", "fn g() {}"}},
       {O::SymbolRename{fn("a.rs"), h, "g", "fn g() {}"}}},
      {{O::SymbolAdd{fn("./p.rs", "P"), "./a.rs", fn("./q.rs", "Q"), "fn g() {}", h}},
       {O::SymbolAdd{fn("p.rs", "P"), "a.rs", fn("q.rs", "Q"), "fn g() {}", h}}},
      {{O::SymbolMove{fn("./a.rs"), h, "./b.rs", fn("./c.rs", "c")}},
       {O::SymbolMove{fn("a.rs"), h, "b.rs", fn("c.rs", "c")}}},
      // Fields that are not looked at pass as they are.
      {{O::TextEdit{"./a.rs", 1, 2, 3, 4, "x", std::nullopt, std::nullopt}},
       {O::TextEdit{"./a.rs", 1, 2, 3, 4, "x", std::nullopt, std::nullopt}}},
      {{O::ThreadAdd{"./a.rs", "f", "e", "d"}}, {O::ThreadAdd{"./a.rs", "f", "e", "d"}}},
  };
}

TEST(CanonicalOpsTest, EveryPathFieldIsMadeCanonical) {
  for (const Case& c : cases()) {
    base::Result<Operation> got = canonicalize_op(c.loose);
    ASSERT_TRUE(got.ok()) << got.error().to_string();
    // The variant index in the failure text tells which kind of operation broke.
    EXPECT_EQ(*got, c.canonical) << ::testing::PrintToString(c.loose.v.index());
    // A canonical operation is its own canonical form.
    EXPECT_EQ(*canonical_form(c.canonical), std::nullopt) << c.canonical.v.index();
    EXPECT_TRUE(check_canonical_ops({&c.canonical, 1}).ok()) << c.canonical.v.index();
  }
}

TEST(CanonicalOpsTest, TheFirstRefusedPathInFieldOrderIsTheError) {
  const Hash h;
  // The first two rows hold two bad paths each, so the expected text shows which field is looked
  // at first: the parent before the file in SymbolAdd, and the destination file before the anchor
  // in SymbolMove. The last row has an empty path, which leaves nothing between the two colons of
  // the message.
  const struct {
    Operation op;
    std::string text;
  } refused[] = {
      {{O::SymbolAdd{fn("../p.rs"), "/a.rs", std::nullopt, "x", std::nullopt}},
       "invalid path: ../p.rs: '../p.rs' escapes the repository ('..' is not allowed)"},
      {{O::SymbolMove{fn("a.rs"), h, "b/../c.rs", fn("/c.rs")}},
       "invalid path: b/../c.rs: 'b/../c.rs' escapes the repository ('..' is not allowed)"},
      {{O::FileMove{"a.rs", ""}}, "invalid path: : empty path"},
  };
  for (const auto& r : refused) {
    base::Result<Operation> got = canonicalize_op(r.op);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(testing::apply_text(got.error()), r.text);
  }
  // The empty path comes first in this list, so its error wins over the one for ../p.rs and no
  // list is returned.
  const std::vector<Operation> list = {refused[2].op, refused[0].op};
  base::Result<std::vector<Operation>> all = canonicalize_ops(list);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(testing::apply_text(all.error()), "invalid path: : empty path");
}

TEST(CanonicalOpsTest, CheckNamesTheFirstNonCanonicalOperation) {
  std::vector<Operation> ops;
  for (const Case& c : cases()) ops.push_back(c.canonical);
  EXPECT_TRUE(check_canonical_ops(ops).ok());

  // Two entries are loose now, 2 and 5, and the error has to name the lower index.
  ops[2] = Operation{O::FileMove{"a.rs", "./b.rs"}};
  ops[5] = Operation{O::FileDelete{"./c.rs", std::nullopt}};
  base::Status checked = check_canonical_ops(ops);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(testing::apply_text(checked.error()),
            "invalid operation: op 2 names a non-canonical path");

  // A path that cannot be made canonical is that error, not the index.
  ops[1] = Operation{O::FileDelete{"a/../../b", std::nullopt}};
  // Entry 1 stands before the loose entry 2, so the refused path is met first.
  checked = check_canonical_ops(ops);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(testing::apply_text(checked.error()),
            "invalid path: a/../../b: 'a/../../b' escapes the repository ('..' is not allowed)");

  // The same check on a whole changeset: its first operation is canonical, so the error must come
  // from the second.
  protocol::Changeset changeset;
  changeset.ops = {Operation{O::FileDelete{"a.rs", std::nullopt}},
                   Operation{O::FileCreate{"b\\c.rs", "", std::nullopt, std::nullopt}}};
  checked = check_canonical_ops(changeset);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(testing::apply_text(checked.error()),
            "invalid path: b\\c.rs: 'b\\c.rs' contains a backslash; use '/' between parts");
}

}  // namespace
}  // namespace norle::engine
