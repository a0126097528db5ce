/*
 * Runs saving, loading and storing of drafts against a repository folder made by the fixture.
 * Since a load may be answered from a kept entry, many checks compare it with a plain parse of the
 * same file, errors included. To provoke a stale answer, tests rewrite or remove the file without
 * going through save_draft. One test loads on several threads while another saves.
 */
#include "norle/store/objects/drafts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "norle/json/json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/record_file.h"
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

// Fills the operations, groups and seen marks but leaves the reverts and awaiting lists empty. The
// fixed time 1700000000 is the 2023-11-14T22:13:20Z of the expected text.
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
  // The slash is written as %2F, so the workstream adds no folder level.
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
  // The first star opens the result and the second the optional, so a missing draft differs from a
  // failed load.
  EXPECT_EQ(**load_draft(*repo_, "tester", "feature/x"), draft);
  EXPECT_EQ(*load_draft(*repo_, "tester", "main"), std::nullopt);
  EXPECT_EQ(*load_draft(*repo_, "other", "feature/x"), std::nullopt);

  // Replaces the file without save_draft. The text has 15 characters up to the hash, 64 hex
  // digits, a quote and a brace: 81 in all, the column in the error.
  write_text(file, R"({"base_head": ")" + kHex + R"("})");
  EXPECT_EQ(load_draft(*repo_, "tester", "feature/x").error().to_string(),
            "parsing " + file.string() + ": missing field `updated_at` at line 1 column 81");
}

TEST_F(DraftsTest, AnEmptyDraftRemovesItsFile) {
  const fs::path file = draft_path(repo_->dir(), "tester", "main");
  Draft empty = sample_draft();
  empty.ops.clear();
  empty.groups.clear();
  // Together with the seen mark from the sample, this leaves a draft that has content but still
  // counts as empty.
  empty.awaiting.push_back({kGroup, "ann", "main", {}, "tidy", {}});
  EXPECT_TRUE(is_empty_draft(empty));  // awaiting entries and seen marks keep nothing
  // The plus turns each lambda into a plain function pointer, giving the list one element type.
  // Each function fills one of the three lists that make a draft worth keeping.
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
  // The file is already gone after the loop, so this shows that removing a missing file is no
  // error.
  ASSERT_TRUE(save_draft(*repo_, "tester", "main", empty).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.parent_path() / "main.json"));

  // A folder with something in it cannot be removed as a file, so the save must report failure and
  // leave the content in place.
  fs::create_directories(file / "inside");
  EXPECT_FALSE(save_draft(*repo_, "tester", "main", empty).ok());
  EXPECT_TRUE(fs::exists(file / "inside"));
}

// A load of the file at `file` (tester's draft of main) gives what parsing
// its bytes gives, error texts included, and the object of that draft.
void expect_loads_as_parse(const Repo& repo, const fs::path& file) {
  // Parses the text directly, without the kept drafts, to get the expected outcome.
  const base::Result<Draft> parsed = parse_record<Draft>(file, read_text(file));
  base::Result<LoadedDraft> loaded = load_draft_with_object(repo, "tester", "main");
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(loaded.ok(), parsed.ok());
  if (!parsed.ok()) {
    EXPECT_EQ(loaded.error().to_string(), parsed.error().to_string());
    return;
  }
  ASSERT_TRUE(loaded->draft);
  EXPECT_EQ(*loaded->draft, *parsed);
  // Moves the draft away first, to show that object() does not depend on the caller's copy.
  const Draft taken = std::move(*loaded->draft);
  const DraftObject want = draft_object(*parsed);
  // Asked twice, since a second call must give the same object as the first.
  for (int i = 0; i < 2; ++i) {
    const DraftObject object = loaded->object();
    EXPECT_EQ(object.bytes, want.bytes);
    EXPECT_EQ(object.id, want.id);
  }
}

// Takes a plain function pointer, which is enough for lambdas that capture nothing.
Draft changed_sample(void (*change)(Draft&)) {
  Draft draft = sample_draft();
  change(draft);
  return draft;
}

TEST_F(DraftsTest, ASavedDraftLoadsAsAParseOfItsFile) {
  using protocol::Operation;
  const fs::path file = draft_path(repo_->dir(), "tester", "main");
  const Draft drafts[] = {
      sample_draft(),
      changed_sample([](Draft& d) { d.updated_at = base::Timestamp::from_unix(1700000000, 5); }),
      changed_sample([](Draft& d) {
        // Mixes two-byte characters, a newline, a tab, a quote and a control character, so that
        // both raw bytes and escapes pass through writer and reader.
        d.ops.push_back(
            Operation{Operation::FileCreate{"\xc3\xa9.txt", "na\xc3\xafve\n\t\"\x01", {}, {}}});
      }),
      // Written with their bytes as they are, which the reader refuses.
      changed_sample([](Draft& d) {
        // A lone 0xff is not UTF-8. The save succeeds but keeps no entry, so the load has to go to
        // the file and fail as the parse does.
        d.ops.push_back(Operation{Operation::FileCreate{"b", "\xff", {}, {}}});
      }),
      changed_sample([](Draft& d) { d.seen["\xc3"] = protocol::SeenVersion{}; }),
      // A leap second.
      changed_sample(
          [](Draft& d) { d.updated_at = base::Timestamp::from_unix(1483228799, 1500000000); }),
  };
  for (const Draft& draft : drafts) {
    const DraftObject object = draft_object(draft);
    // Saves each draft without and with a ready object; the cast gives both list elements one
    // type.
    for (const DraftObject* given : {static_cast<const DraftObject*>(nullptr), &object}) {
      ASSERT_TRUE(save_draft(*repo_, "tester", "main", draft, given).ok());
      SCOPED_TRACE(read_text(file));
      expect_loads_as_parse(*repo_, file);
      expect_loads_as_parse(*repo_, file);  // again, from what the first load kept
    }
  }
}

TEST_F(DraftsTest, AFileChangedOnDiskIsParsedAnew) {
  const fs::path file = draft_path(repo_->dir(), "tester", "main");
  ASSERT_TRUE(save_draft(*repo_, "tester", "main", sample_draft()).ok());
  const std::string saved = read_text(file);
  std::string same_size = saved;
  // The first match is the base_head value. One changed digit leaves the length as it was, so a
  // comparison by size would miss it.
  same_size[same_size.find(kHex)] = 'f';
  std::string other;
  json::to_pretty(changed_sample([](Draft& d) { d.reverts = {kHash}; }), other);
  // Goes back to earlier texts as well, so an entry kept for older bytes must not answer for newer
  // ones.
  for (const std::string& text : {same_size, other, saved, same_size}) {
    write_text(file, text);
    SCOPED_TRACE(text);
    expect_loads_as_parse(*repo_, file);
    expect_loads_as_parse(*repo_, file);
  }
  // The last text written was the one with the changed digit, so the load must differ from the
  // sample.
  EXPECT_NE(**load_draft(*repo_, "tester", "main"), sample_draft());
}

TEST_F(DraftsTest, ARemovedDraftFileLoadsAsNone) {
  const fs::path file = draft_path(repo_->dir(), "tester", "main");
  ASSERT_TRUE(save_draft(*repo_, "tester", "main", sample_draft()).ok());
  const std::string saved = read_text(file);
  fs::remove(file);
  // The save left a kept entry, which must not stand in for the missing file.
  EXPECT_EQ(*load_draft(*repo_, "tester", "main"), std::nullopt);
  write_text(file, saved);
  EXPECT_EQ(**load_draft(*repo_, "tester", "main"), sample_draft());

  // This new draft counts as empty, so the save removes the file. Putting the old text back must
  // then load the old draft again.
  ASSERT_TRUE(save_draft(*repo_, "tester", "main", Draft::create(kHash)).ok());
  EXPECT_EQ(*load_draft(*repo_, "tester", "main"), std::nullopt);
  write_text(file, saved);
  EXPECT_EQ(**load_draft(*repo_, "tester", "main"), sample_draft());
}

TEST_F(DraftsTest, ABadFileFailsAsItsParse) {
  const fs::path file = draft_path(repo_->dir(), "tester", "main");
  ASSERT_TRUE(save_draft(*repo_, "tester", "main", sample_draft()).ok());
  const std::string saved = read_text(file);
  std::string cut = saved;
  // Replaces the closing brace with a space: the size stays the same but the object is left open.
  cut.back() = ' ';
  // Covers trailing text, an empty file, a bad byte and a wrong JSON type. The good text comes
  // last, to show that earlier failures do not affect it.
  for (const std::string& text :
       {cut, saved + "x", std::string(), std::string("\xff"), std::string("[]"), saved}) {
    write_text(file, text);
    SCOPED_TRACE(text);
    expect_loads_as_parse(*repo_, file);
  }
  write_text(file, cut);
  EXPECT_EQ(load_draft(*repo_, "tester", "main").error().to_string(),
            "parsing " + file.string() + ": EOF while parsing an object at line 20 column 1");

  // With a folder at the path the read itself fails, and its error must come through unchanged.
  fs::remove(file);
  fs::create_directories(file);
  EXPECT_EQ(load_draft(*repo_, "tester", "main").error().to_string(),
            read_file_if_exists(file).error().to_string());
}

TEST_F(DraftsTest, LoadsOnOtherThreadsSeeOneOfTheDraftsSaved) {
  // The two drafts differ in their reverts, so a draft paired with the other's object would show
  // in the id.
  const Draft drafts[] = {sample_draft(), changed_sample([](Draft& d) { d.reverts = {kHash}; })};
  const protocol::Hash ids[] = {draft_object(drafts[0]).id, draft_object(drafts[1]).id};
  ASSERT_TRUE(save_draft(*repo_, "tester", "main", drafts[0]).ok());
  std::atomic<bool> saving = true;
  std::vector<std::thread> loaders;
  for (int t = 0; t < 3; ++t) {
    loaders.emplace_back([&] {
      while (saving) {
        base::Result<LoadedDraft> loaded = load_draft_with_object(*repo_, "tester", "main");
        // The file is replaced over and over, yet a loader has to find a whole draft each time. A
        // failed ASSERT ends just this thread's loop.
        ASSERT_TRUE(loaded.ok() && loaded->draft);
        // Anything but the first draft is taken as the second; the next check then shows whether
        // it really is.
        const int which = *loaded->draft == drafts[0] ? 0 : 1;
        EXPECT_EQ(*loaded->draft, drafts[which]);
        EXPECT_EQ(loaded->object().id, ids[which]);
      }
    });
  }
  // Even rounds save the first draft and odd rounds the second, so the file changes on every round
  // after the first.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(save_draft(*repo_, "tester", "main", drafts[i % 2]).ok());
  // Cleared before the joins, as the loaders run until they see it.
  saving = false;
  for (std::thread& loader : loaders) loader.join();
}

TEST_F(DraftsTest, KeptCopyIsTheCompactJsonAsABlob) {
  const Draft draft = sample_draft();
  std::string compact;
  json::to_compact(draft, compact);
  // The id must match the hash of the compact text, not of the pretty one that save_draft writes.
  const protocol::Hash id = *store_draft_object(*repo_, draft);
  EXPECT_EQ(id, protocol::hash_bytes(compact));
  EXPECT_EQ(read_text(blob_object_path(repo_->objects_dir(), id)), compact);
  // Storing the same draft again succeeds and gives the same id.
  EXPECT_EQ(*store_draft_object(*repo_, draft), id);
  // Storing the blob makes no draft file, nor even the drafts folder.
  EXPECT_FALSE(fs::exists(repo_->dir() / "drafts"));
}

TEST_F(DraftsTest, SessionsWithADraftOfOneWorkstream) {
  // Without a drafts folder the answer is an empty list, not an error.
  EXPECT_TRUE(sessions_with_draft(*repo_, "feature/x").empty());
  // Saved out of alphabetical order, so the expected result also shows the sorting.
  for (const char* session : {"zed", "ann", "bob"})
    ASSERT_TRUE(save_draft(*repo_, session, session == std::string("bob") ? "main" : "feature/x",
                           sample_draft())
                    .ok());
  // Here the slash is a real folder level rather than %2F, so this session must not be found.
  fs::create_directories(repo_->dir() / "drafts" / "cat" / "feature");
  write_text(repo_->dir() / "drafts" / "cat" / "feature" / "x.json", "{}");
  // The name ends in a byte that is not UTF-8; it is reported with U+FFFD, the bytes ef bf bd, in
  // its place.
  fs::create_directories(repo_->dir() / "drafts" / "bad\xff");
  write_text(repo_->dir() / "drafts" / "bad\xff" / "feature%2Fx.json", "{}");
  EXPECT_EQ(sessions_with_draft(*repo_, "feature/x"),
            (std::vector<std::string>{"ann", "bad\xef\xbf\xbd", "zed"}));
  EXPECT_EQ(sessions_with_draft(*repo_, "main"), std::vector<std::string>{"bob"});
}

}  // namespace
}  // namespace norle::store
