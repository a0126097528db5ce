/*
 * Pins the exact label strings for hand-built ids and operations, without a repository or files on
 * disk. Small builders make one operation of each needed kind, and the tests pass them through the
 * list, sorted and per-operation functions. Between them the cases fix how whole files are
 * written, when order and repeats survive, and how an addition is reported.
 */
#include "norle/workspace/labels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/protocol/states/changeset.h"
#include "norle/protocol/values/symbol_names.h"

namespace norle::workspace {
namespace {

using protocol::Operation;
using protocol::SymbolId;
using protocol::SymbolKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const SymbolId kF{"a.rs", "f", SymbolKind::Function};
const SymbolId kClassC{"a.py", "C", SymbolKind::Class};

Operation edit(const SymbolId& id) {
  return {Operation::SymbolEdit{id, {}, "fn f() {}\n", {}, {}}};
}
Operation create(std::string path) {
  return {Operation::FileCreate{std::move(path), "x\n", {}, {}}};
}
// Differs from add_function in having a parent, which is what symbol_labels_by_parent branches on.
Operation add_method() {
  return {
      Operation::SymbolAdd{kClassC, "a.py", std::nullopt, "    def m(self):\n        pass\n", {}}};
}
Operation add_function() {
  return {Operation::SymbolAdd{std::nullopt, "a.py", std::nullopt, "def g():\n    pass\n", {}}};
}
Operation text_edit() { return {Operation::TextEdit{"a.txt", 1, 0, 1, 0, "x", {}, {}}}; }

protocol::Changeset changeset_of(std::vector<Operation> ops) {
  protocol::Changeset changeset;
  changeset.ops = std::move(ops);
  return changeset;
}

TEST(LabelsTest, SymbolIdsAndWholeFiles) {
  EXPECT_EQ(label_symbol_ids(kF), "a.rs::f");
  EXPECT_EQ(label_symbol_ids_or_file(kF), "a.rs::f");
  const SymbolId whole = protocol::file_symbol_id("b.rs");
  EXPECT_EQ(label_symbol_ids(whole), "b.rs::<file>");
  EXPECT_EQ(label_symbol_ids_or_file(whole), "b.rs");
  // Only the file kind makes the pseudo-symbol.
  EXPECT_EQ(label_symbol_ids_or_file(SymbolId{"b.rs", "<file>", SymbolKind::Module}),
            "b.rs::<file>");

  EXPECT_THAT(collect_labels_in_place({kF, whole, kF}),
              ElementsAre("a.rs::f", "b.rs::<file>", "a.rs::f"));
  EXPECT_THAT(collect_labels_or_file_in_place({kF, whole, kF}),
              ElementsAre("a.rs::f", "b.rs", "a.rs::f"));
}

TEST(LabelsTest, ChangesetLabelsAreSortedWithoutRepeats) {
  // The input is out of order and repeats the edit of f: b.rs, a.rs::f, nothing for the text edit,
  // a.rs::f. Two sorted labels remain.
  const protocol::Changeset changeset =
      changeset_of({create("b.rs"), edit(kF), text_edit(), edit(kF)});
  EXPECT_THAT(symbol_labels(changeset.ops), ElementsAre("a.rs::f", "b.rs"));
  EXPECT_THAT(symbol_labels_by_parent(changeset.ops), ElementsAre("a.rs::f", "b.rs"));

  const protocol::Changeset additions = changeset_of({add_method(), add_function()});
  // Both additions touch the whole file a.py, so their equal labels collapse into one.
  EXPECT_THAT(symbol_labels(additions.ops), ElementsAre("a.py"));
  // The method now goes under its class while g, having no parent, stays under the file; "a.py"
  // sorts first as a prefix of "a.py::C".
  EXPECT_THAT(symbol_labels_by_parent(additions.ops), ElementsAre("a.py", "a.py::C"));
}

TEST(LabelsTest, OperationListsKeepTheirOrderAndRepeats) {
  const std::vector<Operation> ops = {edit(kF), create("b.rs"), text_edit(), add_method(),
                                      edit(kF)};
  // Five operations give four labels, since the text edit has none; the second a.rs::f stays in
  // its place at the end.
  EXPECT_THAT(collect_symbol_labels(ops), ElementsAre("a.rs::f", "b.rs", "a.py", "a.rs::f"));
  EXPECT_THAT(collect_plain_labels(ops),
              ElementsAre("a.rs::f", "b.rs::<file>", "a.py::<file>", "a.rs::f"));
  // A move touches two whole files, the old path first and then the new one.
  const Operation move{Operation::FileMove{"x.rs", "y.rs"}};
  EXPECT_THAT(collect_symbol_labels({move}), ElementsAre("x.rs", "y.rs"));
}

TEST(LabelsTest, AnAdditionIsAlsoReportedUnderTheSymbolItNames) {
  EXPECT_THAT(operation_labels(add_function()), ElementsAre("a.py::<file>", "a.py::g"));
  EXPECT_THAT(operation_labels(edit(kF)), ElementsAre("a.rs::f"));
  EXPECT_THAT(operation_labels(text_edit()), IsEmpty());
  // A lone newline names no symbol, so the second label is left out.
  const Operation blank{Operation::SymbolAdd{std::nullopt, "a.py", std::nullopt, "\n", {}}};
  EXPECT_THAT(operation_labels(blank), ElementsAre("a.py::<file>"));
}

}  // namespace
}  // namespace norle::workspace
