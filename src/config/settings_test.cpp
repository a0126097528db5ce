#include "norle/config/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "norle/config/defaults.h"
#include "norle/test_support/sandbox.h"

namespace norle::config {
namespace {

using test_support::Sandbox;

using Env = std::vector<std::pair<std::string, std::string>>;

// The surroundings of one table row: variables, and the two files' texts
// (none: no file).
struct Surroundings {
  Env env;
  std::optional<std::string> global;
  std::optional<std::string> checkout;

  void apply(Sandbox& box) const {
    for (const auto& [name, value] : env) box.set_env(name, value);
    if (global) box.write_global_config(*global);
    if (checkout) box.write_checkout_config(*checkout);
  }
};

struct UrlCase {
  const char* label;
  bool server;
  bool with_root;
  Surroundings setup;
  ServiceUrl want;
};

TEST(ServiceUrl, ResolutionOrder) {
  const std::string server_default(kDefaultServerUrl);
  const std::string platform_default(kDefaultPlatformUrl);
  const UrlCase cases[] = {
      {"env trimmed, trailing slash dropped",
       true,
       true,
       {{{"NORLE_SERVER_URL", "  https://env.example/ \t"}},
        R"({"server_url":"https://global.example"})",
        R"({"server_url":"https://checkout.example"})"},
       {"https://env.example", UrlSource::Environment}},
      {"env of slashes only",
       true,
       true,
       {{{"NORLE_SERVER_URL", "///"}}, {}, {}},
       {"", UrlSource::Environment}},
      {"blank env falls through",
       true,
       true,
       {{{"NORLE_SERVER_URL", " \t "}}, {}, R"({"server_url":"https://checkout.example//"})"},
       {"https://checkout.example", UrlSource::Checkout}},
      {"non-UTF-8 env falls through",
       true,
       true,
       {{{"NORLE_SERVER_URL", "https://\xFF"}}, {}, R"({"server_url":"https://checkout.example"})"},
       {"https://checkout.example", UrlSource::Checkout}},
      {"checkout number ignored",
       true,
       true,
       {{}, R"({"server_url":" https://global.example/ "})", R"({"server_url":5})"},
       {"https://global.example", UrlSource::Global}},
      {"checkout blank ignored",
       true,
       true,
       {{}, R"({"server_url":"https://global.example"})", R"({"server_url":"  "})"},
       {"https://global.example", UrlSource::Global}},
      {"no root, no checkout file",
       true,
       false,
       {{},
        R"({"server_url":"https://global.example"})",
        R"({"server_url":"https://checkout.example"})"},
       {"https://global.example", UrlSource::Global}},
      {"server never takes the global url",
       true,
       true,
       {{}, R"({"url":"https://url.example"})", {}},
       {server_default, UrlSource::BuiltIn}},
      {"unparsable global",
       true,
       true,
       {{}, R"({"server_url":)", {}},
       {server_default, UrlSource::BuiltIn}},
      {"global not an object",
       true,
       true,
       {{}, R"(["https://x.example"])", {}},
       {server_default, UrlSource::BuiltIn}},
      {"platform env",
       false,
       true,
       {{{"NORLE_PLATFORM_URL", "https://p.example"}, {"NORLE_SERVER_URL", "https://s.example"}},
        {},
        {}},
       {"https://p.example", UrlSource::Environment}},
      {"platform checkout",
       false,
       true,
       {{},
        R"({"platform_url":"https://g.example"})",
        R"({"platform_url":"https://c.example","server_url":"https://s.example"})"},
       {"https://c.example", UrlSource::Checkout}},
      {"platform ignores checkout url",
       false,
       true,
       {{}, {}, R"({"url":"https://c.example"})"},
       {platform_default, UrlSource::BuiltIn}},
      {"platform_url before url",
       false,
       true,
       {{}, R"({"platform_url":"https://p.example","url":"https://u.example"})", {}},
       {"https://p.example", UrlSource::Global}},
      {"url when platform_url does not count",
       false,
       true,
       {{}, R"({"platform_url":"","url":"https://u.example/"})", {}},
       {"https://u.example", UrlSource::Global}},
      {"platform default", false, false, {{}, {}, {}}, {platform_default, UrlSource::BuiltIn}},
  };
  for (const UrlCase& c : cases) {
    Sandbox box;
    c.setup.apply(box);
    const std::filesystem::path root = box.checkout();
    EXPECT_EQ(resolve_service_url(c.server, c.with_root ? &root : nullptr), c.want) << c.label;
    EXPECT_EQ(service_url(c.server, c.with_root ? &root : nullptr), c.want.url) << c.label;
  }
}

TEST(ServiceUrl, EmptyHomeMeansNoGlobalFileEvenWithUserProfile) {
  Sandbox box;
  box.write_global_config(R"({"server_url":"https://global.example"})");
  box.set_env("USERPROFILE", box.home().string());
  EXPECT_EQ(resolve_service_url(true, nullptr).source, UrlSource::Global);
  box.set_env("HOME", "");
  EXPECT_EQ(resolve_service_url(true, nullptr).source, UrlSource::BuiltIn);
  box.unset_env("HOME");
  EXPECT_EQ(resolve_service_url(true, nullptr).source, UrlSource::Global);
}

TEST(ServiceUrl, AnEditTakesEffectAtTheNextLookup) {
  Sandbox box;
  const std::filesystem::path root = box.checkout();
  box.write_checkout_config(R"({"server_url":"https://one.example"})");
  EXPECT_EQ(service_url(true, &root), "https://one.example");
  box.write_checkout_config(R"({"server_url":"https://two.example"})");
  EXPECT_EQ(service_url(true, &root), "https://two.example");
  std::filesystem::remove(box.checkout_file());
  box.write_global_config(R"({"server_url":"https://global.example"})");
  EXPECT_EQ(service_url(true, &root), "https://global.example");
  box.set_env("NORLE_SERVER_URL", "https://env.example");
  EXPECT_EQ(service_url(true, &root), "https://env.example");
}

TEST(AuthToken, EnvironmentThenGlobalNeverCheckout) {
  struct Case {
    const char* label;
    Surroundings setup;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"env", {{{"NORLE_TOKEN", " t0k "}}, R"({"token":"global"})", {}}, "t0k"},
      {"blank env", {{{"NORLE_TOKEN", ""}}, R"({"token":"global"})", {}}, "global"},
      {"checkout ignored", {{}, {}, R"({"token":"checkout"})"}, std::nullopt},
      {"global non-string", {{}, R"({"token":true})", {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    Sandbox box;
    c.setup.apply(box);
    EXPECT_EQ(auth_token(), c.want) << c.label;
  }
}

TEST(Identity, UserNameOrder) {
  struct Case {
    const char* label;
    Surroundings setup;
    std::string want;
  };
  const Case cases[] = {
      {"NORLE_USER", {{{"NORLE_USER", " ann "}, {"USER", "u"}}, R"({"username":"g"})", {}}, "ann"},
      {"global username", {{{"NORLE_USER", " "}, {"USER", "u"}}, R"({"username":" g "})", {}}, "g"},
      {"USER", {{{"USER", "u"}, {"USERNAME", "w"}}, R"({"username":""})", {}}, "u"},
      {"USERNAME", {{{"USERNAME", "w"}}, {}, {}}, "w"},
      {"non-UTF-8 USER", {{{"USER", "\xC3"}, {"USERNAME", "w"}}, {}, {}}, "w"},
      {"default", {{}, {}, {}}, "local-user"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    c.setup.apply(box);
    EXPECT_EQ(user_name(), c.want) << c.label;
  }
}

TEST(Identity, AgentSlug) {
  struct Case {
    Env env;
    std::string want;
  };
  const Case cases[] = {
      {{{"NORLE_AGENT", "Build Bot/2"}}, "Build_Bot_2"},
      {{{"NORLE_AGENT", "..x.."}}, "x"},
      {{{"NORLE_AGENT", "..."}}, "default"},
      {{{"NORLE_AGENT", "\xC3\xA9"}}, "_"},
      {{{"NORLE_AGENT",
         "a\xF0\x9F\x98\x80"
         "b.c-d_e"}},
       "a_b.c-d_e"},
      {{{"NORLE_AGENT", "  "}, {"NORLE_USER", "Jo Doe."}}, "Jo_Doe"},
      {{}, "local-user"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    for (const auto& [name, value] : c.env) box.set_env(name, value);
    EXPECT_EQ(agent_slug(), c.want);
  }
}

TEST(Identity, AgentNameAndModelAreTrimmedVariables) {
  Sandbox box;
  EXPECT_EQ(agent_name(), std::nullopt);
  EXPECT_EQ(agent_model(), std::nullopt);
  box.set_env("NORLE_AGENT", " bot ");
  box.set_env("NORLE_AGENT_MODEL", "\tm1\n");
  EXPECT_EQ(agent_name(), "bot");
  EXPECT_EQ(agent_model(), "m1");
}

class CapturingSink final : public RtSink {
 public:
  void write(bool is_stderr, std::string_view bytes) override {
    text += is_stderr ? "[err]" : "[out]";
    text += bytes;
  }
  std::string text;
};

TEST(WarnPlainHttp, WarnsOnlyForPlainRemoteAndHidesThePassword) {
  struct Case {
    std::string url;
    std::string want;
  };
  const std::string tail =
      " uses plain http:// for a non-local host; your token will be sent unencrypted. Use "
      "https://.\n";
  const Case cases[] = {
      {"http://server.example:80", "[err]⚠️  Warning: http://server.example:80" + tail},
      {" http://server.example ", "[err]⚠️  Warning:  http://server.example " + tail},
      {"http://user:secret@server.example/x",
       "[err]⚠️  Warning: http://server.example/x" + tail},
      {"http://localhost:8080", ""},
      {"https://server.example", ""},
  };
  for (const Case& c : cases) {
    auto sink = std::make_shared<CapturingSink>();
    RtGuard guard = rt_enter(std::make_shared<RtContext>("w", RtEnv{}, sink));
    warn_plain_http(c.url);
    EXPECT_EQ(sink->text, c.want) << c.url;
  }
}

TEST(RepoMode, ModesAndTheExactError) {
  struct Case {
    std::optional<std::string> checkout;
    std::optional<bool> want;  // none: an error
  };
  const Case cases[] = {
      {std::nullopt, false},
      {R"({"mode":"local"})", false},
      {R"({"mode":"server"})", true},
      {R"({"mode":" server "})", true},
      {R"({"mode":""})", false},
      {R"({"mode":7})", false},
      {R"({"mode":"Server"})", std::nullopt},
      {"not json", false},
  };
  for (const Case& c : cases) {
    Sandbox box;
    if (c.checkout) box.write_checkout_config(*c.checkout);
    base::Result<bool> mode = repo_mode(box.checkout());
    if (c.want) {
      ASSERT_TRUE(mode.ok()) << *c.checkout;
      EXPECT_EQ(*mode, *c.want) << *c.checkout;
    } else {
      ASSERT_FALSE(mode.ok());
      EXPECT_EQ(
          mode.error().to_string(),
          R"(Unknown workstream mode 'Server' in .norle/config.json (expected "local" or "server").)");
    }
  }
}

TEST(FollowSettings, MirrorAndCarryDraft) {
  struct Case {
    const char* checkout;
    FollowSettings want;
  };
  const Case cases[] = {
      {"{}", {}},
      {R"({"follow":{"carry_draft":true}})", {std::nullopt, true}},
      {R"({"follow":{"carry_draft":"true"}})", {}},
      {R"({"follow":{"carry_draft":1}})", {}},
      {R"({"follow":{"mirror":{"workstream":" main ","on_change":" make docs "}}})",
       {MirrorSettings{"main", "make docs"}, false}},
      {R"({"follow":{"mirror":{"workstream":"main","on_change":" "},"carry_draft":true}})",
       {MirrorSettings{"main", std::nullopt}, false}},
      {R"({"follow":{"mirror":{"workstream":"  ","on_change":"x"},"carry_draft":true}})",
       {std::nullopt, true}},
      {R"({"follow":{"mirror":"main","carry_draft":true}})", {std::nullopt, true}},
      {R"({"follow":[true]})", {}},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.write_checkout_config(c.checkout);
    EXPECT_EQ(follow_settings(box.checkout()), c.want) << c.checkout;
  }
}

}  // namespace
}  // namespace norle::config
