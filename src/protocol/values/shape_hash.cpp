/*
 * Hashes a segment's normalized text and footer with its own leaf name masked, so segments that
 * differ only in that name hash alike.
 */
#include "norle/protocol/values/shape_hash.h"

#include <string>
#include <string_view>

#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/identifier.h"
#include "norle/protocol/values/symbol_names.h"

namespace norle::protocol {

Hash shape_hash(const Segment& segment) {
  std::string text(normalize_for_hash(segment.text));
  if (!segment.children.empty() || !segment.footer.empty()) {
    // The NUL marks where the footer starts: text "ab" with footer "c" differs from "a" with "bc".
    text.push_back('\0');
    text.append(normalize_for_hash(segment.footer));
  }
  if (segment.id) {
    std::string_view leaf = symbol_leaf_name(segment.id->qualified_path);
    text = replace_identifier(text, leaf, std::string_view("\x01", 1));
  }
  return hash_bytes(text);
}

}  // namespace norle::protocol
