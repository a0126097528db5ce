/*
 * Calls glibc's malloc tuning functions and ignores their results, so callers see no failure.
 */
#include "norle/platform/heap.h"

#include <malloc.h>

namespace norle::platform {

void keep_heap_small() {
  constexpr int kTrimThreshold = 128 * 1024;
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

void return_freed_heap() { malloc_trim(0); }

}  // namespace norle::platform
