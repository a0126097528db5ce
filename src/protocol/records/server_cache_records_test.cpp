// The records the server connection keeps or reads whole: the workstream
// cache, the platform's whoami reply and the user-name cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norle/protocol/records/platform_whoami.h"
#include "norle/protocol/records/user_name_cache.h"
#include "norle/protocol/records/ws_cache.h"
#include "norle/test_support/json_text.h"
#include "response_test_support.h"

namespace norle::protocol::testing {
namespace {

using norle::test_support::pretty;

// error is the whole message with its position, compared exactly.
struct TextRefusal {
  std::string input;
  std::string error;  // positioned
};

// Runs the text path alone, since only that one reports a position.
template <class T>
void expect_text_refusals(const std::vector<TextRefusal>& cases) {
  for (const TextRefusal& c : cases) EXPECT_EQ(outcome_on<T>("text", c.input), c.error) << c.input;
}

// Still holds # where a hash goes, so a text built from it has to pass through hashed().
const std::string kInfo(kWorkstreamJson);
// Has to describe the same entry as the one built in full_cache(), because one test reads this
// text and compares the result with that value.
const std::string kCacheEntry =
    R"({"seq":1,"workstream":"main","changeset":#,"head_before":#,"head_after":#,)"
    R"("kind":"stitch","author":"ann","actor":"ann","at":"2024-05-01T12:00:00Z"})";

// A cache with every field set. The entry's kind is not assigned, so its default must agree with
// the "stitch" in kCacheEntry.
WsCache full_cache() {
  const WorkstreamInfo info = workstream_info();
  NorledEntry e;
  e.seq = 1;
  e.workstream = "main";
  e.changeset = e.head_before = e.head_after = kHash;
  e.author = e.actor = "ann";
  e.at = base::Timestamp::from_unix(1714564800, 0);
  return WsCache{info, kHash, {e}, kHash};
}

TEST(WsCacheTest, EmptyCacheIsWrittenWithNullsAndReadsFromAnEmptyObject) {
  // info and synced_head are written as null, but the absent base has no key.
  EXPECT_EQ(pretty(WsCache{}),
            "{\n  \"info\": null,\n  \"synced_head\": null,\n  \"history\": []\n}");
  // Field names are case-sensitive: "Base" is an unknown key, so its number is dropped and not
  // refused as a bad hash.
  for (std::string_view text : {"{}", "[]", R"({"info":null,"synced_head":null,"Base":1})"})
    expect_value_on_all_paths(text, WsCache{});
}

TEST(WsCacheTest, FullCacheRoundTripsAndBaseIsLeftOutOnlyWhenAbsent) {
  const WsCache full = full_cache();
  const std::string text = compact(full);
  // The nested parts are written by the same writer, so this pins only the cache's own keys and
  // their order, with base last.
  EXPECT_EQ(text, hashed(R"({"info":)" + compact(*full.info) + R"(,"synced_head":#,"history":[)" +
                         compact(full.history[0]) + R"(],"base":#})"));
  expect_value_on_all_paths(text, full);
  // The indented form must read back as well as the compact one.
  auto back = json::from_bytes<WsCache>(pretty(full));
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, full);
  WsCache no_base = full;
  no_base.base.reset();
  EXPECT_EQ(compact(no_base).find("\"base\""), std::string::npos);
  // A handwritten text with the keys in another order, checked against the cache without base.
  expect_value_on_all_paths(
      hashed(R"({"history":[)" + kCacheEntry + R"(],"info":)" + kInfo + R"(,"synced_head":#})"),
      no_base);
}

TEST(WsCacheTest, Refusals) {
  // The error sits in the second entry. With hashes filled in, the list opens at column 12, the
  // first entry takes 342 characters, the comma one, and {"seq":-1 nine more: 12 + 342 + 1 + 9 =
  // 364, the column expected below. Changing kCacheEntry's length moves it.
  const std::string bad_second = hashed(R"({"history":[)" + kCacheEntry + "," +
                                        replaced(kCacheEntry, R"("seq":1)", R"("seq":-1)") + "]}");
  // A repeated key is refused as soon as its name is read: in {"base":null,"base":#} column 19 is
  // the closing quote of the second "base". The first one counts as seen although it was null.
  expect_text_refusals<WsCache>({
      {R"({"info":{}})", at_column("missing field `slug`", 10)},
      {R"({"history":null})", at_column("invalid type: null, expected a sequence", 15)},
      {bad_second, at_column("invalid value: integer `-1`, expected u64", 364)},
      {hashed(R"({"base":null,"base":#})"), at_column("duplicate field `base`", 19)},
      {R"({"synced_head":"0123"})", at_column("hash must be 64 hex characters, got 4", 22)},
      {R"({"info":)" + hashed(replaced(kInfo, "{}", R"({"ownership":"Repo"})")) + "}",
       at_column("unknown variant `Repo`, expected `repo` or `workstream`", 127)},
  });
}

TEST(WhoamiTest, ReadsRepositoryReferences) {
  // Either part of a reference may be absent. The text below gives r2 without a slug key and r3 as
  // an array with null, and both read the same; the last reference is an empty object. "user" has
  // no field here and is dropped.
  const Whoami refs{{{"r1", "Org/Repo"},
                     {"r2", std::nullopt},
                     {"r3", std::nullopt},
                     {std::nullopt, "a/b"},
                     {std::nullopt, std::nullopt}}};
  expect_value_on_all_paths(
      R"({"user":"ann","repoRefs":[{"id":"r1","slug":"Org/Repo"},{"id":"r2"},["r3",null],)"
      R"({"id":null,"slug":"a/b"},{}]})",
      refs);
  expect_value_on_all_paths(R"({"repoRefs":[],"RepoRefs":1})", Whoami{});
  // repoRefs itself is required, so {} fails at column 2, unlike an empty cache. The array form of
  // a reference needs both elements, though the object form may omit either: ["r1"] is refused.
  expect_text_refusals<Whoami>({
      {R"({"repoRefs":null})", at_column("invalid type: null, expected a sequence", 16)},
      {R"({"repoRefs":[],"repoRefs":[]})", at_column("duplicate field `repoRefs`", 25)},
      {"{}", at_column("missing field `repoRefs`", 2)},
      {R"({"repoRefs":[["r1"]]})",
       at_column("invalid length 1, expected struct WhoamiRepoRef with 2 elements", 19)},
      {R"({"repoRefs":[{"id":1}]})", at_column("invalid type: integer `1`, expected a string", 20)},
      {R"("ann")", at_column("invalid type: string \"ann\", expected struct Whoami", 5)},
  });
}

TEST(UserNameCacheTest, WritesInIdOrderAndReadsBack) {
  // Listed out of order on purpose, since the text must come out as u1, u2, u3. Each name is
  // written as a two-element array, and the number may be negative.
  const names::Cache cache{
      {{"u2", {"Bob", -5}}, {"u1", {"Ann \"A\"", 1714564800}}, {"u3", {"", 0}}}};
  const std::string text = pretty(cache);
  EXPECT_EQ(text,
            "{\n  \"names\": {\n    \"u1\": [\n      \"Ann \\\"A\\\"\",\n      1714564800\n    ],\n"
            "    \"u2\": [\n      \"Bob\",\n      -5\n    ],\n    \"u3\": [\n      \"\",\n      "
            "0\n    ]\n  }\n}");
  auto back = json::from_bytes<names::Cache>(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, cache);
  for (std::string_view empty : {"{}", "[]", R"({"Names":null})"})
    expect_value_on_all_paths(empty, names::Cache{});
  // A repeated id within the map is allowed and the last one wins, while a repeated "names" field
  // is refused in the next test.
  expect_value_on_all_paths(R"({"names":{"u1":["Old",1],"u1":["New",2]}})",
                            names::Cache{{{"u1", {"New", 2}}}});
}

TEST(UserNameCacheTest, Refusals) {
  // 9223372036854775808 is one more than the largest i64, so it is a bad value, whereas 1.5 is a
  // bad type. A third tuple element is refused where it starts, at column 25, before the array is
  // closed.
  expect_text_refusals<names::Cache>({
      {R"({"names":null})", at_column("invalid type: null, expected a map", 13)},
      {R"({"names":{},"names":{}})", at_column("duplicate field `names`", 19)},
      {R"({"names":{"u1":["Ann"]}})",
       at_column("invalid length 1, expected a tuple of size 2", 22)},
      {R"({"names":{"u1":[]}})", at_column("invalid length 0, expected a tuple of size 2", 17)},
      {R"({"names":{"u1":"Ann"}})",
       at_column("invalid type: string \"Ann\", expected a tuple of size 2", 20)},
      {R"({"names":{"u1":["Ann",1,2]}})", at_column("trailing characters", 25)},
      {R"({"names":{"u1":["Ann",1.5]}})",
       at_column("invalid type: floating point `1.5`, expected i64", 25)},
      {R"({"names":{"u1":["Ann",9223372036854775808]}})",
       at_column("invalid value: integer `9223372036854775808`, expected i64", 41)},
      {R"({"names":{"u1":[1,1]}})", at_column("invalid type: integer `1`, expected a string", 17)},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
