// The name this device goes by.
#pragma once

#include <string>

namespace norle::config {

// At most 100 characters, never failing. NORLE_DEVICE when it is not blank
// (trimmed, nothing else applied). Otherwise the first non-blank of
// COMPUTERNAME (HOSTNAME is read only when COMPUTERNAME is not set), taken
// untrimmed, or the system's host name (trimmed), or "this device"; every
// trailing ".local" is removed from that candidate. Variables that are not
// UTF-8 count as not set.
std::string device_name();

}  // namespace norle::config
