// Stitch, promotion, review, history, message and code-search replies:
// their defaults, the members left out when written, and the records only
// an object carries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "response_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace response_records_test {

using namespace responses;

TEST(StitchRepliesTest, PromotionsSummariesAndSeeding) {
  const std::string promoted =
      R"([{"source_changeset":#,"outcome":)" + std::string(kRejectedJson) + "}]";
  const NorleResponse promote{Promote{{PromotedStitch{kHash, rejected()}}, {}, {}}};
  expect_reads(R"({"type":"promote","promoted":)" + promoted + "}", promote);
  // The last two lists of the reply default to empty, so one element after the tag is enough. With
  // none, the array is refused below at position 0 of 3.
  expect_reads(R"(["promote",)" + promoted + "]", promote);
  expect_reads(R"({"type":"promotions","items":[]})", NorleResponse{Promotions{}});
  expect_reads(R"({"type":"seeded","outcome":)" + std::string(kRejectedJson) +
                   R"(,"from_repo":"r","state":#,"files":3})",
               NorleResponse{Seeded{rejected(), "r", kHash, 3, {}}});
  // The outcome is written with its empty `symbols`, while the absent last field of Seeded leaves
  // no member.
  expect_round_trip(
      NorleResponse{Seeded{rejected(), "r", kHash, 3, {}}},
      R"({"type":"seeded","outcome":{"outcome":"rejected","reason":"r","symbols":[]},"from_repo":"r","state":#,"files":3})");
  const std::string summary = R"({"type":"workstream_summaries","items":[)";
  const std::string ws(kWorkstreamJson);
  // `last` is null here and left out in the refusals below, where the first complaint is about
  // `behind_parent`: both forms count as absent.
  expect_reads(
      summary + R"({"workstream":)" + ws +
          R"(,"seq":1,"last":null,"pending_suggestions":0,"open_change_requests":2,"behind_parent":true}]})",
      NorleResponse{
          WorkstreamSummaries{{WorkstreamSummary{workstream_info(), 1, {}, 0, 2, true}}}});
  // The array of a workstream and 1 holds two elements, yet the error says length 3: the third,
  // `last`, may be absent, so the first required element not found is the fourth, at position 3.
  // In the seeded row the outcome has no `symbols` and still passes, since the error is the
  // missing `state`.
  expect_refusals<NorleResponse>({
      {R"({"type":"promote"})", "missing field `promoted`"},
      {R"(["promote"])", short_array<NorleResponse>(0, "Promote", 3)},
      {R"({"type":"promotions","items":[{"from":"a","to":"b","changeset":#}]})",
       "missing field `target_changeset`"},
      {summary + R"({"workstream":)" + ws +
           R"(,"seq":1,"pending_suggestions":0,"open_change_requests":2}]})",
       "missing field `behind_parent`"},
      {summary + R"({"workstream":)" + ws +
           R"(,"seq":1,"pending_suggestions":0,"open_change_requests":2,"behind_parent":1}]})",
       "invalid type: integer `1`, expected a boolean"},
      {summary + "[" + ws + ",1]]}",
       "invalid length 3, expected struct WorkstreamSummary with 6 elements"},
      {R"({"type":"stitches_submitted","workstream":"w","outcomes":[]})", "missing field `head`"},
      {R"({"type":"seeded","outcome":{"outcome":"rejected","reason":"r"},"from_repo":"r","files":3})",
       "missing field `state`"},
      {R"({"type":"stitch"})", "missing field `outcome`"},
  });
}

TEST(ReviewRepliesTest, OutcomesAreLeftOutWhenAbsent) {
  // An absent `outcome` is neither written nor needed in the array form, unlike `broken_at` of
  // log_verified, which is written as null and needed there.
  expect_round_trip(NorleResponse{Undone{kHash, "e", {}}},
                    R"({"type":"undone","entry":#,"effect":"e"})");
  expect_reads(R"(["undone",#,"e"])", NorleResponse{Undone{kHash, "e", {}}});
  expect_round_trip(
      NorleResponse{Undone{kHash, "e", rejected()}},
      R"({"type":"undone","entry":#,"effect":"e","outcome":{"outcome":"rejected","reason":"r","symbols":[]}})");
  expect_reads(
      R"({"type":"reverted","outcome":)" + std::string(kRejectedJson) + R"(,"change_requests":[]})",
      NorleResponse{Reverted{rejected(), {}}});
  expect_reads(R"({"type":"resolution_points","items":[]})", NorleResponse{ResolutionPoints{}});
  // The two records are not read from arrays, so an empty one is refused by its type and not by
  // its length. `reverted` has no default for its second field, so an outcome alone is one short.
  expect_refusals<NorleResponse>({
      {R"({"type":"change_requests","items":[[]]})",
       "invalid type: sequence, expected struct ChangeRequestRecord"},
      {R"({"type":"suggestions","items":[[]]})",
       "invalid type: sequence, expected struct SuggestionRecord"},
      {R"({"type":"change_request"})", "missing field `item`"},
      {R"(["reverted",{"outcome":"rejected","reason":"r"}])",
       short_array<NorleResponse>(1, "Reverted", 2)},
  });
}

TEST(HistoryRepliesTest, LogAndHistories) {
  expect_reads(R"({"type":"log_verified","entries":10,"valid":true})",
               NorleResponse{LogVerified{10, true, {}}});
  // An object may omit `broken_at`, but it is written as null, so reading and writing again can
  // add a member. The array form with two of the three elements is refused below.
  expect_round_trip(NorleResponse{LogVerified{10, true, {}}},
                    R"({"type":"log_verified","entries":10,"valid":true,"broken_at":null})");
  expect_reads(R"({"type":"symbol_history","workstream":"w","symbol":"s","items":[]})",
               NorleResponse{SymbolHistory{"w", "s", {}, {}}});
  expect_round_trip(NorleResponse{SymbolHistory{"w", "s", {}, {}}},
                    R"({"type":"symbol_history","workstream":"w","symbol":"s","items":[]})");
  expect_reads(R"({"type":"history","workstream":"w","items":[],"more":false})",
               NorleResponse{History{"w", {}, false}});
  // `entries` is a number in log_verified and a list of records in log, so an array is a type
  // error in the first.
  expect_refusals<NorleResponse>({
      {R"(["log_verified",10,true])", short_array<NorleResponse>(2, "LogVerified", 3)},
      {R"({"type":"log_verified","entries":[],"valid":true})",
       "invalid type: sequence, expected u64"},
      {R"({"type":"log","entries":[[1]]})", "invalid type: sequence, expected struct LogRecord"},
      {R"({"type":"log","entries":[{"id":#}]})", "missing field `seq`"},
      {R"({"type":"history","workstream":"w","items":[]})", "missing field `more`"},
  });
}

TEST(MessageRepliesTest, MessagesAndCodeSearch) {
  expect_reads(R"({"type":"messages","messages":[],"unread":2})", NorleResponse{Messages{{}, 2}});
  expect_reads(R"({"type":"notices","items":[]})", NorleResponse{Notices{}});
  expect_round_trip(NorleResponse{MessagesRead{5}}, R"({"type":"messages_read","count":5})");
  // With no head and both flags false, only the workstream and the hits are written, the latter
  // even when empty.
  expect_round_trip(NorleResponse{CodeSearch{"w", {}, false, false, {}}},
                    R"({"type":"code_search","workstream":"w","hits":[]})");
  expect_round_trip(
      NorleResponse{CodeSearch{"w", kHash, true, true, {}}},
      R"({"type":"code_search","workstream":"w","head":#,"stale":true,"indexing":true,"hits":[]})");
  // An array may be short only where the fields not given have defaults. Here `head`, `stale` and
  // `indexing` do but `hits` does not, so `["code_search","w"]` fails at position 4 of 5, not at
  // 1.
  expect_refusals<NorleResponse>({
      {R"(["code_search","w"])", short_array<NorleResponse>(4, "CodeSearch", 5)},
      {R"({"type":"message_sent"})", "missing field `message`"},
      {R"({"type":"messages","messages":[]})", "missing field `unread`"},
  });

  const std::string hit =
      R"({"type":"code_search","workstream":"w","hits":[{"target":"t","file":"f","symbol":"s","kind":"function","signature":"g","line":1,"score":)";
  // ASSERT cannot be used in a lambda that returns a value, so a failed read is reported with
  // EXPECT and gives NaN. NaN equals nothing, so the caller's comparison fails too, and a failed
  // result is never dereferenced.
  const auto score_of = [&](std::string_view score) {
    auto r = read_on<NorleResponse>("buffered", hit + std::string(score) + "}]}");
    EXPECT_TRUE(r.ok()) << score << ": " << r.error().to_string();
    return r.ok() ? std::get<CodeSearch>(r->v).hits.at(0).score : std::nanf("");
  };
  // 1e300 fits a double but not a float: the score becomes infinity and is not refused. The next
  // cases check that 0.1 gives the nearest float and that an integer is taken as a score.
  EXPECT_EQ(score_of("1e300"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(score_of("0.1"), 0.1f);
  EXPECT_EQ(score_of("3"), 3.0f);
}

}  // namespace response_records_test
}  // namespace norle::protocol::testing
