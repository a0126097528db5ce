// The calling thread's lock record, for the lock code to change.
#pragma once

#include "norle/store/locks/lock_guards.h"

namespace norle::store::detail {

LockBookkeeping& mutable_thread_locks();

}  // namespace norle::store::detail
