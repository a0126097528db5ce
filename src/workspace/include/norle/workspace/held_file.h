// One held symbol of a workstream's files on disk: a symbol whose text on
// disk the user keeps over the version rendered there.
#pragma once

#include <optional>
#include <string>

#include "norle/base/time.h"

namespace norle::workspace {

struct HeldFile {
  std::string path;
  // "<path>::<qualified path>"; "<path>::<file>" for a whole file.
  std::string label;
  // Who made the version it was held against.
  std::optional<std::string> by;
  base::Timestamp since;

  friend bool operator==(const HeldFile&, const HeldFile&) = default;
};

}  // namespace norle::workspace
