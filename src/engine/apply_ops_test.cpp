// The driver of apply_ops: canonical paths first, a working copy that
// shares unchanged files, one segmentation of each edited file against its
// version in the input state, and no trace of a failed call.
#include <gtest/gtest.h>

#include "apply_test_support.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/tree.h"
#include "norle/protocol/records/decision_record.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Hash;
using protocol::Operation;
using protocol::Segment;
using protocol::SymbolId;
using protocol::WorkstreamState;
using testing::sym;
using O = Operation;

// The blank line before a function belongs to that function's segment, so the tests replace c with
// "\nfn c() { 30 }\n" but a with text that has no leading newline.
const std::string kRust = "fn a() { 1 }\n\nfn b() { 2 }\n\nfn c() { 3 }\n";

class ApplyOpsTest : public testing::ApplyTest {
 protected:
  // The base hash comes from the state passed in, not from the result of earlier operations in the
  // list. Two edits of one symbol built from the same state therefore conflict, which
  // AFailureLeavesNoTrace relies on.
  Operation edit(const WorkstreamState& state, const SymbolId& id, std::string text) {
    return {O::SymbolEdit{id, segment_of(state, id).content_hash(), std::move(text), std::nullopt,
                          std::nullopt}};
  }
};

// An empty list and the two operations whose rules return at once must not copy a record.
TEST_F(ApplyOpsTest, OperationsThatChangeNoFileShareEveryFile) {
  const WorkstreamState state = state_of({{"a.rs", kRust}, {"b.txt", "notes\n"}});
  const std::vector<Operation> lists[] = {
      {},
      {{O::ThreadAdd{"a.rs", "a", "entry", "2024-01-01"}}},
      {{O::DecisionAdd{}}, {O::ThreadAdd{"b.txt", "x", "e", "d"}}},
  };
  for (const auto& ops : lists) {
    base::Result<WorkstreamState> applied = apply(state, ops);
    ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
    EXPECT_EQ(applied->id, state.id);
    ASSERT_EQ(applied->files.size(), state.files.size());
    // Compares the shared pointers, so an equal copy of the file would fail here.
    for (const auto& [key, file] : state.files) EXPECT_EQ(applied->files.at(key), file) << key;
  }
}

TEST_F(ApplyOpsTest, EditedFilesAreSegmentedOnceAgainstTheirInputVersion) {
  const WorkstreamState state = state_of({{"a.rs", kRust}, {"b.txt", "notes\n"}});
  // Both edits hit a.rs, which touched holds once, so the file is segmented a single time with
  // both changes in it.
  base::Result<WorkstreamState> applied =
      apply(state, {edit(state, sym("a.rs", "a"), "fn a() { 10 }\n"),
                    edit(state, sym("a.rs", "c"), "\nfn c() { 30 }\n")});
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  const std::string text = "fn a() { 10 }\n\nfn b() { 2 }\n\nfn c() { 30 }\n";
  // The expected value is built in one step from the final text and the input's record. Segmenting
  // after each edit, or against a working record, could give other ids.
  EXPECT_EQ(*applied->files.at("a.rs"),
            segment_for_path("a.rs", text, state.files.at("a.rs").get()));
  EXPECT_EQ(applied->files.at("b.txt"), state.files.at("b.txt"));
  EXPECT_EQ(applied->id, WorkstreamState::compute_id(applied->files));
  // The input is as it was.
  EXPECT_EQ(state.files.at("a.rs")->render(), kRust);

  // Moved then edited: against the input's file at the old path; created
  // then edited: against nothing.
  applied = apply(state, {{O::FileMove{"a.rs", "m.rs"}}, edit(state, sym("a.rs", "b"), "x")});
  // The hash could be taken because the input still has a.rs, but by the time the edit runs the
  // move has removed that key.
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(testing::apply_text(applied.error()), "file not found: a.rs");
  applied = apply(
      state, {{O::FileMove{"a.rs", "m.rs"}},
              {O::SymbolEdit{sym("m.rs", "b"), segment_of(state, sym("a.rs", "b")).content_hash(),
                             "\nfn b() { 20 }\n", std::nullopt, std::nullopt}}});
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  const std::string moved = "fn a() { 1 }\n\nfn b() { 20 }\n\nfn c() { 3 }\n";
  EXPECT_FALSE(applied->files.contains("a.rs"));
  // origin_of("m.rs") leads back to a.rs, so the input's record at the old path serves as the
  // previous version.
  EXPECT_EQ(*applied->files.at("m.rs"),
            segment_for_path("m.rs", moved, state.files.at("a.rs").get()));

  // The anchor n exists only once the first operation has been applied, so this also shows that
  // operations see the results of earlier ones.
  applied = apply(
      state, {{O::FileCreate{"n.rs", "fn n() {}\n", std::nullopt, std::nullopt}},
              {O::SymbolAdd{std::nullopt, "n.rs", sym("n.rs", "n"), "fn o() {}\n", std::nullopt}}});
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  // The null previous version matches the origin of none that FileCreate records.
  EXPECT_EQ(*applied->files.at("n.rs"),
            segment_for_path("n.rs", "fn n() {}\nfn o() {}\n", nullptr));

  // Edited, then deleted: gone, and not segmented.
  applied = apply(
      state, {edit(state, sym("a.rs", "a"), "fn a() {}\n"), {O::FileDelete{"a.rs", std::nullopt}}});
  // Deleting the file also drops its key from touched, so the last pass finds nothing to segment.
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  EXPECT_FALSE(applied->files.contains("a.rs"));
}

// A creation of a known file's blob takes its state, shared, without the
// blob being read: even a blob gone from the store. Any other creation is
// applied as without known files.
TEST_F(ApplyOpsTest, ACreationOfAKnownFileTakesItsState) {
  const WorkstreamState empty = state_of({});
  const Hash stored = *put_blob(store(), kRust);
  // Only hashed and never put in the store, so a creation that succeeds with it cannot have read
  // the blob.
  const Hash gone = protocol::hash_bytes("fn gone() {}\n");
  // A fresh copy at its own address. The pointer comparison below can then hold only if the known
  // record itself was used, not an equal one built from the blob.
  const auto known_rust =
      std::make_shared<const FileState>(*state_of({{"a.rs", kRust}}).files.at("a.rs"));
  const auto known_gone =
      std::make_shared<const FileState>(*state_of({{"g.rs", "fn gone() {}\n"}}).files.at("g.rs"));
  // There is no entry for b.rs, although its creation names the same blob as a.rs. Known files are
  // looked up by path, so b.rs is read from the store.
  const KnownFiles known = {{"a.rs", {known_rust, stored}}, {"g.rs", {known_gone, gone}}};
  const std::vector<Operation> ops = {{O::FileCreate{"a.rs", "", stored, std::nullopt}},
                                      {O::FileCreate{"b.rs", "", stored, std::nullopt}},
                                      {O::FileCreate{"g.rs", "", gone, std::nullopt}}};
  base::Result<WorkstreamState> applied = apply_ops(empty, ops, store(), known);
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  EXPECT_EQ(applied->files.at("a.rs"), known_rust);
  EXPECT_EQ(applied->files.at("g.rs"), known_gone);
  EXPECT_EQ(applied->files.at("b.rs")->render(), kRust);

  // A creation of another blob at a known file's key is applied as usual.
  const std::vector<Operation> other = {{O::FileCreate{"g.rs", "", stored, std::nullopt}}};
  applied = apply_ops(empty, other, store(), known);
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  EXPECT_EQ(applied->files.at("g.rs")->render(), kRust);
  const std::vector<Operation> unknown = {{O::FileCreate{"g.rs", "", gone, std::nullopt}}};
  // The same creation fails without known files, which shows that the success above came from the
  // known entry.
  EXPECT_FALSE(apply_ops(empty, unknown, store()).ok());
}

TEST_F(ApplyOpsTest, AFailureLeavesNoTrace) {
  const WorkstreamState state = state_of({{"a.rs", kRust}});
  const std::shared_ptr<const FileState> file = state.files.at("a.rs");
  // A copy by value, because the pointer check alone would miss a write made in place to the
  // shared record.
  const FileState copy = *file;
  // Both edits carry the hash of the input's a. The first changes a in the working files, so the
  // second finds another hash and fails when there is already work to discard.
  base::Result<WorkstreamState> applied =
      apply(state, {edit(state, sym("a.rs", "a"), "fn a() {}\n"),
                    edit(state, sym("a.rs", "a"), "fn a() { 5 }\n")});
  ASSERT_FALSE(applied.ok());
  const ApplyError* error = find_apply_error(applied.error());
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(std::holds_alternative<ApplyError::BaseHashMismatch>(error->v)) << error->text();
  EXPECT_EQ(state.files.at("a.rs"), file);
  EXPECT_EQ(*file, copy);
  EXPECT_EQ(state.id, WorkstreamState::compute_id(state.files));
}

// Creating a.rs would fail with FileExists, as the state already has it. Getting the path error of
// the third operation instead proves that all paths are checked before any rule runs.
TEST_F(ApplyOpsTest, AnInvalidPathAnywhereFailsBeforeAnyOperation) {
  const WorkstreamState state = state_of({{"a.rs", kRust}});
  // The first operation would fail on its own; the path is reported.
  base::Result<WorkstreamState> applied =
      apply(state, {{O::FileCreate{"a.rs", "", std::nullopt, std::nullopt}},
                    {O::FileDelete{"a.rs", std::nullopt}},
                    {O::FileMove{"a.rs", "x/../../y.rs"}}});
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(testing::apply_text(applied.error()),
            "invalid path: x/../../y.rs: 'x/../../y.rs' escapes the repository ('..' is not "
            "allowed)");

  // Paths that are canonical only once made so are applied as such.
  applied = apply(state, {{O::FileMove{"./a.rs", "b//a.rs"}}});
  // "./a.rs" becomes "a.rs", which finds the source, and "b//a.rs" becomes the key "b/a.rs".
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  EXPECT_TRUE(applied->files.contains("b/a.rs"));
}

// The edit is accepted because its base hash matches, yet its text must not reach the result: the
// file comes out equal to the input's.
TEST_F(ApplyOpsTest, AWithheldFileStaysWithheld) {
  FileState withheld;
  withheld.path = "secret.txt";
  withheld.status = protocol::FileStatus::Opaque;
  // The random id does no harm, since the result is compared with this same local record.
  withheld.withheld = protocol::Withheld{protocol::hash_bytes("old"), base::Uuid::new_v4()};
  const WorkstreamState state =
      WorkstreamState::from_files({{"secret.txt", std::make_shared<FileState>(withheld)}});
  base::Result<WorkstreamState> applied =
      apply(state, {{O::SymbolEdit{file_symbol_id("secret.txt"), withheld.hash(), "leaked\n",
                                   std::nullopt, std::nullopt}}});
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  EXPECT_EQ(*applied->files.at("secret.txt"), withheld);
  // The id is computed from the files, so an unchanged file set keeps it.
  EXPECT_EQ(applied->id, state.id);
}

}  // namespace
}  // namespace norle::engine
