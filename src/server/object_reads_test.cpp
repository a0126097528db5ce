// States and changesets read through the remote backend: the local store
// first, else the test server, with what it sends checked before storing.
#include <gtest/gtest.h>

#include "norle/server/remote_backend.h"
#include "norle/store/objects/state_objects.h"
#include "workstream_sync_test_support.h"

namespace norle::server {
namespace {

using test_support::error_text;
using test_support::SyncTest;
namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Changeset;
using protocol::Operation;
using protocol::short_hash;

// The path goes into both the intent and the single file creation, so different paths give
// changesets with different contents and ids.
Changeset changeset_creating(std::string path) {
  return Changeset::create(
      {.intent = "add " + path, .ops = {Operation{Operation::FileCreate{path, "x\n", {}, {}}}}});
}

// Fills in the changesets alone; with an empty list the reply is still of the expected type but
// lacks what was asked for.
rs::Objects sending(std::vector<Changeset> changesets) {
  rs::Objects objects;
  objects.changesets = std::move(changesets);
  return objects;
}

// Covers the three ways a read can go: found in the store, fetched from the server, and found in
// the store because an earlier read fetched it.
TEST_F(SyncTest, AChangesetIsReadHereFirstAndFromTheServerOnlyWhenMissing) {
  RemoteBackend& backend = serve_model();
  const Changeset local = changeset_creating("here.txt");
  ASSERT_TRUE(store::store_changeset(*repo_, local));
  base::Result<Changeset> read = backend.read_changeset(local.id);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, local);
  // No request of any type was made, so the answer came from the store.
  EXPECT_TRUE(request_types().empty());

  const Changeset remote = changeset_creating("there.txt");
  const Changeset other = changeset_creating("other.txt");
  // The unrequested changeset is placed first, so a read that simply took the first entry of the
  // reply would return the wrong one.
  script("get_objects", {sending({other, remote})});
  read = backend.read_changeset(remote.id);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, remote);
  const std::vector<rq::GetObjects> asked = requests_of<rq::GetObjects>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (rq::GetObjects{protocol::ObjectKindName::Changeset, {remote.id}}));
  // Stored: the next read asks nothing; the other changeset was not kept.
  EXPECT_TRUE(backend.read_changeset(remote.id));
  EXPECT_EQ(requests_of<rq::GetObjects>().size(), 1u);
  EXPECT_FALSE(store::load_changeset(*repo_, other.id));
}

// Runs one case for each way a reply can be refused: the changeset is absent, its contents do not
// fit its id, or its id fits but the contents are invalid.
TEST_F(SyncTest, AChangesetTheServerDoesNotSendAsAskedIsNotStored) {
  const Changeset wanted = changeset_creating("a.txt");
  Changeset forged = changeset_creating("b.txt");
  // The contents of b.txt now claim the id of a.txt, so the search by id finds the entry and the
  // id check has to refuse it.
  forged.id = wanted.id;
  Changeset unsafe = changeset_creating("c.txt");
  // The leading "./" in the path is what makes this changeset invalid. The id is computed again
  // after the change, so that the id check passes and the later content check is reached.
  unsafe.ops.push_back(Operation{Operation::FileDelete{"./c.txt", {}}});
  unsafe.id = unsafe.compute_id();
  const std::string id10 = short_hash(wanted.id);
  struct Case {
    rs::Objects reply;
    Changeset asked;
    std::string text;
  };
  // An empty text marks the case whose full message is not spelled out here; for that one the loop
  // compares just the start of the error.
  const Case cases[] = {
      {sending({}), wanted, "changeset " + id10 + " is not on the Norle server"},
      {sending({changeset_creating("d.txt")}), wanted,
       "changeset " + id10 + " is not on the Norle server"},
      {sending({forged}), wanted,
       "changeset " + id10 + " from the Norle server does not match its id"},
      {sending({unsafe}), unsafe, ""},
  };
  RemoteBackend& backend = serve_model();
  for (const Case& c : cases) {
    // Three cases ask for the same id. That works because a refused changeset is not stored, so
    // each read has to go to the server again and meets its own reply.
    script("get_objects", {c.reply});
    const std::string text = error_text(backend.read_changeset(c.asked.id));
    if (c.text.empty()) {
      EXPECT_TRUE(text.starts_with("the Norle server sent an invalid changeset " +
                                   short_hash(c.asked.id) + ": "))
          << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_FALSE(store::load_changeset(*repo_, c.asked.id));
  }
}

// Fetches a state once and reads it twice, comparing both results with the state the test server
// holds.
TEST_F(SyncTest, AStateIsReadHereWhenStoredAndFetchedOtherwise) {
  RemoteBackend& backend = serve_model();
  grow("main", 2);
  const protocol::Hash head = info_of("main").head;
  const store::SharedState expected = served_state(head);

  base::Result<store::SharedState> fetched = backend.read_state(head);
  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_EQ(**fetched, *expected);
  EXPECT_TRUE(store::has_state(*repo_, head));
  // The number of page requests depends on the state, so it is remembered rather than fixed; the
  // second read must leave it unchanged.
  const std::size_t pages = requests_of<rq::GetStatePage>().size();
  EXPECT_GT(pages, 0u);

  base::Result<store::SharedState> again = backend.read_state(head);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(**again, *expected);
  EXPECT_EQ(requests_of<rq::GetStatePage>().size(), pages);
}

}  // namespace
}  // namespace norle::server
