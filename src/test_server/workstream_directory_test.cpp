/*
 * Asks a workstream model to create, archive, restore and list workstreams and to list promotions,
 * and checks the replies. The tests seed a model directly, send requests through answer() and
 * unwrap the reply with reply_as, which fails the test on another type. In the first test the
 * steps build on each other, as "dev" is created, archived and restored in turn, so they cannot be
 * reordered.
 */
#include <gtest/gtest.h>

#include "norle/test_server/workstream_model.h"

namespace norle::test_server {
namespace {

using protocol::NorleRequest;
using protocol::NorleResponse;
namespace rq = protocol::requests;
namespace rs = protocol::responses;

template <typename R>
R reply_as(const std::optional<NorleResponse>& response) {
  // No reply and a reply of another type both become null here, so the mismatch is recorded and
  // the test goes on with a default R.
  const R* r = response ? std::get_if<R>(&response->v) : nullptr;
  EXPECT_NE(r, nullptr);
  return r != nullptr ? *r : R{};
}

std::vector<std::string> slugs(const rs::Workstreams& listed) {
  std::vector<std::string> out;
  for (const protocol::WorkstreamInfo& info : listed.workstreams) out.push_back(info.slug);
  return out;
}

TEST(WorkstreamDirectory, WorkstreamsAreCreatedUnderTheirParentArchivedAndRestored) {
  WorkstreamModel model;
  protocol::Hash head;
  head.bytes.fill(3);
  model.add_workstream("main", head);

  // Only "main" was given a head, so "dev" can match it only by taking it from its parent.
  const auto created = reply_as<rs::Workstream>(
      model.answer(NorleRequest{rq::CreateWorkstream{"dev", "main", std::nullopt}}));
  EXPECT_EQ(created.workstream.slug, "dev");
  EXPECT_EQ(created.workstream.parent, "main");
  EXPECT_EQ(created.workstream.head, head);
  EXPECT_EQ(reply_as<rs::Workstream>(model.answer(NorleRequest{rq::GetWorkstream{"dev"}})),
            created);

  const auto archived = reply_as<rs::WorkstreamArchived>(
      model.answer(NorleRequest{rq::ArchiveWorkstream{"dev", false}}));
  EXPECT_TRUE(archived.workstream.archived_at.has_value());
  EXPECT_EQ(
      slugs(reply_as<rs::Workstreams>(model.answer(NorleRequest{rq::ListWorkstreams{false}}))),
      std::vector<std::string>{"main"});
  // Slug order is expected: "dev" comes before "main" although it was made later.
  EXPECT_EQ(slugs(reply_as<rs::Workstreams>(model.answer(NorleRequest{rq::ListWorkstreams{true}}))),
            (std::vector<std::string>{"dev", "main"}));
  const auto restored =
      reply_as<rs::Workstream>(model.answer(NorleRequest{rq::RestoreWorkstream{"dev"}}));
  EXPECT_FALSE(restored.workstream.archived_at.has_value());

  // By now "dev" is restored and its name taken; the other requests name a workstream or parent
  // that does not exist.
  const std::vector<NorleRequest> refused = {
      NorleRequest{rq::CreateWorkstream{"dev", std::nullopt, std::nullopt}},
      NorleRequest{rq::CreateWorkstream{"x", "nowhere", std::nullopt}},
      NorleRequest{rq::GetWorkstream{"nowhere"}},
      NorleRequest{rq::ArchiveWorkstream{"nowhere", true}},
  };
  for (const NorleRequest& request : refused)
    reply_as<protocol::ServerError>(model.answer(request));
}

TEST(WorkstreamDirectory, PromotionsAreListedByTheirEnds) {
  WorkstreamModel model;
  // Two records leave "dev" and two end at "prod", so either filter alone matches two and both
  // together match just b.
  const protocol::PromotionRecord a{"dev", "main", {}, {}}, b{"dev", "prod", {}, {}},
      c{"main", "prod", {}, {}};
  for (const auto& p : {a, b, c}) model.add_promotion(p);
  auto listed = [&](std::optional<std::string> from, std::optional<std::string> to) {
    return reply_as<rs::Promotions>(model.answer(NorleRequest{rq::ListPromotions{from, to}})).items;
  };
  EXPECT_EQ(listed("dev", std::nullopt), (std::vector{a, b}));
  EXPECT_EQ(listed(std::nullopt, "prod"), (std::vector{b, c}));
  EXPECT_EQ(listed("dev", "prod"), (std::vector{b}));
  EXPECT_EQ(listed(std::nullopt, std::nullopt).size(), 3u);
}

}  // namespace
}  // namespace norle::test_server
