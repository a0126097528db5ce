// Built-in defaults of the settings: what a setting is when no environment
// variable or configuration file gives it.
#pragma once

#include <string_view>

namespace norle::config {

// The hosted service: its API endpoint (the Norle server) and its web
// endpoint (the Norle platform).
inline constexpr std::string_view kDefaultServerUrl = "https://api.norle.dev";
inline constexpr std::string_view kDefaultPlatformUrl = "https://norle.dev";

// The user name when nothing names one.
inline constexpr std::string_view kDefaultUserName = "local-user";

// The session name when the agent or user name leaves nothing usable.
inline constexpr std::string_view kDefaultAgentSlug = "default";

// The model of an acting agent when NORLE_AGENT_MODEL names none.
inline constexpr std::string_view kDefaultAgentModel = "default";

}  // namespace norle::config
