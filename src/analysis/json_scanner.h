// The scanner behind the JSON segmenter: it checks a JSON/JSONC text and
// keeps the structure of its objects (members, their keys and where their
// values end); arrays, strings and scalars are only validated.
//
// Accepted beyond strict JSON: "//" and "/* */" comments wherever
// whitespace may stand, and a trailing "," before "}" or "]". Objects and
// arrays nest at most kMaxJsonNesting levels deep.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norle::analysis {

inline constexpr std::size_t kMaxJsonNesting = 64;

struct JsonObject;

struct JsonMember {
  std::string key;                     // decoded
  std::size_t value_end = 0;           // just after the value
  std::size_t after = 0;               // the "," or "}" after the value and any blanks
  bool comma = false;                  // a "," followed the value
  std::unique_ptr<JsonObject> nested;  // the value, when it is an object
};

struct JsonObject {
  std::size_t open = 0;  // the position of "{"
  std::vector<JsonMember> members;
};

// The top-level object of `content` (after an optional UTF-8 byte order
// mark, whitespace and comments), or none when the content is anything but
// one well-formed object followed by whitespace and comments. An unclosed
// "/*" after the object runs to the end and is accepted.
std::optional<JsonObject> scan_json_document(std::string_view content);

// The end of "the rest of the line" after a "{" or "," at `after - 1`:
// blanks (space, tab, CR) and a "//" comment, through the line feed that
// ends them; `after` itself when no line feed follows them.
std::size_t rest_of_line(std::string_view content, std::size_t after);

}  // namespace norle::analysis
