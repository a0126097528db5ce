// The escaped form of a text, as user messages quote paths and names.
//
// Tab, carriage return, line feed, NUL, backslash, single quote and double
// quote are written as \t, \r, \n, \0, \\, \' and \". Every other character
// that is not printable (general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and
// Zs other than the space) is written as \u{H}, H its code point in
// lower-case hex without leading zeros; so is a combining character
// (Grapheme_Extend) when it is the text's first character. All other
// characters stand as they are.
//
// `text` is meant to be UTF-8; each ill-formed sequence is written as
// U+FFFD, so the result is always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace norle::protocol {

// Appends the escaped form of `text` to `out`.
void append_escaped(std::string& out, std::string_view text);

// The escaped form of `text`.
std::string escaped(std::string_view text);

}  // namespace norle::protocol
