// The secret scanner: before an add takes file contents into a draft, it
// looks for files named like typical places for secrets and for lines that
// look like a private key or a well-known vendor's access token. Findings
// name the place and the kind, never the secret itself.
//
// Everything here is pure and safe to call from any thread; the file-name
// globs are compiled once per process, on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/engine/state_build.h"

namespace norle::workspace {

// In the order in which a line is tested; the last is about file names.
enum class SecretKind : std::uint8_t {
  PrivateKey,
  AwsAccessKeyId,
  GitHubToken,
  OpenAiApiKey,
  AnthropicApiKey,
  StripeLiveKey,
  SlackToken,
  GoogleApiKey,
  SecretFileName,
};

// "private key", "AWS access key id", ..., "secret-looking file name".
std::string_view kind_label(SecretKind kind);

struct SecretLine {
  // 1-based.
  std::uint32_t line = 0;
  SecretKind kind = SecretKind::PrivateKey;

  friend bool operator==(const SecretLine&, const SecretLine&) = default;
};

struct SecretFinding {
  std::string path;
  // None for a finding about the file's name.
  std::optional<std::uint32_t> line;
  SecretKind kind = SecretKind::PrivateKey;

  // "<path>:<line>  (<kind>)", or "<path>  (<kind>)" without a line.
  std::string format() const;

  friend bool operator==(const SecretFinding&, const SecretFinding&) = default;
};

// Content over this size is not read.
inline constexpr std::size_t kSecretScanMaxBytes = 1 << 20;
// A byte 0 within this many first bytes marks the content as binary.
inline constexpr std::size_t kSecretScanBinaryProbe = 8192;
// Shorter lines cannot hold any of the tokens looked for.
inline constexpr std::size_t kSecretScanMinLine = 20;

// At most one finding per line, in line order. Content too large or binary
// gives none.
std::vector<SecretLine> scan_content_for_secrets(std::string_view bytes);

// Whether the repository path matches one of the secret file-name globs.
bool is_secret_looking_name(std::string_view path);

// Whether some entry is empty, equals the path, or is a folder of it.
bool is_allowed_secret_path(std::string_view path, const std::vector<std::string>& allowed);

// Findings of the files in path order. A file whose bytes equal its entry
// in `previous`, or whose path is allowed, is skipped; a secret-looking
// name gives one finding and its content is not scanned.
std::vector<SecretFinding> scan_views_for_secrets(const engine::ContentViews& files,
                                                  const std::vector<std::string>& allowed);
std::vector<SecretFinding> scan_files_for_secrets(const engine::Contents& files,
                                                  const engine::Contents& previous,
                                                  const std::vector<std::string>& allowed);

// The refusal text of `action` ("add") for non-empty findings: the count of
// files, the first 20 findings and the ways to proceed.
std::string secrets_refusal(std::string_view action, const std::vector<SecretFinding>& findings);

}  // namespace norle::workspace
