// The line detectors of the secret scanner.
//
// Each detector searches the whole content once for its fixed prefix and
// checks what follows; no run it measures can cross a line feed, so this
// finds exactly what a line-by-line search finds, without a pass per line.
// The hits are then sorted into lines, and each line keeps the hit of the
// detector that comes first in the testing order.

#include <algorithm>
#include <cstring>
#include <optional>

#include "norle/workspace/secrets.h"

namespace norle::workspace {
namespace {

struct Hit {
  std::size_t offset;
  SecretKind kind;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_letter(c); }
bool is_word(char c) { return is_alnum(c) || c == '_'; }
bool is_key_char(char c) { return is_word(c) || c == '-'; }
bool is_upper_or_digit(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z'); }
bool is_pem_label_char(char c) { return is_upper_or_digit(c) || c == ' '; }
bool one_of(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// A token starts at the start of a line or after a byte that is not a
// letter, digit or underscore.
bool starts_token(std::string_view text, std::size_t at) {
  return at == 0 || !is_word(text[at - 1]);
}

template <class Pred>
std::size_t run_length(std::string_view text, std::size_t from, Pred pred) {
  std::size_t end = from;
  while (end < text.size() && pred(text[end])) ++end;
  return end - from;
}

bool holds_at(std::string_view text, std::size_t at, std::string_view what) {
  return at <= text.size() && text.substr(at).starts_with(what);
}

template <class Visit>
void for_each_occurrence(std::string_view text, std::string_view needle, Visit visit) {
  for (auto pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + 1)) {
    visit(pos);
  }
}

// "-----BEGIN <label>-----" where the label, of capitals, digits and
// blanks, ends in "PRIVATE KEY" ("RSA PRIVATE KEY", "ENCRYPTED PRIVATE
// KEY", ...).
void find_private_keys(std::string_view text, std::vector<Hit>& hits) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  for_each_occurrence(text, kBegin, [&](std::size_t pos) {
    const std::size_t label_at = pos + kBegin.size();
    const std::size_t n = run_length(text, label_at, is_pem_label_char);
    if (text.substr(label_at, n).ends_with("PRIVATE KEY") &&
        holds_at(text, label_at + n, "-----")) {
      hits.push_back({pos, SecretKind::PrivateKey});
    }
  });
}

// "AKIA" and exactly 16 capitals and digits, not AWS's documentation
// sample ending in "EXAMPLE".
void find_aws_key_ids(std::string_view text, std::vector<Hit>& hits) {
  for_each_occurrence(text, "AKIA", [&](std::size_t pos) {
    if (!starts_token(text, pos)) return;
    const std::size_t from = pos + 4;
    if (run_length(text, from, is_upper_or_digit) != 16) return;
    if (text.substr(from + 9, 7) == "EXAMPLE") return;
    hits.push_back({pos, SecretKind::AwsAccessKeyId});
  });
}

// Classic tokens "ghp_", "gho_", "ghu_", "ghs_", "ghr_" and 36 or more
// letters and digits; fine-grained ones "github_pat_" and 22 or more
// letters, digits and underscores.
void find_github_tokens(std::string_view text, std::vector<Hit>& hits) {
  for_each_occurrence(text, "gh", [&](std::size_t pos) {
    if (starts_token(text, pos) && pos + 3 < text.size() && one_of("pousr", text[pos + 2]) &&
        text[pos + 3] == '_' && run_length(text, pos + 4, is_alnum) >= 36) {
      hits.push_back({pos, SecretKind::GitHubToken});
    }
  });
  constexpr std::string_view kFineGrained = "github_pat_";
  for_each_occurrence(text, kFineGrained, [&](std::size_t pos) {
    if (starts_token(text, pos) && run_length(text, pos + kFineGrained.size(), is_word) >= 22) {
      hits.push_back({pos, SecretKind::GitHubToken});
    }
  });
}

// After "sk-": OpenAI's "proj-", "svcacct-" and "admin-" keys, Anthropic's
// "ant-" keys, each with 20 or more key characters; else OpenAI's older
// keys, 32 or more letters and digits mixing both and ending the token.
std::optional<SecretKind> sk_dash_key(std::string_view text, std::size_t rest) {
  for (std::string_view marker : {"proj-", "svcacct-", "admin-"}) {
    if (holds_at(text, rest, marker) && run_length(text, rest + marker.size(), is_key_char) >= 20) {
      return SecretKind::OpenAiApiKey;
    }
  }
  if (holds_at(text, rest, "ant-") && run_length(text, rest + 4, is_key_char) >= 20) {
    return SecretKind::AnthropicApiKey;
  }
  const std::size_t n = run_length(text, rest, is_alnum);
  if (n < 32) return std::nullopt;
  const std::string_view run = text.substr(rest, n);
  const bool mixed = std::ranges::any_of(run, is_digit) && std::ranges::any_of(run, is_letter);
  const std::size_t after = rest + n;
  const bool ends_token = after >= text.size() || (text[after] != '-' && text[after] != '_');
  if (mixed && ends_token) return SecretKind::OpenAiApiKey;
  return std::nullopt;
}

void find_sk_dash_keys(std::string_view text, std::vector<Hit>& hits) {
  for_each_occurrence(text, "sk-", [&](std::size_t pos) {
    if (!starts_token(text, pos)) return;
    if (const auto kind = sk_dash_key(text, pos + 3)) hits.push_back({pos, *kind});
  });
}

// "sk_live_" or "rk_live_" and 16 or more letters and digits.
void find_stripe_keys(std::string_view text, std::vector<Hit>& hits) {
  constexpr std::string_view kLive = "k_live_";
  for_each_occurrence(text, kLive, [&](std::size_t pos) {
    if (pos == 0 || (text[pos - 1] != 's' && text[pos - 1] != 'r')) return;
    const std::size_t start = pos - 1;
    if (!starts_token(text, start)) return;
    if (run_length(text, pos + kLive.size(), is_alnum) >= 16) {
      hits.push_back({start, SecretKind::StripeLiveKey});
    }
  });
}

// "xoxb-", "xoxp-", "xoxa-", "xoxr-", "xoxs-" and 10 or more letters,
// digits and dashes, at least one a digit.
void find_slack_tokens(std::string_view text, std::vector<Hit>& hits) {
  for_each_occurrence(text, "xox", [&](std::size_t pos) {
    if (!starts_token(text, pos)) return;
    if (pos + 4 >= text.size() || text[pos + 4] != '-') return;
    if (!one_of("bpars", text[pos + 3])) return;
    const std::size_t from = pos + 5;
    const std::size_t n = run_length(text, from, [](char c) { return is_alnum(c) || c == '-'; });
    if (n >= 10 && std::ranges::any_of(text.substr(from, n), is_digit)) {
      hits.push_back({pos, SecretKind::SlackToken});
    }
  });
}

// "AIza" and 35 or more key characters.
void find_google_keys(std::string_view text, std::vector<Hit>& hits) {
  for_each_occurrence(text, "AIza", [&](std::size_t pos) {
    if (starts_token(text, pos) && run_length(text, pos + 4, is_key_char) >= 35) {
      hits.push_back({pos, SecretKind::GoogleApiKey});
    }
  });
}

bool looks_binary(std::string_view bytes) {
  const std::size_t probe = std::min(bytes.size(), kSecretScanBinaryProbe);
  return std::memchr(bytes.data(), '\0', probe) != nullptr;
}

std::size_t line_end_from(std::string_view text, std::size_t from) {
  const auto end = text.find('\n', from);
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::vector<SecretLine> scan_content_for_secrets(std::string_view bytes) {
  std::vector<SecretLine> found;
  if (bytes.size() > kSecretScanMaxBytes || looks_binary(bytes)) return found;

  std::vector<Hit> hits;
  find_private_keys(bytes, hits);
  find_aws_key_ids(bytes, hits);
  find_github_tokens(bytes, hits);
  find_sk_dash_keys(bytes, hits);
  find_stripe_keys(bytes, hits);
  find_slack_tokens(bytes, hits);
  find_google_keys(bytes, hits);
  if (hits.empty()) return found;
  std::ranges::sort(hits, {}, &Hit::offset);

  std::size_t line_start = 0;
  std::size_t line_end = line_end_from(bytes, 0);
  std::uint32_t line = 1;
  for (const Hit& hit : hits) {
    while (hit.offset > line_end) {
      line_start = line_end + 1;
      line_end = line_end_from(bytes, line_start);
      ++line;
    }
    if (line_end - line_start < kSecretScanMinLine) continue;
    if (!found.empty() && found.back().line == line) {
      found.back().kind = std::min(found.back().kind, hit.kind);
    } else {
      found.push_back({line, hit.kind});
    }
  }
  return found;
}

}  // namespace norle::workspace
