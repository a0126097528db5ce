/*
 * Tests how changes between two states are found, carried onto a third and turned into change
 * requests. The fixture builds states from literal file contents, with target and source usually
 * derived from a common base; the assertions then look at the carried operations, the conflict
 * notes and the requests. Further cases call open_change_requests, side_text and signature_changes
 * directly, to reach outcomes such as two sides that ended alike or a blob the store lacks.
 */
#include "norle/engine/carry_changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apply_test_support.h"
#include "norle/engine/tree.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {
namespace {

using protocol::ChangeRequest;
using protocol::FileState;
using protocol::SymbolId;
using protocol::SymbolVersion;
using protocol::WorkstreamState;
using ::testing::ElementsAre;
using testing::sym;
using R = CarryConflictReason;

// Two functions with one number each, so a test can change one body and leave the other as the
// base had it.
const std::string kRustAB = "fn a() {\n    1\n}\n\nfn b() {\n    2\n}\n";

class CarryChangesTest : public testing::ApplyTest {
 protected:
  // The contents are the full file list of the new state: a file of the base that is not listed is
  // gone from the result.
  WorkstreamState on(const WorkstreamState& base, const Contents& contents) {
    return *state_from_files_on_base(base, contents, store());
  }
  // Fails the test on an error but still returns an empty value, so the caller's assertions can go
  // on without reading a failed result.
  CarriedChanges carry(const WorkstreamState& base, const WorkstreamState& target,
                       const WorkstreamState& source) {
    base::Result<CarriedChanges> carried = carry_changes(base, target, source, store());
    EXPECT_TRUE(carried.ok()) << testing::apply_text(carried.error());
    return carried.ok() ? std::move(*carried) : CarriedChanges{};
  }
};

TEST_F(CarryChangesTest, ChangedPathsAreThoseWithOtherContent) {
  const WorkstreamState x = state_of({{"a", "1\n"}, {"b", "2\n"}, {"c", "3\n"}});
  // y drops a, keeps b, changes c and adds d. Swapping the arguments gives the same set, as it
  // tells which paths differ and not in which direction.
  const WorkstreamState y = on(x, {{"b", "2\n"}, {"c", "changed\n"}, {"d", "4\n"}});
  EXPECT_THAT(changed_paths(x, y), ElementsAre("a", "c", "d"));
  EXPECT_THAT(changed_paths(y, x), ElementsAre("a", "c", "d"));
  EXPECT_TRUE(changed_paths(x, state_of({{"a", "1\n"}, {"b", "2\n"}, {"c", "3\n"}})).empty());
}

TEST_F(CarryChangesTest, ChangesCarryOrBecomeRequests) {
  const WorkstreamState base =
      state_of({{"a.rs", kRustAB}, {"n.txt", "notes\n"}, {"o.txt", "old\n"}});
  EXPECT_EQ(carry(base, base, base), CarriedChanges{});

  // S deleted n.txt and o.txt and edited a; T changed o.txt and b.
  const WorkstreamState source =
      on(base, {{"a.rs", "fn a() {\n    10\n}\n\nfn b() {\n    2\n}\n"}});
  const WorkstreamState target = on(base, {{"a.rs", "fn a() {\n    1\n}\n\nfn b() {\n    20\n}\n"},
                                           {"n.txt", "notes\n"},
                                           {"o.txt", "newer\n"}});
  const CarriedChanges carried = carry(base, target, source);
  std::vector<std::string> kinds;
  for (const auto& op : carried.ops) kinds.push_back(std::to_string(op.v.index()));
  // The edit of a (5) and the deletion of n.txt (1).
  EXPECT_THAT(kinds, ElementsAre("5", "1"));
  // T changed o.txt, so the deletion S made of it cannot carry; n.txt is untouched in T, so its
  // deletion can.
  ASSERT_EQ(carried.conflicts.size(), 1u);
  EXPECT_EQ(carried.conflicts[0].symbol, file_symbol_id("o.txt"));
  EXPECT_EQ(carried.conflicts[0].reason, R::Changed);
  ASSERT_EQ(carried.requests.size(), 1u);
  const ChangeRequest& request = carried.requests[0];
  EXPECT_EQ(request.symbol, file_symbol_id("o.txt"));
  EXPECT_EQ(request.base.text, "old\n");
  EXPECT_EQ(request.this_side.text, "newer\n");
  EXPECT_EQ(request.this_side.hash, target.files.at("o.txt")->hash());
  // S has no o.txt, and a missing file gives a version with neither text nor hash.
  EXPECT_EQ(request.other_side, SymbolVersion{});
  EXPECT_TRUE(request.affected_callers.empty());
  EXPECT_EQ(request.assignee, "");
  EXPECT_EQ(request.state, protocol::ChangeRequestState{protocol::ChangeRequestState::Open{}});
  EXPECT_EQ(request.id,
            change_request_id(request.symbol, request.base, request.this_side, request.other_side));

  // The carried changes applied to T hold both sides' work.
  base::Result<WorkstreamState> applied = apply(target, carried.ops);
  ASSERT_TRUE(applied.ok()) << testing::apply_text(applied.error());
  // The 10 comes from S and the 20 from T, which works because the edit was carried for the
  // function a and not for the whole file.
  EXPECT_EQ(applied->files.at("a.rs")->render(), "fn a() {\n    10\n}\n\nfn b() {\n    20\n}\n");
  EXPECT_FALSE(applied->files.contains("n.txt"));
}

TEST_F(CarryChangesTest, ABinaryFileChangedOnBothSidesIsOneRequestWithHashes) {
  // The byte FF never occurs in valid UTF-8, so these files have no text side. The space after it
  // also ends the hex escape, which would otherwise run on into the first letters of base.
  const WorkstreamState base = state_of({{"x.bin", "\xFF base"}});
  const WorkstreamState target = on(base, {{"x.bin", "\xFF target"}});
  const WorkstreamState source = on(base, {{"x.bin", "\xFF source"}});
  const CarriedChanges carried = carry(base, target, source);
  EXPECT_EQ(carried.conflicts.size(), 2u);  // its deletion and its creation
  ASSERT_EQ(carried.requests.size(), 1u);
  const ChangeRequest& request = carried.requests[0];
  EXPECT_EQ(request.symbol, file_symbol_id("x.bin"));
  EXPECT_EQ(request.this_side.text, std::nullopt);
  EXPECT_EQ(request.this_side.hash, target.files.at("x.bin")->hash());
  EXPECT_EQ(request.other_side.hash, source.files.at("x.bin")->hash());
  EXPECT_EQ(request.base.text, std::nullopt);
}

TEST_F(CarryChangesTest, RequestsOnlyWhereTheSidesDiffer) {
  const WorkstreamState base = state_of({{"a.rs", kRustAB}});
  const WorkstreamState target = on(base, {{"a.rs", "fn a() {\n    5\n}\n\nfn b() {\n    2\n}\n"}});
  // Differs from the target only by blanks after the closing brace of a, which normalization drops
  // before the sides are compared.
  const WorkstreamState same =
      on(base, {{"a.rs", "fn a() {\n    5\n}   \n\nfn b() {\n    2\n}\n"}});
  const WorkstreamState other = on(base, {{"a.rs", "fn a() {\n    6\n}\n\nfn b() {\n    2\n}\n"}});
  const SymbolId a = sym("a.rs", "a");
  // Two notes for one symbol, from operations 0 and 3, must give a single request.
  const std::vector<ConflictNote> notes = {{a, 0, R::Changed}, {a, 3, R::Changed}};
  EXPECT_TRUE(open_change_requests(notes, base, target, same, store()).empty());
  const std::vector<ChangeRequest> requests =
      open_change_requests(notes, base, target, other, store());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].this_side.text, "fn a() {\n    5\n}\n");
  EXPECT_EQ(requests[0].other_side.text, "fn a() {\n    6\n}\n");
  EXPECT_EQ(requests[0].base.hash, segment_of(base, a).content_hash());
  // Both sides lacking the symbol ended alike too.
  const std::vector<ConflictNote> gone = {{sym("a.rs", "zz"), 0, R::Missing}};
  EXPECT_TRUE(open_change_requests(gone, base, target, other, store()).empty());
}

TEST_F(CarryChangesTest, AMissingBlobOfTheSourceFailsTheCarry) {
  const WorkstreamState source = unstored_blob_state("x.bin");
  const FileState& binary = *source.files.at("x.bin");
  // With an empty base and target, x.bin is new in the source, so its bytes are needed and the
  // missing blob ends the carry with an error.
  base::Result<CarriedChanges> carried = carry_changes({}, {}, source, store());
  ASSERT_FALSE(carried.ok());
  EXPECT_EQ(testing::apply_text(carried.error()), "blob not in store: " + binary.blob->to_hex());
  // side_text drops the error: a hash and no text.
  const SymbolVersion side = side_text(source, file_symbol_id("x.bin"), store());
  EXPECT_EQ(side.text, std::nullopt);
  EXPECT_EQ(side.hash, binary.hash());
}

TEST_F(CarryChangesTest, SignatureChangesListNewAndChangedSignatures) {
  const WorkstreamState before = state_of({{"a.rs", kRustAB}});
  EXPECT_TRUE(signature_changes(before, before).empty());
  const WorkstreamState after =
      on(before,
         {{"a.rs", "fn a(x: u8) {\n    1\n}\n\nfn b() {\n    3\n}\n"}, {"c.rs", "fn c() {}\n"}});
  // The newer state goes first. Function a gained a parameter and c is new, so both are listed; b
  // changed only its body, from 2 to 3, and is left out.
  EXPECT_THAT(signature_changes(after, before), ElementsAre(sym("a.rs", "a"), sym("c.rs", "c")));
}

}  // namespace
}  // namespace norle::engine
