// The product's version, set once by the build from the project's version.
#pragma once

#include <string_view>

namespace norle::base {

// "<major>.<minor>.<patch>"; constant-initialised, so usable in any static
// initialiser.
extern const std::string_view kVersion;

}  // namespace norle::base
