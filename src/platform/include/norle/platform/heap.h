// The heap of a long-running process that mostly waits.
#pragma once

namespace norle::platform {

// A fixed trim threshold, so that what a burst of work frees goes back to
// the system, and not only up to a threshold the allocator raised for
// itself after large blocks were freed. Call before any thread starts.
void keep_heap_small();

// Hands the free pages of the heap back to the system now.
void return_freed_heap();

}  // namespace norle::platform
