#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "norle/workspace/secrets.h"
#include "secret_tokens_test_support.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

using test_support::joined;
using test_support::run_of;

const std::string kAws = joined("AK", "IA") + run_of(16, "Q7WZ2XR9");
const std::string kStripe = joined("sk_li", "ve_") + run_of(24);
const std::string kGoogle = joined("AI", "za") + run_of(35, "Sy-D_8k2");

struct LineCase {
  std::string line;
  std::optional<SecretKind> kind;
};

TEST(SecretScanner, EachDetectorOnOneLine) {
  const std::vector<LineCase> cases = {
      {"-----BEGIN RSA PRIVATE KEY-----", SecretKind::PrivateKey},
      {"-----BEGIN PRIVATE KEY-----", SecretKind::PrivateKey},
      {"  -----BEGIN ENCRYPTED PRIVATE KEY-----", SecretKind::PrivateKey},
      {"x-----BEGIN OPENSSH PRIVATE KEY-----", SecretKind::PrivateKey},
      {"-----BEGIN PUBLIC KEY-----", std::nullopt},
      {"-----BEGIN rsa PRIVATE KEY-----", std::nullopt},
      {"key = " + kAws, SecretKind::AwsAccessKeyId},
      {kAws, SecretKind::AwsAccessKeyId},
      {"key = " + kAws + "Z", std::nullopt},
      {"key = " + joined("AK", "IA") + "IOSFODNN7EXAMPLE", std::nullopt},
      {"key = x" + kAws, std::nullopt},
      {"key = _" + kAws, std::nullopt},
      {"key = 7" + kAws, std::nullopt},
      {"token: " + joined("gh", "p_") + run_of(36), SecretKind::GitHubToken},
      {"token: " + joined("gh", "s_") + run_of(40), SecretKind::GitHubToken},
      {"token: " + joined("gh", "p_") + run_of(35), std::nullopt},
      {"token: " + joined("gh", "x_") + run_of(40), std::nullopt},
      {"token: " + joined("github", "_pat_") + run_of(22, "a_1B"), SecretKind::GitHubToken},
      {"token: " + joined("github", "_pat_") + run_of(21), std::nullopt},
      {"OPENAI=" + joined("sk-pr", "oj-") + run_of(20, "aB-_9"), SecretKind::OpenAiApiKey},
      {"OPENAI=" + joined("sk-svc", "acct-") + run_of(24), SecretKind::OpenAiApiKey},
      {"OPENAI=" + joined("sk-ad", "min-") + run_of(24), SecretKind::OpenAiApiKey},
      {"KEY=" + joined("sk-an", "t-api03-") + run_of(40, "aB-_9"), SecretKind::AnthropicApiKey},
      {"OPENAI=" + joined("s", "k-") + run_of(48), SecretKind::OpenAiApiKey},
      {"OPENAI=" + joined("s", "k-") + run_of(48, "abcdef"), std::nullopt},
      {"OPENAI=" + joined("s", "k-") + run_of(48, "123456"), std::nullopt},
      {"OPENAI=" + joined("s", "k-") + run_of(48) + "-x", std::nullopt},
      {"OPENAI=" + joined("s", "k-") + run_of(31), std::nullopt},
      {"stripe: " + kStripe, SecretKind::StripeLiveKey},
      {"stripe: " + joined("rk_li", "ve_") + run_of(16), SecretKind::StripeLiveKey},
      {"stripe: " + joined("sk_li", "ve_") + run_of(15), std::nullopt},
      {"stripe: " + joined("pk_li", "ve_") + run_of(30), std::nullopt},
      {"slack " + joined("xo", "xb-") + "1234-abcdefgh", SecretKind::SlackToken},
      {"slack " + joined("xo", "xs-") + run_of(12), SecretKind::SlackToken},
      {"slack " + joined("xo", "xb-") + "abcdefghijkl", std::nullopt},
      {"slack " + joined("xo", "xz-") + "1234567890ab", std::nullopt},
      {"maps: " + kGoogle, SecretKind::GoogleApiKey},
      {"maps: " + joined("AI", "za") + run_of(34), std::nullopt},
      // One finding per line: the detector tested first wins.
      {kGoogle + " " + kStripe, SecretKind::StripeLiveKey},
      // 19 bytes are too short to hold a token, 20 are not.
      {"    " + joined("xo", "xb-") + "1234567890", std::nullopt},
      {"     " + joined("xo", "xb-") + "1234567890", SecretKind::SlackToken},
      // A carriage return is part of its line.
      {"    " + joined("xo", "xb-") + "1234567890\r", SecretKind::SlackToken},
  };
  for (const LineCase& c : cases) {
    std::vector<SecretLine> expected;
    std::vector<SecretLine> expected_second;
    if (c.kind) {
      expected.push_back({1, *c.kind});
      expected_second.push_back({2, *c.kind});
    }
    EXPECT_EQ(scan_content_for_secrets(c.line), expected) << c.line;
    EXPECT_EQ(scan_content_for_secrets("\n" + c.line + "\n"), expected_second) << c.line;
  }
}

TEST(SecretScanner, LinesAreNumberedAndUnreadableContentGivesNothing) {
  const std::string text =
      "first line, nothing here\n" + kAws + "\n\nshort\nx = " + kGoogle + "\n" + kStripe;
  EXPECT_EQ(scan_content_for_secrets(text),
            (std::vector<SecretLine>{{2, SecretKind::AwsAccessKeyId},
                                     {5, SecretKind::GoogleApiKey},
                                     {6, SecretKind::StripeLiveKey}}));

  std::string large;
  while (large.size() <= 2 * kSecretScanMaxBytes) large += kAws + "\n";
  EXPECT_TRUE(scan_content_for_secrets(large).empty());

  std::string binary = std::string("a\0b\n", 4) + kAws + "\n";
  EXPECT_TRUE(scan_content_for_secrets(binary).empty());
  std::string late_zero(kSecretScanBinaryProbe, 'x');
  late_zero += std::string("\0\n", 2) + kAws + "\n";
  EXPECT_EQ(scan_content_for_secrets(late_zero),
            (std::vector<SecretLine>{{2, SecretKind::AwsAccessKeyId}}));
}

TEST(SecretScanner, SecretLookingNames) {
  for (const char* path :
       {".env", "app/.env", "secrets/prod.pem", "deploy/server.key", "a/b.p12", "c.pfx",
        "home/id_rsa", "home/id_rsa.pub", ".env.local", ".env.staging.local",
        "web/.env.production.eu", "infra/terraform.tfstate", "x.tfstate.backup", "plan.tfplan",
        ".terraform/x", "infra/.terraform/a/b", ".env.test"}) {
    EXPECT_TRUE(is_secret_looking_name(path)) << path;
  }
  for (const char* path : {"config.env", ".env.staging", "src/env.rs", "key.pem.txt", "a/.envrc",
                           "Id_rsa", "terraform/main.tf", "README.md"}) {
    EXPECT_FALSE(is_secret_looking_name(path)) << path;
  }
}

TEST(SecretScanner, FilesAllowedUnchangedNamedAndScanned) {
  const engine::Contents files = {
      {"fixtures/key.pem", "anything"},
      {"fixtures2/key.pem", "anything"},
      {"src/a.py", "x = 1\nkey = '" + kAws + "'\n"},
      {"src/old.py", "key = '" + kAws + "'\n"},
      {"src/.env", "KEY=" + kAws + "\n"},
  };
  const engine::Contents previous = {{"src/old.py", "key = '" + kAws + "'\n"}};
  EXPECT_EQ(scan_files_for_secrets(files, previous, {"fixtures"}),
            (std::vector<SecretFinding>{
                {"fixtures2/key.pem", std::nullopt, SecretKind::SecretFileName},
                {"src/.env", std::nullopt, SecretKind::SecretFileName},
                {"src/a.py", 2, SecretKind::AwsAccessKeyId},
            }));
  EXPECT_TRUE(scan_files_for_secrets(files, previous, {"docs", ""}).empty());

  const std::vector<std::pair<std::string, bool>> allowed_cases = {
      {"fixtures/key.pem", true}, {"fixtures", true},      {"fixtures2/key.pem", false},
      {"fixture", false},         {"a/fixtures/k", false},
  };
  for (const auto& [path, allowed] : allowed_cases) {
    EXPECT_EQ(is_allowed_secret_path(path, {"other", "fixtures"}), allowed) << path;
  }
}

TEST(SecretScanner, RefusalListsFindingsWithoutTheSecrets) {
  const engine::Contents files = {{"config/.env", "KEY=" + kStripe + "\n"},
                                  {"src/a.py", "x = 1\nkey = '" + kAws + "'\n"}};
  const std::string text = secrets_refusal("add", scan_files_for_secrets(files, {}, {}));
  EXPECT_EQ(text,
            "Refusing to add: 2 files may hold secrets:\n"
            "  config/.env  (secret-looking file name)\n"
            "  src/a.py:2  (AWS access key id)\n"
            "Secrets should stay on this device, out of drafts, stitches and workstreams. To fix:\n"
            "  * keep the file out of Norle: add it (or a pattern) to .norleignore, e.g. 'norle "
            "ignore add config/.env',\n"
            "    then take it out of your draft with 'norle draft drop config/.env',\n"
            "  * or remove the secret from the file and run 'norle add' again,\n"
            "  * or, if it is deliberate (e.g. a test fixture), run again with '--allow-secret "
            "config/.env'.");
  EXPECT_EQ(text.find(kAws), std::string::npos);
  EXPECT_EQ(text.find(kStripe), std::string::npos);

  std::string many;
  for (int i = 0; i < 25; ++i) many += "k = " + kAws + "\n";
  const std::string long_text =
      secrets_refusal("add", scan_files_for_secrets({{"m.py", many}}, {}, {}));
  EXPECT_TRUE(long_text.starts_with("Refusing to add: 1 file may hold secrets:\n  m.py:1  (AWS"));
  EXPECT_NE(long_text.find("  m.py:20  (AWS access key id)\n  … and 5 more\nSecrets should"),
            std::string::npos);
  EXPECT_EQ(long_text.find("m.py:21"), std::string::npos);
}

class SecretCheck : public test_support::WorkspaceTest {};

TEST_F(SecretCheck, HandsTheAllowedPathsToTheBackendAndRefusesWithTheText) {
  WorkspaceImpl ws = open_server();
  const engine::Contents files = {{"fixtures/key.pem", "-"}, {"src/a.py", "k = '" + kAws + "'\n"}};

  ws.set_allowed_secrets({"fixtures"});
  const base::Status refused = ws.check_secrets(files, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(),
            secrets_refusal("add", {{"src/a.py", 1, SecretKind::AwsAccessKeyId}}));

  ws.set_allowed_secrets({"fixtures", "src/a.py"});
  EXPECT_TRUE(ws.check_secrets(files, {}).ok());
  EXPECT_EQ(server_->allowed_secrets_given,
            (std::vector<std::vector<std::string>>{{"fixtures"}, {"fixtures", "src/a.py"}}));
}

}  // namespace
}  // namespace norle::workspace
