// Which repository a session asks the server for: the id set for the
// checkout, the id cached for its remote, or the one the hosted platform
// lists for the remote (then cached in the checkout's "repo_ids").
//
// Runs on the connection's thread at a session start; every failure ends
// the start and none is an Unreachable error.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/protocol/records/platform_whoami.h"
#include "norle/server/server_settings.h"

namespace norle::server {

inline constexpr std::chrono::seconds kPlatformLookupLimit{30};

base::Result<std::string> resolve_repo_id(const ServerSettings& settings);

// The id of the first entry whose slug equals `key` (ASCII letters in any
// case) and that has an id; fails with the "was not found" text when there
// is none or its id is invalid.
base::Result<std::string> match_repo_ref(const protocol::Whoami& whoami, std::string_view key);

// GET <platform_url without trailing "/">/api/whoami with the token, and
// match_repo_ref over the answer.
base::Result<std::string> lookup_on_platform(std::string_view platform_url, std::string_view token,
                                             std::string_view key);

}  // namespace norle::server
