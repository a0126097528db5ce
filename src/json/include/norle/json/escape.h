// String escaping for JSON text and for diagnostic text.
#pragma once

#include <string>
#include <string_view>

namespace norle::json {

// Appends `text` as a JSON string literal, quotes included: `"` as \", `\`
// as \\, 0x08 0x09 0x0A 0x0C 0x0D as \b \t \n \f \r, every other byte below
// 0x20 as \u00XX (lower-case hex). All other bytes ('/', DEL, non-ASCII) are
// copied unchanged, so the output is valid UTF-8 exactly when `text` is.
void write_json_string(std::string& out, std::string_view text);
// The same into `dst`, which must have room for 2 + 6 * text.size() bytes;
// returns the end of what was written.
char* write_json_string(char* dst, std::string_view text);

// Appends `text` in double quotes with the diagnostic escapes (see
// append_diag_escaped).
void write_diag_string(std::string& out, std::string_view text);

// Appends the diagnostic form of `text` without surrounding quotes: `\` as
// \\, `"` as \", tab, CR, LF and NUL as \t \r \n \0; a character with the
// Grapheme_Extend property or of a category that is not printable (Cc, Cf,
// Cs, Co, Cn, Zl, Zp, Zs; the space excepted) as \u{X}, X its code point in
// lower-case hex without leading zeros. Every other character, the
// apostrophe included, is copied unchanged.
//
// `text` is meant to be UTF-8. Each ill-formed sequence (maximal subpart)
// is written as U+FFFD, so the output is always valid UTF-8.
void append_diag_escaped(std::string& out, std::string_view text);

}  // namespace norle::json
