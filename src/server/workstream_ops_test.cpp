// The remote backend's workstream operations against the test server's
// workstream model.
#include <gtest/gtest.h>

#include <filesystem>

#include "norle/server/remote_backend.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "workstream_sync_test_support.h"

namespace norle::server {
namespace {

using test_support::error_text;
using test_support::SyncTest;
namespace rq = protocol::requests;
namespace rs = protocol::responses;
using Types = std::vector<std::string>;

const store::Actor kActor{"ada", "laptop", std::nullopt};

TEST_F(SyncTest, DeletingIsRefusedWithoutAskingTheServer) {
  RemoteBackend &backend = serve_model();
  // The workstream does exist, so the refusal cannot come from an unknown name.
  grow("team/api", 1);
  EXPECT_EQ(error_text(backend.delete_workstream(kActor, "team/api")),
            "Workstreams live on the Norle server and are never deleted "
            "('team/api' stays; "
            "'norle workstream remove team/api' archives it).");
  // Both ends are checked: no request arrived, and the model still has the workstream.
  EXPECT_TRUE(server_->recording().requests.empty());
  EXPECT_TRUE(model_->workstream("team/api").has_value());
}

TEST_F(SyncTest, ListingSyncsEachWorkstreamInOrderAndStopsAtTheFirstFailure) {
  RemoteBackend &backend = serve_model();
  grow("a", 1);
  grow("b", 1, 2);
  grow("c", 1, 3);
  // Given to the model directly, which changes the server's state without adding to the recorded
  // requests.
  ASSERT_TRUE(model_->answer({rq::ArchiveWorkstream{"c", false}}));

  base::Result<std::vector<protocol::WorkstreamMeta>> active = backend.list_workstreams(false);
  ASSERT_TRUE(active) << active.error().to_string();
  // "c" is archived, so a listing without archived workstreams leaves it out.
  ASSERT_EQ(active->size(), 2u);
  EXPECT_EQ((*active)[0].slug, "a");
  EXPECT_EQ((*active)[1].slug, "b");
  EXPECT_EQ((*active)[1].history.size(), 1u);
  EXPECT_EQ(requests_of<rq::ListWorkstreams>(), (std::vector{rq::ListWorkstreams{false}}));
  // The listed descriptions are used: none is asked again.
  EXPECT_TRUE(requests_of<rq::GetWorkstream>().empty());
  // The listing did more than return records: it also left the cache of "b" at the server's head.
  EXPECT_EQ(cache_of("b").synced_head, info_of("b").head);

  base::Result<std::vector<protocol::WorkstreamMeta>> all = reopen().list_workstreams(true);
  ASSERT_TRUE(all) << all.error().to_string();
  ASSERT_EQ(all->size(), 3u);
  // With archived workstreams included, "c" comes last and carries its archive time.
  EXPECT_TRUE((*all)[2].archived_at.has_value());

  // b's parent is unknown to the server: c is never synced.
  model_->set_parent("b", "ghost");
  // Counted beforehand, so that only the requests of the next listing are compared.
  const std::size_t promotions = requests_of<rq::ListPromotions>().size();
  // The error names the missing parent, not "b", whose sync ran into it.
  EXPECT_EQ(error_text(reopen().list_workstreams(true)),
            "Workstream 'ghost' not found on the Norle server. List "
            "workstreams with 'norle "
            "workstream list'.");
  const std::vector<rq::ListPromotions> asked = requests_of<rq::ListPromotions>();
  // Exactly one more, and it is for "a": "b" failed at its parent before asking for promotions,
  // and "c" was not reached.
  ASSERT_EQ(asked.size(), promotions + 1);
  EXPECT_EQ(asked.back().from, "a");
}

TEST_F(SyncTest, ActiveWorkstreamsAreListedWithoutSyncing) {
  RemoteBackend &backend = serve_model();
  grow("main", 1);
  grow("dev", 1, 2);
  model_->set_parent("dev", "main");
  // An archived workstream, which has to be missing from the result below.
  ASSERT_TRUE(model_->answer({rq::CreateWorkstream{"old", std::nullopt, std::nullopt}}));
  ASSERT_TRUE(model_->answer({rq::ArchiveWorkstream{"old", false}}));

  base::Result<std::vector<store::ActiveWorkstream>> active = backend.list_active_workstreams();

  ASSERT_TRUE(active) << active.error().to_string();
  // "dev" comes first although "main" was grown first: the result follows the order of the
  // server's reply.
  EXPECT_EQ(*active, (std::vector<store::ActiveWorkstream>{
                         {"dev", "main", info_of("dev").head},
                         {"main", std::nullopt, info_of("main").head},
                     }));
  // The listing is the only request, which shows that no workstream was synced.
  EXPECT_EQ(request_types(), Types{"list_workstreams"});
}

TEST_F(SyncTest, AWorkstreamExistsWhenTheServerDescribesIt) {
  RemoteBackend &backend = serve_model();
  grow("main", 1);
  // Two refusals with opposite outcomes: BadRequest has to read as "does not exist", Unavailable
  // has to stay an error.
  protocol::ServerError bad;
  bad.code = protocol::ErrorCode::BadRequest;
  bad.message = "bad name";
  protocol::ServerError busy;
  busy.code = protocol::ErrorCode::Unavailable;
  busy.message = "busy";

  // "(ok)" is the text for a result without an error: an unknown workstream is a plain false, not
  // a failure.
  EXPECT_EQ(error_text(backend.workstream_exists("nowhere")), "(ok)");
  EXPECT_FALSE(*backend.workstream_exists("nowhere"));
  script("get_workstream", {bad});
  EXPECT_FALSE(*backend.workstream_exists("bad name"));
  // The scripted refusal serves one request; the next question about "main" gets the model's own
  // answer.
  script("get_workstream", {busy});
  EXPECT_EQ(error_text(backend.workstream_exists("main")), "the Norle server refused: busy");

  base::Result<bool> exists = backend.workstream_exists("main");
  ASSERT_TRUE(exists) << exists.error().to_string();
  EXPECT_TRUE(*exists);
  // Synced with the description that came: known now, asked no more.
  EXPECT_EQ(cache_of("main").synced_head, info_of("main").head);
  // Neither of the two calls below may raise this count, as both are answered from what was
  // synced.
  const std::size_t seen = requests_seen();
  EXPECT_TRUE(*backend.workstream_exists("main"));
  ASSERT_TRUE(backend.get_workstream("main"));
  EXPECT_EQ(requests_seen(), seen);
}

TEST_F(SyncTest, CreatingArchivingAndRestoringReturnTheRecordAfterTheChange) {
  RemoteBackend &backend = serve_model();
  grow("main", 2);
  // Puts "main" in the cache and asks for it once, which the request count after the creation
  // relies on.
  ASSERT_TRUE(backend.get_workstream("main"));

  store::CreateRequest create{"dev", "main", {}};
  // Only the inherit mode is changed; the request still carries both settings, with ownership at
  // its default of Repo.
  create.settings.inherit = protocol::InheritMode::Manual;
  base::Result<protocol::WorkstreamMeta> created = backend.create_workstream(kActor, create);
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_EQ(requests_of<rq::CreateWorkstream>(),
            (std::vector{rq::CreateWorkstream{
                "dev", "main",
                protocol::WorkstreamSettings{protocol::OwnershipMode::Repo,
                                             protocol::InheritMode::Manual}}}));
  EXPECT_EQ(created->slug, "dev");
  EXPECT_EQ(created->parent, "main");
  // A new workstream starts at the head of its parent.
  EXPECT_EQ(created->head, info_of("main").head);
  EXPECT_EQ(created->settings.inherit, protocol::InheritMode::Manual);
  // The caches were forgotten: the parent was asked for again.
  EXPECT_EQ(requests_of<rq::GetWorkstream>().size(), 2u);

  // The reply is scripted so that the report has something to count. The lists have the lengths 1,
  // 3 and 2, so a count taken from the wrong list would show.
  rs::WorkstreamArchived archived;
  archived.workstream = info_of("dev");
  archived.workstream.archived_at = base::Timestamp::from_unix(1767225700, 0);
  archived.workstream.archived_by = "ada";
  archived.unpromoted = 2;
  archived.closed_change_requests = {base::Uuid::new_v4()};
  archived.closed_suggestions = {base::Uuid::new_v4(), base::Uuid::new_v4(), base::Uuid::new_v4()};
  archived.released_claims = {"src/a.rs", "src/b.rs"};
  script("archive_workstream", {archived});
  base::Result<store::ArchiveReport> report = backend.archive_workstream(kActor, "dev", true);
  ASSERT_TRUE(report) << report.error().to_string();
  // `force` arrives as true, just as the caller gave it.
  EXPECT_EQ(requests_of<rq::ArchiveWorkstream>(),
            (std::vector{rq::ArchiveWorkstream{"dev", true}}));
  EXPECT_EQ(report->workstream.archived_at, archived.workstream.archived_at);
  EXPECT_EQ(report->workstream.archived_by, "ada");
  EXPECT_EQ(report->unpromoted, 2u);
  EXPECT_EQ(report->closed_change_requests, 1u);
  EXPECT_EQ(report->closed_suggestions, 3u);
  EXPECT_EQ(report->released_claims, 2u);

  // The scripted reply did not change the model, where "dev" is still active, so it is archived
  // there now to give the restore something to undo.
  ASSERT_TRUE(model_->answer({rq::ArchiveWorkstream{"dev", false}}));
  base::Result<protocol::WorkstreamMeta> restored = backend.restore_workstream(kActor, "dev");
  ASSERT_TRUE(restored) << restored.error().to_string();
  EXPECT_FALSE(restored->archived_at.has_value());
  // The cache holds the description from after the restore, not the archived one.
  EXPECT_EQ(cache_of("dev").info, info_of("dev"));

  // Refusals and odd replies come back as they are.
  EXPECT_EQ(error_text(backend.restore_workstream(kActor, "nowhere")),
            "the Norle server refused: workstream nowhere not found");
  // Ok is a valid reply of the wrong kind, so it has to become an error and not an empty record.
  script("create_workstream", {rs::Ok{}});
  EXPECT_EQ(error_text(backend.create_workstream(kActor, {"x", std::nullopt, {}})),
            unexpected_reply_error({rs::Ok{}}).to_string());
  // The script answered in place of the model, which therefore never created "x".
  EXPECT_FALSE(model_->workstream("x").has_value());
}

TEST_F(SyncTest, RecordingAnIntegrationReadsTheWorkstreamFromTheServer) {
  // Nothing is grown here, so the server does not know "main".
  RemoteBackend &backend = serve_model();
  store::IntegrationRequest request;
  request.workstream = "main";
  // One blank change request is enough, since the call fails on the workstream itself.
  request.change_requests.emplace_back();
  EXPECT_EQ(error_text(backend.record_integration(kActor, request)),
            "Workstream 'main' not found on the Norle server. List workstreams "
            "with 'norle "
            "workstream list'.");
  // The failure comes before anything is written: there is no operation log and no change request
  // record.
  EXPECT_FALSE(std::filesystem::exists(root_ / ".norle/oplog.jsonl"));
  EXPECT_TRUE(store::list_change_request_records(*repo_, "main").value().empty());
}

}  // namespace
}  // namespace norle::server
