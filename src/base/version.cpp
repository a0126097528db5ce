/*
 * Defines the version text from NORLE_VERSION, set before dynamic initialisation begins.
 */
#include "norle/base/version.h"

namespace norle::base {

constinit const std::string_view kVersion = NORLE_VERSION;

}  // namespace norle::base
