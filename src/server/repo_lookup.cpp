/*
 * Finds the id of the repository a checkout belongs to. resolve_repo_id tries the cheapest source
 * first: an id set by the user, then one cached for the remote's key, then the platform's whoami
 * list, whose answer is written back to the cache. Only the last step needs a token and the
 * network.
 */
#include "repo_lookup.h"

#include <optional>
#include <utility>

#include "norle/base/ascii.h"
#include "norle/config/remote_url.h"
#include "norle/config/repo_identity.h"
#include "norle/config/run_context.h"
#include "norle/config/settings.h"
#include "norle/json/json.h"
#include "platform_http.h"

namespace norle::server {
namespace {

base::Error not_found(std::string_view key) {
  return base::Error("Repository '" + std::string(key) +
                     "' was not found among the repositories your account can access. Check the "
                     "remote in .norle/config.json or set \"repo_id\" there.");
}

}  // namespace

base::Result<std::string> match_repo_ref(const protocol::Whoami& whoami, std::string_view key) {
  for (const protocol::WhoamiRepoRef& ref : whoami.repo_refs) {
    // An entry without a slug or an id is passed over, so a complete one further down can still
    // match.
    if (!ref.slug || !ref.id || !base::ascii_equal_ignoring_case(*ref.slug, key)) continue;
    // The first complete match decides. A malformed id there ends the search as not found, even if
    // a later entry has the same slug and a valid id.
    if (!config::is_valid_repo_id(*ref.id)) return not_found(key);
    return *ref.id;
  }
  return not_found(key);
}

base::Result<std::string> lookup_on_platform(std::string_view platform_url, std::string_view token,
                                             std::string_view key) {
  const std::string url =
      std::string(config::without_trailing_slashes(platform_url)) + "/api/whoami";
  config::warn_plain_http(platform_url);
  HttpReply reply =
      NORLE_TRY(http_get_with_bearer(url, token, kPlatformLookupLimit).with_context([&] {
        return "Could not reach the Norle Platform at " + config::display_url(platform_url) +
               " to resolve '" + std::string(key) + "'";
      }));
  // Checked before body_error, so a refusal is reported by its status whatever became of the body.
  if (reply.status < 200 || reply.status > 299) {
    return base::Error("Platform rejected the repo lookup (" + http_status_text(reply.status) +
                       ")");
  }
  if (reply.body_error) {
    return base::Error(std::move(*reply.body_error)).context("Unexpected /api/whoami response");
  }
  protocol::Whoami whoami = NORLE_TRY(
      json::from_bytes<protocol::Whoami>(reply.body).context("Unexpected /api/whoami response"));
  return match_repo_ref(whoami, key);
}

base::Result<std::string> resolve_repo_id(const ServerSettings& settings) {
  if (std::optional<std::string> id = config::repo_id(&settings.root)) {
    // An id that is set but malformed is an error, not a reason to fall back to the lookup.
    if (!config::is_valid_repo_id(*id)) {
      return base::Error("Invalid repo id '" + *id +
                         "' (NORLE_REPO_ID / repo_id in .norle/config.json)");
    }
    return std::move(*id);
  }
  const std::optional<std::string> key = config::remote_key(settings.root);
  if (!key) {
    return base::Error(
        "This checkout names no repository: set \"repo_id\" (or a remote) in "
        ".norle/config.json, or NORLE_REPO_ID.");
  }
  // Comes before the token check, so a known checkout resolves without a login.
  if (std::optional<std::string> cached = config::lookup_repo_ids(settings.root, *key)) {
    return std::move(*cached);
  }
  if (settings.token.empty()) {
    return base::Error("Cannot resolve repository '" + *key +
                       "' without a login. Run 'norle login' first.");
  }
  const std::string platform_url = config::service_url(false, &settings.root);
  std::string id = NORLE_TRY(lookup_on_platform(platform_url, settings.token, *key));
  // Failing to save the id costs only a repeated lookup next time, so it is a warning and the id
  // is still returned.
  if (base::Status cached = config::store_repo_id(settings.root, *key, id); !cached) {
    config::rt_eprint(
        "warning: could not cache repo id in .norle/config.json: " + cached.error().to_string(),
        true);
  }
  return id;
}

}  // namespace norle::server
