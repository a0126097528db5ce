/*
 * Turns the current call stack into text, one numbered line per frame, newest call first and at
 * most 64 frames deep.
 */
#include "norle/platform/backtrace.h"

#include <execinfo.h>
#include <stdlib.h>

namespace norle::platform {

std::string capture_backtrace() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, count);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < count; ++i) {
    out += '#';
    out += std::to_string(i - 1);
    out += ' ';
    if (names != nullptr) {
      out += names[i];
    } else {
      char address[2 + 2 * sizeof(void*) + 1];
      snprintf(address, sizeof address, "%p", frames[i]);
      out += address;
    }
    out += '\n';
  }
  // The names come in one malloc block, so a single free releases them.
  free(names);
  return out;
}

}  // namespace norle::platform
