// The error text of a result, for assertions.
#pragma once

#include <string>

#include "norle/base/error.h"

namespace norle::test_support {

// The error with its chain of contexts, or "(ok)" when there is none.
template <class T>
std::string error_of(const base::Result<T>& result) {
  return result.ok() ? "(ok)" : result.error().to_string();
}

}  // namespace norle::test_support
