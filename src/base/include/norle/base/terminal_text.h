// Texts made safe to print on a console line: no text from elsewhere (the
// server, a peer, a file name) can drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace norle::base {

// `text` with every control character written out as "\x" and two
// lower-case hex digits of its code point: C0 (U+0000..U+001F, line ends
// and tabs included), DEL (U+007F) and C1 (U+0080..U+009F). Ill-formed
// UTF-8 becomes U+FFFD, so no stray byte reaches the terminal either.
// Everything else stands as it is; a text without such characters comes
// back unchanged.
std::string terminal_safe(std::string_view text);

// terminal_safe() of each line of `text`, the lines still ending at "\n":
// a text of several lines prints as those lines, and nothing else.
std::string terminal_safe_lines(std::string_view text);

}  // namespace norle::base
