#include "norle/config/remote_url.h"

#include "norle/base/ascii.h"
#include "norle/base/white_space.h"

namespace norle::config {
namespace {

constexpr std::string_view kSchemeSeparator = "://";

// A number 0-255 in decimal without leading zeros.
bool is_decimal_octet(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// An IPv4 address in 127.0.0.0/8 written as four dotted numbers (a leading
// zero, which some readers take for octal, is none of them).
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  for (std::string_view rest = host;; ++parts) {
    const std::size_t dot = rest.find('.');
    const std::string_view number = rest.substr(0, dot);
    if (!is_decimal_octet(number) || (parts == 0 && number != "127")) return false;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts == 3;
}

// `host` is the name or address without brackets; `bracketed` says whether
// the URL wrote it in "[...]".
bool is_local_host(std::string_view host, bool bracketed) {
  if (bracketed) return host == "::1";
  const std::string lower = base::ascii_lower(host);
  const std::string_view h = lower;
  return h == "localhost" || h.ends_with(".localhost") || is_loopback_ipv4(h);
}

// The authority's length in `rest`, the text after "scheme://".
std::size_t authority_length(std::string_view rest) {
  const std::size_t end = rest.find_first_of("/?#");
  return end == std::string_view::npos ? rest.size() : end;
}

}  // namespace

bool is_plain_http_remote(std::string_view url) {
  constexpr std::string_view kPrefix = "http://";
  const std::string_view text = base::trim_white_space(url);
  if (!text.starts_with(kPrefix)) return false;
  const std::string_view rest = text.substr(kPrefix.size());
  std::string_view host = rest.substr(0, authority_length(rest));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  bool bracketed = false;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    // An address without its closing bracket is no local one.
    if (close == std::string_view::npos) return true;
    bracketed = true;
    host = host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return !is_local_host(host, bracketed);
}

std::string display_url(std::string_view url) {
  const std::size_t scheme_end = url.find(kSchemeSeparator);
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority_start = scheme_end + kSchemeSeparator.size();
  const std::string_view authority =
      url.substr(authority_start, authority_length(url.substr(authority_start)));
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, authority_start));
  shown.append(url.substr(authority_start + at + 1));
  return shown;
}

std::string_view without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

std::optional<std::string> normalize_remote_url(std::string_view url) {
  std::string_view text = base::trim_white_space(url);
  if (const std::size_t scheme = text.find(kSchemeSeparator); scheme != std::string_view::npos) {
    text.remove_prefix(scheme + kSchemeSeparator.size());
    const std::size_t slash = text.find('/');
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
  } else if (const std::size_t colon = text.find(':');
             colon != std::string_view::npos &&
             text.substr(0, colon).find('@') != std::string_view::npos) {
    text.remove_prefix(colon + 1);
  }
  text = text.substr(0, text.find_first_of("?#"));

  const std::size_t last_slash = text.rfind('/');
  if (last_slash == std::string_view::npos) return std::nullopt;
  std::string_view name = text.substr(last_slash + 1);
  if (name.ends_with(".git")) name.remove_suffix(4);
  if (name.empty()) return std::nullopt;
  const std::string_view head = text.substr(0, last_slash);
  const std::size_t owner_slash = head.rfind('/');
  const std::string_view owner =
      owner_slash == std::string_view::npos ? head : head.substr(owner_slash + 1);

  std::string key;
  key.reserve(owner.size() + 1 + name.size());
  key.append(owner).push_back('/');
  key.append(name);
  return key;
}

bool is_valid_repo_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace norle::config
