// Shell-style path globs, as gitignore files and file-name lists write them.
//
// Syntax, matched case-sensitively against a '/'-separated relative path:
//   ?        one character (a UTF-8 code point)
//   *        any run of characters
//   [...]    one character of a class: ranges "a-z", "!" or "^" first
//            negates, "]" first is a member, "-" first or last is a member
//   **       as a whole part: "**/x" matches x in any folder (the root
//            included), "a/**/b" zero or more folders between a and b,
//            "a/**" everything inside a; elsewhere it is one "*"
//   \c       the character c itself
// Everything else matches itself. With `Separator::Literal` (gitignore) "*",
// "?" and classes never match '/'; with `Separator::Any` they do.
//
// A compiled glob is immutable and safe to share between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"

namespace norle::store {

class Glob {
 public:
  enum class Separator : std::uint8_t { Literal, Any };

  struct Options {
    Separator separator = Separator::Literal;
    // An unclosed "[" stands for itself; otherwise it fails to compile.
    bool allow_unclosed_class = true;
  };

  // Fails with "<reason> in glob '<pattern>'": "unclosed character class",
  // "invalid range <a>-<b>" (a range that runs backwards), "dangling escape"
  // (a pattern ending in a lone backslash).
  static base::Result<Glob> compile(std::string_view pattern, Options options);
  static base::Result<Glob> compile(std::string_view pattern) { return compile(pattern, {}); }

  // Whether the whole of `path` matches.
  bool matches(std::string_view path) const;

  const std::string& pattern() const { return pattern_; }

 private:
  // How matches() decides: most patterns are a plain name in any folder or
  // a plain path, which need no automaton.
  enum class Shortcut : std::uint8_t { None, Exact, NameAnywhere, Everything };

  struct Token;

  Glob() = default;
  bool run_automaton(std::string_view path) const;

  std::string pattern_;
  bool slash_is_literal_ = true;
  Shortcut shortcut_ = Shortcut::None;
  std::string literal_;  // the text of Exact and NameAnywhere
  std::vector<Token> tokens_;
  std::vector<char32_t> class_ranges_;  // pairs lo, hi, indexed by tokens
};

struct Glob::Token {
  enum class Kind : std::uint8_t {
    Char,      // `ch`
    AnyChar,   // one character
    Class,     // ranges [first, first + count) of class_ranges_ (pairs)
    NotClass,  // negated class
    Star,      // zero or more characters other than '/'
    AnyRun,    // zero or more characters, '/' included
    Skip,      // optional: also go on at this + 1 + `count`
  };
  Kind kind;
  char32_t ch = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

}  // namespace norle::store
