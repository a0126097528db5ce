// Settings resolution: identity, server access, checkout mode and following.
//
// Every function resolves its setting when called, in a fixed order of
// sources: the NORLE_ environment variable (through the run-time context),
// the checkout's .norle/config.json, the global config.json, then a built-in
// default (defaults.h). Nothing is cached. A value counts when it is a
// non-blank text (see env_value and counting_text); anything else falls
// through to the next source. Only repo_mode can fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::config {

// NORLE_USER; the global "username"; USER; USERNAME; else "local-user".
std::string user_name();
// The global file's "username".
std::optional<std::string> global_user_name();
// NORLE_AGENT.
std::optional<std::string> agent_name();
// NORLE_AGENT_MODEL; callers needing a model name use "default" without it.
std::optional<std::string> agent_model();
// The session name: NORLE_AGENT when it counts, else user_name(), with
// every character other than an ASCII letter, digit, "_", "-" or "." turned
// into one "_", then leading and trailing "." removed; "default" when that
// leaves nothing.
std::string agent_slug();

enum class UrlSource : std::uint8_t { Environment, Checkout, Global, BuiltIn };

struct ServiceUrl {
  std::string url;  // every trailing "/" removed
  UrlSource source;

  friend bool operator==(const ServiceUrl&, const ServiceUrl&) = default;
};

// The Norle server's address (`server` true) or the platform's (false):
// NORLE_SERVER_URL / NORLE_PLATFORM_URL; the checkout file's "server_url" /
// "platform_url" (only with a checkout root); the global file's
// "server_url" / "platform_url", then "url"; else the built-in default.
ServiceUrl resolve_service_url(bool server, const std::filesystem::path* checkout_root);
std::string service_url(bool server, const std::filesystem::path* checkout_root);

// NORLE_TOKEN, else the global file's "token"; never the checkout file.
std::optional<std::string> auth_token();

// When is_plain_http_remote(url), prints the plain-http warning on the error
// stream through rt_print, the address shown without its userinfo.
void warn_plain_http(std::string_view url);

// The checkout's "mode": true for "server", false for "local" or unset.
// Any other text (compared exactly, after trimming) is an error.
base::Result<bool> repo_mode(const std::filesystem::path& checkout_root);

struct MirrorSettings {
  std::string workstream;
  std::optional<std::string> on_change;

  friend bool operator==(const MirrorSettings&, const MirrorSettings&) = default;
};

struct FollowSettings {
  std::optional<MirrorSettings> mirror;
  bool carry_draft = false;

  friend bool operator==(const FollowSettings&, const FollowSettings&) = default;
};

// The checkout's "follow": a mirror when "follow"/"mirror"/"workstream"
// counts (with "on_change" when it counts); carry_draft only when
// "follow"/"carry_draft" is the JSON true and no mirror is configured.
FollowSettings follow_settings(const std::filesystem::path& checkout_root);

}  // namespace norle::config
