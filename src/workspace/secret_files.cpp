// The file side of the secret scanner: secret-looking names, allowed paths,
// the scan over the files an add takes, and the refusal text.

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "norle/base/error.h"
#include "norle/platform/work_pool.h"
#include "norle/store/checkout/glob.h"
#include "norle/workspace/secrets.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

// Each pattern with a piece of text that every path it matches holds, so
// that most paths are turned down without running a glob.
struct SecretNamePattern {
  std::string_view glob;
  std::string_view literal;
};

constexpr std::array<SecretNamePattern, 18> kSecretNamePatterns = {{
    {".env", ".env"},
    {".env.local", ".env"},
    {".env.*.local", ".env"},
    {".env.development", ".env"},
    {".env.development.*", ".env"},
    {".env.production", ".env"},
    {".env.production.*", ".env"},
    {".env.test", ".env"},
    {".env.test.*", ".env"},
    {"*.pem", ".pem"},
    {"*.key", ".key"},
    {"*.p12", ".p12"},
    {"*.pfx", ".pfx"},
    {"id_rsa*", "id_rsa"},
    {"*.tfstate", ".tfstate"},
    {"*.tfstate.*", ".tfstate"},
    {"*.tfplan", ".tfplan"},
    {".terraform/**", ".terraform/"},
}};

constexpr std::size_t kListedFindings = 20;

struct SecretNameGlob {
  store::Glob glob;
  std::string_view literal;
};

// Each pattern at the root and in any folder, '*' matching '/' too; a
// pattern that does not compile is left out. Built once per process.
const std::vector<SecretNameGlob>& secret_name_globs() {
  static const std::vector<SecretNameGlob> globs = [] {
    std::vector<SecretNameGlob> compiled;
    const store::Glob::Options options{.separator = store::Glob::Separator::Any};
    for (const SecretNamePattern& pattern : kSecretNamePatterns) {
      for (std::string text : {std::string(pattern.glob), "**/" + std::string(pattern.glob)}) {
        if (auto glob = store::Glob::compile(text, options)) {
          compiled.push_back({std::move(*glob), pattern.literal});
        }
      }
    }
    return compiled;
  }();
  return globs;
}

std::size_t distinct_paths(const std::vector<SecretFinding>& findings) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (i == 0 || findings[i].path != findings[i - 1].path) ++count;
  }
  return count;
}

}  // namespace

std::string_view kind_label(SecretKind kind) {
  switch (kind) {
    case SecretKind::PrivateKey:
      return "private key";
    case SecretKind::AwsAccessKeyId:
      return "AWS access key id";
    case SecretKind::GitHubToken:
      return "GitHub token";
    case SecretKind::OpenAiApiKey:
      return "OpenAI API key";
    case SecretKind::AnthropicApiKey:
      return "Anthropic API key";
    case SecretKind::StripeLiveKey:
      return "Stripe live key";
    case SecretKind::SlackToken:
      return "Slack token";
    case SecretKind::GoogleApiKey:
      return "Google API key";
    case SecretKind::SecretFileName:
      return "secret-looking file name";
  }
  base::fatal("unknown secret kind", __FILE__, __LINE__);
}

std::string SecretFinding::format() const {
  std::string text = path;
  if (line) text += ":" + std::to_string(*line);
  text += "  (";
  text += kind_label(kind);
  text += ")";
  return text;
}

bool is_secret_looking_name(std::string_view path) {
  return std::ranges::any_of(secret_name_globs(), [&](const SecretNameGlob& name) {
    return path.find(name.literal) != std::string_view::npos && name.glob.matches(path);
  });
}

bool is_allowed_secret_path(std::string_view path, const std::vector<std::string>& allowed) {
  return std::ranges::any_of(allowed, [&](std::string_view entry) {
    return entry.empty() || path == entry ||
           (path.size() > entry.size() && path.starts_with(entry) && path[entry.size()] == '/');
  });
}

std::vector<SecretFinding> scan_views_for_secrets(const engine::ContentViews& files,
                                                  const std::vector<std::string>& allowed) {
  std::vector<const engine::ContentViews::value_type*> scanned;
  for (const auto& entry : files) {
    if (!is_allowed_secret_path(entry.first, allowed)) scanned.push_back(&entry);
  }
  // The contents are scanned on the pool, the findings kept in path order.
  const std::vector<std::vector<SecretFinding>> per_file =
      platform::parallel_map(scanned.size(), [&](std::size_t i) {
        const auto& [path, bytes] = *scanned[i];
        std::vector<SecretFinding> found;
        if (is_secret_looking_name(path)) {
          found.push_back({path, std::nullopt, SecretKind::SecretFileName});
          return found;
        }
        for (const SecretLine& line : scan_content_for_secrets(bytes)) {
          found.push_back({path, line.line, line.kind});
        }
        return found;
      });
  std::vector<SecretFinding> findings;
  for (const std::vector<SecretFinding>& found : per_file) {
    findings.insert(findings.end(), found.begin(), found.end());
  }
  return findings;
}

std::vector<SecretFinding> scan_files_for_secrets(const engine::Contents& files,
                                                  const engine::Contents& previous,
                                                  const std::vector<std::string>& allowed) {
  engine::ContentViews changed;
  for (const auto& [path, bytes] : files) {
    const auto before = previous.find(path);
    if (before == previous.end() || before->second != bytes) {
      changed.emplace_hint(changed.end(), path, bytes);
    }
  }
  return scan_views_for_secrets(changed, allowed);
}

std::string secrets_refusal(std::string_view action, const std::vector<SecretFinding>& findings) {
  const std::size_t files = distinct_paths(findings);
  std::string text = "Refusing to ";
  text += action;
  text += ": " + (files == 1 ? std::string("1 file") : std::to_string(files) + " files") +
          " may hold secrets:\n";
  const std::size_t listed = std::min(findings.size(), kListedFindings);
  for (std::size_t i = 0; i < listed; ++i) {
    text += "  " + findings[i].format() + "\n";
  }
  if (findings.size() > kListedFindings) {
    text += "  … and " + std::to_string(findings.size() - kListedFindings) + " more\n";
  }
  const std::string first = findings.empty() ? std::string() : findings.front().path;
  text += "Secrets should stay on this device, out of drafts, stitches and workstreams. To fix:\n";
  text +=
      "  * keep the file out of Norle: add it (or a pattern) to .norleignore, e.g. 'norle ignore "
      "add " +
      first + "',\n    then take it out of your draft with 'norle draft drop " + first +
      "',\n  * or remove the secret from the file and run 'norle add' again,\n  * or, if it is "
      "deliberate (e.g. a test fixture), run again with '--allow-secret " +
      first + "'.";
  return text;
}

namespace {

base::Status refuse_secrets(const std::vector<SecretFinding>& findings) {
  if (findings.empty()) return base::ok_status();
  return base::Error(secrets_refusal("add", findings));
}

}  // namespace

void WorkspaceImpl::set_allowed_secrets(std::vector<std::string> paths) const {
  allowed_secrets_ = std::move(paths);
}

base::Status WorkspaceImpl::check_secrets(const engine::Contents& files,
                                          const engine::Contents& previous) const {
  backend().set_allowed_secrets(allowed_secrets_);
  return refuse_secrets(scan_files_for_secrets(files, previous, allowed_secrets_));
}

base::Status WorkspaceImpl::check_secrets(const engine::ContentViews& files) const {
  backend().set_allowed_secrets(allowed_secrets_);
  return refuse_secrets(scan_views_for_secrets(files, allowed_secrets_));
}

}  // namespace norle::workspace
