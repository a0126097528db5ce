// The JSON text of a value, for assertions.
#pragma once

#include <string>

#include "norle/json/json.h"

namespace norle::test_support {

// The pretty text of `value`: a generic value or any type with a codec.
template <class T>
std::string pretty(const T& value) {
  std::string text;
  json::to_pretty(value, text);
  return text;
}

}  // namespace norle::test_support
