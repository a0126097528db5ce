// The calling thread's stack, as text.
#pragma once

#include <string>

namespace norle::platform {

// One line per frame, innermost first, each "#<n> <frame>" as the C
// library prints it (object file, symbol and offset when known, address).
std::string capture_backtrace();

}  // namespace norle::platform
