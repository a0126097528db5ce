/*
 * Matches path names exactly, leaving the output untouched on an unknown one, and scans the
 * registry in order for the first entry with a given name.
 */
#include "probe.h"

namespace norle::probe {

bool parse_path(std::string_view name, Path& out) {
  if (name == "text")
    out = Path::Text;
  else if (name == "buffered")
    out = Path::Buffered;
  else if (name == "value")
    out = Path::Value;
  else
    return false;
  return true;
}

const Entry* find_entry(std::string_view name) {
  for (const Entry& e : entries())
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace norle::probe
