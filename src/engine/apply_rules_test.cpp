// The rule of each operation, through apply_ops and, where the working copy
// before the final segmentation matters, through apply_op itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "apply_context.h"
#include "apply_test_support.h"
#include "norle/analysis/segment_memo.h"
#include "norle/engine/apply_error.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Hash;
using protocol::Operation;
using protocol::Segment;
using protocol::SymbolId;
using protocol::SymbolKind;
using protocol::WorkstreamState;
using testing::sym;
using O = Operation;

// The two functions touch with no blank line between them, so an expected text shows exactly where
// an added line landed.
const std::string kAB = "fn a() {}\nfn b() {}\n";
// C holds two methods, so taking one out leaves it a container with a child; f is a top-level leaf
// beside it.
const std::string kClass =
    "class C:\n    def m(self):\n        pass\n\n    def n(self):\n        pass\n\n\ndef f():\n"
    "    pass\n";

// Takes the file before the parent, while SymbolAdd's own fields begin with the parent. No
// `parent` means the top level of the file, and no `after` means the front of the chosen list.
Operation add(std::string file, std::optional<SymbolId> parent, std::optional<SymbolId> after,
              std::string text) {
  return {O::SymbolAdd{std::move(parent), std::move(file), std::move(after), std::move(text),
                       std::nullopt}};
}

class ApplyRulesTest : public testing::ApplyTest {};

// insert_segments remembers the last segment inserted for each file, parent and anchor, and puts
// the next one for the same point behind it. By the anchor alone y would land directly after a,
// giving a, y, x, b.
TEST_F(ApplyRulesTest, AddsAtOnePointComeOutInOperationOrder) {
  const WorkstreamState state = state_of({{"a.rs", kAB}});
  const SymbolId a = sym("a.rs", "a");
  EXPECT_EQ(applied_text(state, {add("a.rs", std::nullopt, a, "fn x() {}\n"),
                                 add("a.rs", std::nullopt, a, "fn y() {}\n")}),
            "[a.rs]\nfn a() {}\nfn x() {}\nfn y() {}\nfn b() {}\n");
  // The same holds without an anchor: x goes to position 0, and y follows the remembered x to
  // position 1 instead of taking the front itself.
  EXPECT_EQ(applied_text(state, {add("a.rs", std::nullopt, std::nullopt, "fn x() {}\n"),
                                 add("a.rs", std::nullopt, std::nullopt, "fn y() {}\n")}),
            "[a.rs]\nfn x() {}\nfn y() {}\nfn a() {}\nfn b() {}\n");

  // Before the final segmentation the added segments carry placeholders;
  // after it, the names the segmenter gives them.
  ApplyContext ctx(state, store());
  // One context serves all three calls, so its counter runs from 1 to 3 and its remembered insert
  // point moves along from one placeholder to the next.
  for (const char* text : {"fn x() {}\n", "fn y() {}\n", "fn z() {}\n"}) {
    ASSERT_TRUE(apply_op(ctx, add("a.rs", std::nullopt, a, text)).ok());
  }
  std::vector<std::string> names;
  for (const Segment& s : ctx.files.at("a.rs")->segments) names.push_back(s.id->qualified_path);
  // The ids are still placeholders because apply_op edits only the tree; segmenting the file again
  // is a later step of apply_ops.
  EXPECT_THAT(names, ::testing::ElementsAre("a", "<new:1>", "<new:2>", "<new:3>", "b"));
  // Index 1 is the first added segment. Its text is a function, but SymbolAdd gives every new leaf
  // the kind Statement without looking at the text.
  EXPECT_EQ(ctx.files.at("a.rs")->segments[1].id->kind, SymbolKind::Statement);

  // The same add through apply_ops, which does segment the touched file again, so x appears under
  // its real name.
  base::Result<WorkstreamState> applied =
      apply(state, {add("a.rs", std::nullopt, a, "fn x() {}\n")});
  ASSERT_TRUE(applied.ok());
  names.clear();
  // Segments without an id are passed over, since only the names matter here.
  for (const Segment* s : applied->files.at("a.rs")->flatten_segments()) {
    if (s->id) names.push_back(s->id->qualified_path);
  }
  EXPECT_THAT(names, ::testing::ElementsAre("a", "x", "b"));
}

// A segment without children is refused as a parent unless the context lists it among the parents
// emptied by earlier operations of the call.
TEST_F(ApplyRulesTest, ParentsMustBeContainersUnlessEmptiedInTheSameCall) {
  const WorkstreamState state =
      state_of({{"a.py", "class C:\n    def m(self):\n        pass\n\n\ndef f():\n    pass\n"}});
  const SymbolId c = sym("a.py", "C", SymbolKind::Class);
  const SymbolId m = sym("a.py", "C.m", SymbolKind::Method);
  // f exists but is a leaf that nothing emptied, so the failure is about containment and not about
  // a missing parent.
  EXPECT_EQ(applied_text(state, {add("a.py", sym("a.py", "f"), std::nullopt, "    x = 1\n")}),
            "error: a.py::f cannot contain symbols");

  // A removal compares the content hash, which covers the whole subtree. m is C's only child, so
  // taking it out empties C and note_emptied_parent records C's id.
  const Operation remove_m{O::SymbolRemove{m, segment_of(state, m).content_hash(), std::nullopt}};
  // The add finds C childless but recorded as emptied, and so goes through. The blank lines before
  // f survive the removal, so they are not part of m's segment.
  EXPECT_EQ(applied_text(state, {remove_m,
                                 add("a.py", c, std::nullopt, "    def n(self):\n        pass\n")}),
            "[a.py]\nclass C:\n    def n(self):\n        pass\n\n\ndef f():\n    pass\n");

  // Only a direct member of the parent's children anchors an insertion.
  const WorkstreamState nested = state_of({{"b.py", kClass}});
  // C.m is in the file, but without a parent the list searched is the top level, which holds C and
  // not its methods.
  EXPECT_EQ(applied_text(nested, {add("b.py", std::nullopt, sym("b.py", "C.m", SymbolKind::Method),
                                      "x = 1\n")}),
            "error: anchor not found: b.py::C.m");
  // The reverse case: f is a top-level symbol, and the list searched is C's children.
  EXPECT_EQ(applied_text(nested, {add("b.py", sym("b.py", "C", SymbolKind::Class), sym("b.py", "f"),
                                      "    x = 1\n")}),
            "error: anchor not found: b.py::f");
  // The parent is looked up before any position is chosen, so an unknown D fails by itself.
  EXPECT_EQ(applied_text(nested, {add("b.py", sym("b.py", "D", SymbolKind::Class), std::nullopt,
                                      "x = 1\n")}),
            "error: parent not found: b.py::D");
}

TEST_F(ApplyRulesTest, MovesPlaceTheSegmentAndAMoveAfterItselfFailsWhole) {
  const WorkstreamState state = state_of({{"b.py", kClass}, {"c.py", "def g():\n    pass\n"}});
  const SymbolId n = sym("b.py", "C.n", SymbolKind::Method);
  // A move compares the body hash, unlike a removal, which compares the content hash.
  const Hash n_body = segment_of(state, n).compute_body_hash();

  // Within its file and without an anchor: first among its former parent's
  // children; into another file: first at the top level. (The blank line
  // before n is part of its segment.)
  EXPECT_EQ(applied_text(state, {{O::SymbolMove{n, n_body, "b.py", std::nullopt}}}),
            "[b.py]\nclass C:\n\n    def n(self):\n        pass\n    def m(self):\n        pass\n"
            "\n\ndef f():\n    pass\n[c.py]\ndef g():\n    pass\n");
  // The former parent counts only within the same file, so n lands at the top level of c.py. Its
  // text moves as it stands, indentation included.
  EXPECT_EQ(applied_text(state, {{O::SymbolMove{n, n_body, "c.py", std::nullopt}}}),
            "[b.py]\nclass C:\n    def m(self):\n        pass\n\n\ndef f():\n    pass\n"
            "[c.py]\n\n    def n(self):\n        pass\ndef g():\n    pass\n");

  const std::string before = state.files.at("b.py")->render();
  const Hash id = state.id;
  // n passes the first anchor check, since it is still in b.py then, but the lookup after its
  // removal no longer finds it. The failure therefore comes when the working copy has already lost
  // n.
  EXPECT_EQ(applied_text(state, {{O::SymbolMove{n, n_body, "b.py", n}}}),
            "error: anchor not found: b.py::C.n");
  // Text and id of the input state must be as before, although the failed move had already edited
  // its working copy.
  EXPECT_EQ(state.files.at("b.py")->render(), before);
  EXPECT_EQ(state.id, id);

  // An anchor must lie in the target file.
  EXPECT_EQ(applied_text(state, {{O::SymbolMove{n, n_body, "c.py", sym("b.py", "f")}}}),
            "error: anchor not found: b.py::f");
  // The target file is checked first, before the symbol is located or its hash compared.
  EXPECT_EQ(applied_text(state, {{O::SymbolMove{n, n_body, "d.py", std::nullopt}}}),
            "error: file not found: d.py");
}

TEST_F(ApplyRulesTest, EditsCompareTheHashOfWhatTheyReplace) {
  const WorkstreamState state = state_of({{"b.py", kClass}});
  const SymbolId c = sym("b.py", "C", SymbolKind::Class);
  const SymbolId m = sym("b.py", "C.m", SymbolKind::Method);
  // Refers into `state`, which applying does not change, so the hashes taken from it below are
  // those from before any edit.
  const Segment& old_class = segment_of(state, c);
  // m is edited without a footer, so its base hash is the content hash.
  const Operation edit_m{O::SymbolEdit{m, segment_of(state, m).content_hash(),
                                       "    def m(self):\n        return 1\n\n", std::nullopt,
                                       std::nullopt}};

  // With a footer only the container's own text and footer count, so a
  // change among its children is no obstacle.
  const Operation header{O::SymbolEdit{c, old_class.compute_body_hash(), "class C(B):\n",
                                       old_class.footer, std::nullopt}};
  // edit_m runs first and changes a child of C, yet the header's body hash still matches. The
  // children stay in place under the new header, so the new m follows it directly.
  EXPECT_THAT(applied_text(state, {edit_m, header}),
              ::testing::StartsWith("[b.py]\nclass C(B):\n    def m(self):\n        return 1\n"));

  // Without one the new text stands for the whole subtree, whose content
  // hash the children's change altered.
  const Operation whole{O::SymbolEdit{c, old_class.content_hash(), "class C(B):\n    pass\n",
                                      std::nullopt, std::nullopt}};
  // By the time `whole` is checked, edit_m has changed m, and with it the content hash of C.
  base::Result<WorkstreamState> mismatch = apply(state, {edit_m, whole});
  ASSERT_FALSE(mismatch.ok());
  // The structured error is examined here, as the symbol and both hashes matter and not only the
  // message.
  const ApplyError* error = find_apply_error(mismatch.error());
  ASSERT_NE(error, nullptr);
  const auto* m_hash = std::get_if<ApplyError::BaseHashMismatch>(&error->v);
  ASSERT_NE(m_hash, nullptr) << error->text();
  EXPECT_EQ(m_hash->symbol, c);
  EXPECT_EQ(m_hash->expected, old_class.content_hash());
  EXPECT_NE(m_hash->actual, old_class.content_hash());
  // Alone, the same operation succeeds, so the mismatch above came from edit_m. Both methods go,
  // because an edit without a footer clears the children.
  EXPECT_EQ(applied_text(state, {whole}),
            "[b.py]\nclass C(B):\n    pass\n\n\ndef f():\n    pass\n");

  // The name is checked before the symbol is located. An empty name is refused outright, since a
  // search for it would succeed in any text.
  EXPECT_EQ(applied_text(state,
                         {{O::SymbolRename{m, segment_of(state, m).compute_body_hash(), "", "x"}}}),
            "error: invalid operation: rename of b.py::C.m: new_text does not contain ''");
  // The empty hash is never compared: locating the symbol fails first, with one error for a
  // missing symbol and another for a missing file.
  EXPECT_EQ(applied_text(state, {{O::SymbolRemove{sym("b.py", "g"), Hash{}, std::nullopt}}}),
            "error: symbol not found: b.py::g");
  EXPECT_EQ(applied_text(state, {{O::SymbolRemove{sym("x.py", "g"), Hash{}, std::nullopt}}}),
            "error: file not found: x.py");
}

TEST_F(ApplyRulesTest, WholeFileEditOfABinaryFileMakesItText) {
  const WorkstreamState state = state_of({{"a.bin", "\xFF\xFE"}});
  const FileState& binary = *state.files.at("a.bin");
  ASSERT_EQ(binary.status, protocol::FileStatus::Binary);
  // The file's own symbol id leads to the whole-file rule, which compares the hash of the file and
  // not that of a segment.
  base::Result<WorkstreamState> applied =
      apply(state, {{O::SymbolEdit{file_symbol_id("a.bin"), binary.hash(), "text\n", std::nullopt,
                                   std::nullopt}}});
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  const FileState& text = *applied->files.at("a.bin");
  // The blob must be gone, as the file's content now lives in its segments.
  EXPECT_EQ(text.blob, std::nullopt);
  EXPECT_EQ(text.render(), "text\n");
  ASSERT_EQ(text.segments.size(), 1u);
  EXPECT_EQ(text.segments[0].kind, protocol::SegmentKind::File);

  // A file held as a blob cannot take inserted segments: its bytes would be
  // replaced by the inserted text.
  EXPECT_EQ(applied_text(state, {add("a.bin", std::nullopt, std::nullopt, "x\n")}),
            "error: a.bin::<file> cannot contain symbols");
}

TEST_F(ApplyRulesTest, FileOperations) {
  const WorkstreamState state = state_of({{"a.rs", kAB}, {"p", "text\n"}});
  const Hash a_hash = state.files.at("a.rs")->hash();
  // The hash of bytes that were never put into the store, for the FileCreate that must fail on its
  // blob.
  const Hash absent = protocol::hash_bytes("not stored");
  const struct {
    std::vector<Operation> ops;
    std::string result;
  } cases[] = {
      {{{O::FileMove{"p", "p"}}}, "error: file already exists: p"},
      {{{O::FileMove{"q", "r"}}}, "error: file not found: q"},
      {{{O::FileMove{"a.rs", "b/a.rs"}}}, "[b/a.rs]\n" + kAB + "[p]\ntext\n"},
      {{{O::FileCreate{"p", "x", std::nullopt, std::nullopt}}}, "error: file already exists: p"},
      {{{O::FileCreate{"n.txt", "new\n", std::nullopt, std::nullopt}}},
       "[a.rs]\n" + kAB + "[n.txt]\nnew\n[p]\ntext\n"},
      {{{O::FileCreate{"n.txt", "new\n", absent, std::nullopt}}},
       "error: blob not in store: " + absent.to_hex()},
      {{{O::FileDelete{"p", std::nullopt}}}, "[a.rs]\n" + kAB},
      {{{O::FileDelete{"a.rs", a_hash}}}, "[p]\ntext\n"},
      {{{O::FileDelete{"p", a_hash}}},
       "error: p::<file> changed: expected " + a_hash.to_hex() + ", found " +
           state.files.at("p")->hash().to_hex()},
      {{{O::FileDelete{"q", std::nullopt}}}, "error: file not found: q"},
      {{{O::TextEdit{"p", 0, 0, 0, 0, "", std::nullopt, std::nullopt}}},
       "error: unsupported operation: legacy TextEdit"},
      {{{O::ThreadAdd{"p", "x", "e", "d"}}}, "[a.rs]\n" + kAB + "[p]\ntext\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applied_text(state, c.ops), c.result) << ::testing::PrintToString(c.ops.size());
  }
}

TEST_F(ApplyRulesTest, BlobsAreUsedWithoutReadingWhereTheyNeedNotBe) {
  // A blob file whose blob the store lacks: moving it must not read it.
  const WorkstreamState state = unstored_blob_state("a.bin");
  const FileState& binary = *state.files.at("a.bin");
  base::Result<WorkstreamState> moved = apply(state, {{O::FileMove{"a.bin", "b.bin"}}});
  ASSERT_TRUE(moved.ok()) << testing::apply_text(moved.error());
  // The hash and the status are carried over under the new path, which needs no bytes from the
  // store.
  EXPECT_EQ(moved->files.at("b.bin")->blob, binary.blob);
  EXPECT_EQ(moved->files.at("b.bin")->status, protocol::FileStatus::Binary);

  // A created file with a content and a blob takes the blob's bytes.
  const Hash blob = *put_blob(store(), "from the blob\n");
  // Content and blob differ, so the result shows which was used. The file a.bin renders as nothing
  // because it has no segments, only its blob.
  EXPECT_EQ(
      applied_text(state, {{O::FileCreate{"c.txt", "from the content\n", blob, std::nullopt}}}),
      "[a.bin]\n[c.txt]\nfrom the blob\n");
}

// A created file whose text was segmented before takes its state without
// reading the blob, but a damaged or missing blob fails it as a read would.
TEST_F(ApplyRulesTest, ACreatedFileOfAKnownTextStillChecksItsBlob) {
  const std::string text = "fn made() {}\n";
  // `damage` runs on the stored blob, and `result` must be the same whether or not the text was
  // segmented before.
  const struct {
    const char* name;
    std::function<void(const testing::MemoryStore& store, const Hash& blob)> damage;
    std::string result;
  } cases[] = {
      {"intact", [](const testing::MemoryStore&, const Hash&) {}, "[c.rs]\n" + text},
      {"damaged",
       [](const testing::MemoryStore& store, const Hash& blob) {
         store.damage(ObjectKind::Blob, blob, "fn x");
       },
       "error: corrupt Blob object " + protocol::hash_bytes(text).to_hex()},
      {"missing",
       [](const testing::MemoryStore& store, const Hash& blob) {
         store.drop(ObjectKind::Blob, blob);
       },
       "error: blob not in store: " + protocol::hash_bytes(text).to_hex()},
  };
  for (const auto& c : cases) {
    for (const bool known : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (known ? ", known text" : ", new text"));
      // The memo is global, so without clearing it a text segmented by an earlier round or test
      // would still be known in the "new text" rounds.
      analysis::SegmentMemo::global().clear();
      const Hash blob = *put_blob(store(), text);
      // Only the segmenting matters here, so the state is dropped. It must come after the
      // clearing, which would otherwise wipe what it leaves in the memo.
      if (known) state_of({{"elsewhere.rs", text}});
      c.damage(store(), blob);
      // The content is empty and the starting state has no files, so the expected text can only
      // come from the blob.
      EXPECT_EQ(applied_text({}, {{O::FileCreate{"c.rs", "", blob, std::nullopt}}}), c.result);
    }
  }
}

}  // namespace
}  // namespace norle::engine
