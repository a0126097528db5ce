/*
 * Checks workstream names and turns a name into a single folder name. The check accepts parts of
 * ASCII letters, digits, '-', '_' and '.' joined by '/'. The encoder takes any bytes, checked or
 * not, and percent-encodes what is outside that set, '/' included.
 */
#include "norle/protocol/values/workstream_name.h"

#include "norle/base/ascii.h"
#include "norle/protocol/values/text_escape.h"

namespace norle::protocol {
namespace {

bool is_name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The name is escaped because it may be the very thing that broke the rules, with quotes or
// control characters in it.
base::Error name_error(std::string_view name, std::string_view rest) {
  std::string text = "'";
  append_escaped(text, name);
  text += '\'';
  text += rest;
  return base::Error(std::move(text));
}

}  // namespace

base::Status check_workstream_name(std::string_view name) {
  if (name.empty()) return base::Error("a workstream name can't be empty");
  if (name.size() > kMaxWorkstreamNameBytes) {
    return base::Error("workstream names are at most " + std::to_string(kMaxWorkstreamNameBytes) +
                       " characters");
  }
  // `<=` lets a trailing '/' give one last empty part: for "a/" the second round starts at 2, the
  // size, and is refused.
  for (std::size_t pos = 0; pos <= name.size();) {
    std::size_t stop = name.find('/', pos);
    if (stop == std::string_view::npos) stop = name.size();
    std::string_view part = name.substr(pos, stop - pos);
    pos = stop + 1;
    // Parts are judged from left to right and the first bad one decides the message, so "../x//y"
    // reports ".." and not the empty part.
    if (part == "." || part == "..") {
      return name_error(name, " has a '" + std::string(part) + "' part");
    }
    if (part.empty()) {
      return name_error(name, " has an empty part (no leading, trailing or double '/')");
    }
    for (char c : part) {
      if (!is_name_byte(c)) {
        return name_error(name,
                          " is not a valid workstream name: use letters, digits, '-', '_', '.' "
                          "and '/' between parts");
      }
    }
  }
  return base::ok_status();
}

std::string encode_workstream_dir_name(std::string_view name) {
  // Dots normally pass through, but these two names would mean the folder itself or its parent.
  if (name == "." || name == "..") {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) out += "%2E";
    return out;
  }
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (is_name_byte(c)) {
      out += c;
    } else {
      // Unsigned, so that the shift gives an index from 0 to 15 for bytes above 0x7F too: 0xC3
      // becomes "%C3".
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += base::kUpperHexDigits[byte >> 4];
      out += base::kUpperHexDigits[byte & 0xF];
    }
  }
  return out;
}

}  // namespace norle::protocol
