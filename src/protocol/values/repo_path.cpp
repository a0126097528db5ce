/*
 * Turns a path as given into the one key that names a file in the repository, or into an error.
 * The path is trimmed, scanned once for bad characters, then rebuilt part by part with single '/'
 * between parts and without empty or "." parts. Trimming only gives the other checks and their
 * messages the bare path: a path that needed it is still refused near the end. A path with several
 * faults gets the error of the first check it fails, so the order of the checks is part of the
 * behavior.
 */
#include "norle/protocol/values/repo_path.h"

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"
#include "norle/protocol/values/text_escape.h"

namespace norle::protocol {
namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Starts like a drive path ("C:").
bool has_drive_prefix(std::string_view text) {
  return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

// Where the white space at the front of `text` ends.
std::size_t leading_white_space_end(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    base::DecodedChar c = base::decode_utf8(text, pos);
    if (!c.valid || !base::is_white_space(c.code_point)) break;
    pos += c.length;
  }
  return pos;
}

// Where the white space at the back of `text` begins (not before `start`).
std::size_t trailing_white_space_start(std::string_view text, std::size_t start) {
  std::size_t end = text.size();
  while (end > start) {
    // Steps back over continuation bytes (10xxxxxx), at most three, as a UTF-8 character has at
    // most four bytes. For "a" and U+3000, `lead` goes from 3 to 1, the three bytes there decode
    // as white space, and `end` becomes 1.
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    base::DecodedChar c = base::decode_utf8(text, lead);
    // The character must reach exactly to `end`. In " \x80" the decoded space is one byte long and
    // leaves the stray byte over, so nothing is cut.
    if (!c.valid || lead + c.length != end || !base::is_white_space(c.code_point)) break;
    end = lead;
  }
  return end;
}

bool begins_or_ends_with_white_space(std::string_view text) {
  return !text.empty() &&
         (leading_white_space_end(text) != 0 || trailing_white_space_start(text, 0) != text.size());
}

// Copies `text` raw, so it is for paths already known to hold no control characters or ill-formed
// bytes; before that, quoted_escaped is used.
std::string quoted(std::string_view text, std::string_view rest) {
  std::string out;
  out.reserve(text.size() + rest.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  out += rest;
  return out;
}

std::string quoted_escaped(std::string_view text, std::string_view rest) {
  std::string out = "'";
  append_escaped(out, text);
  out += '\'';
  out += rest;
  return out;
}

}  // namespace

base::Result<std::string> canonical_repo_path(std::string_view given) {
  std::size_t start = leading_white_space_end(given);
  std::size_t end = trailing_white_space_start(given, start);
  std::string_view path = given.substr(start, end - start);
  if (path.empty()) return base::Error("empty path");

  // Flags are collected over the whole path, so a control character is reported even when
  // ill-formed bytes come before it.
  bool control = false;
  bool ill_formed = false;
  bool backslash = false;
  for (std::size_t pos = 0; pos < path.size();) {
    auto byte = static_cast<unsigned char>(path[pos]);
    if (byte >= 0x20 && byte < 0x7F) {
      backslash |= byte == '\\';
      ++pos;
      continue;
    }
    base::DecodedChar c = base::decode_utf8(path, pos);
    control |= is_control(c.code_point);
    ill_formed |= !c.valid;
    pos += c.length;
  }
  if (control) return base::Error(quoted_escaped(path, " contains control characters"));
  if (ill_formed) return base::Error(quoted_escaped(path, " is not valid UTF-8"));

  if (is_separator(path[0]) || has_drive_prefix(path)) {
    return base::Error(quoted(path, " is absolute; use a path relative to the repository root"));
  }

  std::string key;
  key.reserve(path.size());
  // `pos` may equal the size once, after a trailing separator; that gives an empty part, which is
  // skipped. "./a//b" yields ".", "a", "" and "b", and so the key "a/b".
  for (std::size_t pos = 0; pos <= path.size();) {
    std::size_t stop = pos;
    while (stop < path.size() && !is_separator(path[stop])) ++stop;
    std::string_view part = path.substr(pos, stop - pos);
    pos = stop + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      return base::Error(quoted(path, " escapes the repository ('..' is not allowed)"));
    }
    if (!key.empty()) key += '/';
    key += part;
  }
  if (key.empty()) return base::Error(quoted(path, " does not name a file"));
  // The limit is on the key, so a longer path passes if dropped parts bring it down to the limit.
  if (key.size() > kMaxRepoPathBytes) return base::Error("path is too long");

  // The key can have white space at an end even when nothing was trimmed: "./ a" gives " a".
  if (path.size() != given.size() || begins_or_ends_with_white_space(key)) {
    return base::Error(
        quoted_escaped(given, " would give a file key that begins or ends with white space"));
  }
  // Backslashes split parts above so that "a\..\b" is reported as an escape; a path that only has
  // them is refused here.
  if (backslash) return base::Error(quoted(path, " contains a backslash; use '/' between parts"));
  // "./C:x" passes the first drive check but gives the key "C:x", which would be refused if passed
  // in again.
  if (has_drive_prefix(key)) {
    return base::Error(quoted(path, " would give a file key that reads as an absolute path"));
  }
  return key;
}

}  // namespace norle::protocol
