#include "norle/config/repo_identity.h"

#include <gtest/gtest.h>

#include "norle/test_support/file_text.h"
#include "norle/test_support/sandbox.h"

namespace norle::config {
namespace {

using test_support::Sandbox;

TEST(RepoId, EnvironmentThenCheckoutWhenARootIsGiven) {
  Sandbox box;
  const std::filesystem::path root = box.checkout();
  EXPECT_EQ(repo_id(&root), std::nullopt);
  box.write_checkout_config(R"({"repo_id":" from-file "})");
  EXPECT_EQ(repo_id(&root), "from-file");
  EXPECT_EQ(repo_id(nullptr), std::nullopt);
  box.set_env("NORLE_REPO_ID", "  ");
  EXPECT_EQ(repo_id(&root), "from-file");
  box.set_env("NORLE_REPO_ID", "not valid!");  // not validated here
  EXPECT_EQ(repo_id(nullptr), "not valid!");
}

TEST(RemoteKey, RepoThenRemotes) {
  struct Case {
    const char* checkout;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"repo":" acme/tool ","remotes":{"origin":"https://h.example/x/y.git"}})", "acme/tool"},
      {R"({"repo":"single","remotes":{"origin":"https://h.example/x/y.git"}})", "x/y"},
      {R"({"repo":"","remotes":{"upstream":" git@h.example:o/n.git "}})", "o/n"},
      {R"({"remotes":{"a":"https://h.example/a/a","b":"https://h.example/b/b"}})", std::nullopt},
      {R"({"remotes":{"a":"https://h.example/a/a","origin":"https://h.example/o/o"}})", "o/o"},
      {R"({"remotes":{"origin":"https://h.example"}})", std::nullopt},
      {R"({"remotes":{"origin":5}})", std::nullopt},
      {R"({"remotes":{}})", std::nullopt},
      {R"({"remotes":["https://h.example/o/n"]})", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.write_checkout_config(c.checkout);
    EXPECT_EQ(remote_key(box.checkout()), c.want) << c.checkout;
  }
}

TEST(LookupRepoIds, OnlyCountingValidIds) {
  Sandbox box;
  box.write_checkout_config(
      R"({"repo_ids":{"o/good":" R_1-x ","o/bad":"has space","o/num":3,"o/blank":""}})");
  EXPECT_EQ(lookup_repo_ids(box.checkout(), "o/good"), "R_1-x");
  EXPECT_EQ(lookup_repo_ids(box.checkout(), "o/bad"), std::nullopt);
  EXPECT_EQ(lookup_repo_ids(box.checkout(), "o/num"), std::nullopt);
  EXPECT_EQ(lookup_repo_ids(box.checkout(), "o/blank"), std::nullopt);
  EXPECT_EQ(lookup_repo_ids(box.checkout(), "o/missing"), std::nullopt);
  box.write_checkout_config(R"({"repo_ids":"o/good"})");
  EXPECT_EQ(lookup_repo_ids(box.checkout(), "o/good"), std::nullopt);
}

TEST(StoreRepoId, KeepsEveryOtherMemberSorted) {
  Sandbox box;
  box.write_checkout_config(R"({"z": 1, "a": {"y": true, "b": null}, "mode": "server"})");
  ASSERT_TRUE(store_repo_id(box.checkout(), "o/n", "R1").ok());
  EXPECT_EQ(test_support::read_text(box.checkout_file()),
            "{\n"
            "  \"a\": {\n"
            "    \"b\": null,\n"
            "    \"y\": true\n"
            "  },\n"
            "  \"mode\": \"server\",\n"
            "  \"repo_ids\": {\n"
            "    \"o/n\": \"R1\"\n"
            "  },\n"
            "  \"z\": 1\n"
            "}");
  EXPECT_EQ(lookup_repo_ids(box.checkout(), "o/n"), "R1");
}

TEST(StoreRepoId, ReplacesTheKeyAndKeepsOtherIds) {
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  const Case cases[] = {
      {std::nullopt, "{\n  \"repo_ids\": {\n    \"o/n\": \"NEW\"\n  }\n}"},
      {R"({"repo_ids":{"o/n":"OLD","p/q":"KEEP"}})",
       "{\n  \"repo_ids\": {\n    \"o/n\": \"NEW\",\n    \"p/q\": \"KEEP\"\n  }\n}"},
      {R"({"repo_ids":["not","an","object"]})",
       "{\n  \"repo_ids\": {\n    \"o/n\": \"NEW\"\n  }\n}"},
      {"{}", "{\n  \"repo_ids\": {\n    \"o/n\": \"NEW\"\n  }\n}"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    if (c.before) box.write_checkout_config(*c.before);
    ASSERT_TRUE(store_repo_id(box.checkout(), "o/n", "NEW").ok());
    EXPECT_EQ(test_support::read_text(box.checkout_file()), c.after);
  }
}

TEST(StoreRepoId, RefusesToOverwriteAFileItCannotRead) {
  const char* unreadable[] = {
      R"({"mode": "server", )",   // does not parse
      R"(["mode", "server"])",    // not an object
      "{\"mode\": \"caf\xE9\"}",  // not UTF-8
  };
  for (const char* text : unreadable) {
    Sandbox box;
    box.write_checkout_config(text);
    base::Status stored = store_repo_id(box.checkout(), "o/n", "R1");
    ASSERT_FALSE(stored.ok()) << text;
    EXPECT_NE(stored.error().to_string().find(box.checkout_file().string()), std::string::npos)
        << stored.error().to_string();
    EXPECT_EQ(test_support::read_text(box.checkout_file()), text);
    // Nothing else was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.checkout() / ".norle"),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(StoreRepoId, AConfigPathThatIsADirectoryIsAnError) {
  Sandbox box;
  std::filesystem::create_directory(box.checkout_file());
  EXPECT_FALSE(store_repo_id(box.checkout(), "o/n", "R1").ok());
  EXPECT_TRUE(std::filesystem::is_directory(box.checkout_file()));
}

TEST(StoreRepoId, MissingNorleFolderFailsToWrite) {
  Sandbox box;
  std::filesystem::remove_all(box.checkout() / ".norle");
  base::Status stored = store_repo_id(box.checkout(), "o/n", "R1");
  ASSERT_FALSE(stored.ok());
  EXPECT_TRUE(stored.error().to_string().starts_with("Failed to write " +
                                                     box.checkout_file().string() + ": "))
      << stored.error().to_string();
  EXPECT_FALSE(std::filesystem::exists(box.checkout() / ".norle"));
}

}  // namespace
}  // namespace norle::config
