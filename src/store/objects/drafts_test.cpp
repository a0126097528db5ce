#include "norle/store/objects/drafts.h"

#include <gtest/gtest.h>

#include "norle/json/json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/objects/fs_store.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using protocol::Draft;
using test_support::kHash;
using test_support::kHex;
using test_support::read_text;
using test_support::write_text;

const base::Uuid kGroup = *base::Uuid::parse("a1b2c3d4-e5f6-4789-8abc-def012345678");

Draft sample_draft() {
  Draft draft;
  draft.base_head = kHash;
  draft.updated_at = base::Timestamp::from_unix(1700000000, 0);
  draft.ops.push_back(protocol::Operation{protocol::Operation::FileDelete{"a.rs", {}}});
  draft.groups.push_back(kGroup);
  draft.seen["a.rs::f"] = protocol::SeenVersion{kHash, kHash};
  return draft;
}

using DraftsTest = test_support::RepoTest;

TEST_F(DraftsTest, DraftFileIsPrettyInDeclarationOrderAndReadsBack) {
  const Draft draft = sample_draft();
  ASSERT_TRUE(save_draft(*repo_, "tester", "feature/x", draft).ok());
  const fs::path file = repo_->dir() / "drafts" / "tester" / "feature%2Fx.json";
  EXPECT_EQ(draft_path(repo_->dir(), "tester", "feature/x"), file);
  // No "reverts" and "awaiting": empty lists are left out.
  EXPECT_EQ(read_text(file), R"({
  "base_head": ")" + kHex + R"(",
  "ops": [
    {
      "FileDelete": {
        "path": "a.rs"
      }
    }
  ],
  "groups": [
    "a1b2c3d4-e5f6-4789-8abc-def012345678"
  ],
  "updated_at": "2023-11-14T22:13:20Z",
  "seen": {
    "a.rs::f": {
      "whole": ")" + kHex + R"(",
      "body": ")" + kHex + R"("
    }
  }
})");
  EXPECT_EQ(**load_draft(*repo_, "tester", "feature/x"), draft);
  EXPECT_EQ(*load_draft(*repo_, "tester", "main"), std::nullopt);
  EXPECT_EQ(*load_draft(*repo_, "other", "feature/x"), std::nullopt);

  write_text(file, R"({"base_head": ")" + kHex + R"("})");
  EXPECT_EQ(load_draft(*repo_, "tester", "feature/x").error().to_string(),
            "parsing " + file.string() + ": missing field `updated_at` at line 1 column 81");
}

TEST_F(DraftsTest, AnEmptyDraftRemovesItsFile) {
  const fs::path file = draft_path(repo_->dir(), "tester", "main");
  Draft empty = sample_draft();
  empty.ops.clear();
  empty.groups.clear();
  empty.awaiting.push_back({kGroup, "ann", "main", {}, "tidy", {}});
  EXPECT_TRUE(is_empty_draft(empty));  // awaiting entries and seen marks keep nothing
  for (auto keep :
       {+[](Draft& d) { d.ops = sample_draft().ops; }, +[](Draft& d) { d.groups = {kGroup}; },
        +[](Draft& d) { d.reverts = {kHash}; }}) {
    Draft draft = empty;
    keep(draft);
    EXPECT_FALSE(is_empty_draft(draft));
    ASSERT_TRUE(save_draft(*repo_, "tester", "main", draft).ok());
    EXPECT_TRUE(fs::exists(file));
    ASSERT_TRUE(save_draft(*repo_, "tester", "main", empty).ok());
    EXPECT_FALSE(fs::exists(file));
  }
  ASSERT_TRUE(save_draft(*repo_, "tester", "main", empty).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.parent_path() / "main.json"));

  fs::create_directories(file / "inside");
  EXPECT_FALSE(save_draft(*repo_, "tester", "main", empty).ok());
  EXPECT_TRUE(fs::exists(file / "inside"));
}

TEST_F(DraftsTest, KeptCopyIsTheCompactJsonAsABlob) {
  const Draft draft = sample_draft();
  std::string compact;
  json::to_compact(draft, compact);
  const protocol::Hash id = *store_draft_object(*repo_, draft);
  EXPECT_EQ(id, protocol::hash_bytes(compact));
  EXPECT_EQ(read_text(blob_object_path(repo_->objects_dir(), id)), compact);
  EXPECT_EQ(*store_draft_object(*repo_, draft), id);
  EXPECT_FALSE(fs::exists(repo_->dir() / "drafts"));
}

TEST_F(DraftsTest, SessionsWithADraftOfOneWorkstream) {
  EXPECT_TRUE(sessions_with_draft(*repo_, "feature/x").empty());
  for (const char* session : {"zed", "ann", "bob"})
    ASSERT_TRUE(save_draft(*repo_, session, session == std::string("bob") ? "main" : "feature/x",
                           sample_draft())
                    .ok());
  fs::create_directories(repo_->dir() / "drafts" / "cat" / "feature");
  write_text(repo_->dir() / "drafts" / "cat" / "feature" / "x.json", "{}");
  fs::create_directories(repo_->dir() / "drafts" / "bad\xff");
  write_text(repo_->dir() / "drafts" / "bad\xff" / "feature%2Fx.json", "{}");
  EXPECT_EQ(sessions_with_draft(*repo_, "feature/x"),
            (std::vector<std::string>{"ann", "bad\xef\xbf\xbd", "zed"}));
  EXPECT_EQ(sessions_with_draft(*repo_, "main"), std::vector<std::string>{"bob"});
}

}  // namespace
}  // namespace norle::store
