/*
 * Compiles a glob into tokens and matches paths against it, by a plain string comparison where the
 * pattern's shape allows and by simulating an automaton otherwise. compile reads the pattern once,
 * gathering its literal text beside the tokens, then picks a shortcut from the tokens it produced.
 * matches tries that shortcut before it runs the automaton. State i of the automaton means the
 * first i tokens are satisfied, so the state after the last token accepts. Whether '*', '?' and
 * classes may match '/' is fixed at compile time.
 */
#include "norle/store/checkout/glob.h"

#include <array>
#include <cstring>

#include "norle/base/utf8.h"

namespace norle::store {
namespace {

// The code point at `pos` and its length; an ill-formed byte stands for
// U+FFFD, as in the paths matched.
base::DecodedChar char_at(std::string_view text, std::size_t pos) {
  return base::decode_utf8(text, pos);
}

std::string describe_char(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

// Whether the "**" at `pos` stands alone between separators.
bool whole_part_double_star(std::string_view p, std::size_t pos) {
  return p.compare(pos, 2, "**") == 0 && (pos == 0 || p[pos - 1] == '/') &&
         (pos + 2 == p.size() || p[pos + 2] == '/');
}

// The active positions of the automaton: one bit per token, plus one for
// the accepting end. Patterns of up to 255 tokens need no allocation.
class StateSet {
 public:
  // Rounds up to whole words: 256 states take 4 and fit inline, while 257 take 5 and go to the
  // heap.
  explicit StateSet(std::size_t states) : words_((states + 63) / 64) {
    if (words_ > inline_.size()) heap_.assign(words_, 0);
  }
  // Chosen afresh on each call, because sets get swapped and a stored pointer to the inline words
  // would then refer to the other set.
  std::uint64_t* data() { return words_ > inline_.size() ? heap_.data() : inline_.data(); }
  void clear() { std::memset(data(), 0, words_ * sizeof(std::uint64_t)); }
  void set(std::size_t i) { data()[i / 64] |= std::uint64_t{1} << (i % 64); }
  bool test(std::size_t i) { return (data()[i / 64] >> (i % 64)) & 1; }
  bool any() {
    const std::uint64_t* w = data();
    for (std::size_t i = 0; i < words_; ++i) {
      if (w[i] != 0) return true;
    }
    return false;
  }

 private:
  std::size_t words_;
  std::array<std::uint64_t, 4> inline_{};
  std::vector<std::uint64_t> heap_;
};

}  // namespace

base::Result<Glob> Glob::compile(std::string_view p, Options options) {
  using Kind = Token::Kind;
  Glob g;
  g.pattern_.assign(p);
  g.slash_is_literal_ = options.separator == Separator::Literal;
  auto fail = [&](std::string reason) {
    return base::Error(reason + " in glob '" + std::string(p) + "'");
  };
  // When '/' is an ordinary character, a single star may cross it and so acts like "**".
  const Kind star = g.slash_is_literal_ ? Kind::Star : Kind::AnyRun;
  bool plain = true;  // only Char tokens so far
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '*') {
      plain = false;
      if (whole_part_double_star(p, i)) {
        if (i + 2 == p.size()) {
          g.tokens_.push_back({Kind::AnyRun});
          i += 2;
        } else {
          g.tokens_.push_back({Kind::Skip, 0, 0, 2});
          g.tokens_.push_back({Kind::AnyRun});
          g.tokens_.push_back({Kind::Char, U'/'});
          i += 3;
        }
        continue;
      }
      while (i < p.size() && p[i] == '*') ++i;
      // A run of stars that is not a whole path part, as in "a**b" or "***", counts as one star.
      if (g.tokens_.empty() || g.tokens_.back().kind != star) g.tokens_.push_back({star});
      continue;
    }
    if (c == '?') {
      plain = false;
      g.tokens_.push_back({Kind::AnyChar});
      ++i;
      continue;
    }
    if (c == '[') {
      std::size_t j = i + 1;
      // Ranges are stored as low and high neighbours in one shared list, and the token's start and
      // count are in pairs. "[a-cx]" adds a, c, x, x, which is a count of 2.
      Token t{Kind::Class, 0, static_cast<std::uint32_t>(g.class_ranges_.size() / 2), 0};
      if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        t.kind = Kind::NotClass;
        ++j;
      }
      bool closed = false;
      bool first_member = true;
      std::vector<char32_t> ranges;
      while (j < p.size()) {
        // A ']' in first place is a member, so "[]a]" matches ']' or 'a'.
        if (p[j] == ']' && !first_member) {
          closed = true;
          ++j;
          break;
        }
        first_member = false;
        if (p[j] == '\\' && j + 1 < p.size()) ++j;
        const base::DecodedChar lo = char_at(p, j);
        j += lo.length;
        char32_t hi = lo.code_point;
        // A '-' just before the closing bracket is a member itself, as in "[a-]".
        if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
          ++j;
          if (p[j] == '\\' && j + 1 < p.size()) ++j;
          const base::DecodedChar end = char_at(p, j);
          j += end.length;
          hi = end.code_point;
          if (hi < lo.code_point) {
            return fail("invalid range " + describe_char(lo.code_point) + "-" + describe_char(hi));
          }
        }
        ranges.push_back(lo.code_point);
        ranges.push_back(hi);
      }
      if (!closed) {
        if (!options.allow_unclosed_class) return fail("unclosed character class");
        // The bracket becomes an ordinary character and parsing resumes right after it. The ranges
        // read so far were local and are dropped.
        g.tokens_.push_back({Kind::Char, U'['});
        g.literal_.push_back('[');
        ++i;
        continue;
      }
      plain = false;
      t.count = static_cast<std::uint32_t>(ranges.size() / 2);
      g.class_ranges_.insert(g.class_ranges_.end(), ranges.begin(), ranges.end());
      g.tokens_.push_back(t);
      i = j;
      continue;
    }
    if (c == '\\') {
      if (i + 1 == p.size()) return fail("dangling escape");
      ++i;
    }
    const base::DecodedChar ch = char_at(p, i);
    g.tokens_.push_back({Kind::Char, ch.code_point});
    g.literal_.append(p.substr(i, ch.length));
    i += ch.length;
  }

  const std::vector<Token>& t = g.tokens_;
  if (plain) {
    // The literal text has its escapes removed already, so "\#hash" is compared as "#hash". An
    // empty pattern matches just the empty path.
    g.shortcut_ = Shortcut::Exact;
  } else if (t.size() == 1 && t[0].kind == Kind::AnyRun) {
    g.shortcut_ = Shortcut::Everything;
  } else if (t.size() > 3 && t[0].kind == Kind::Skip && t[1].kind == Kind::AnyRun) {
    bool name_only = true;
    for (std::size_t k = 3; k < t.size(); ++k) {
      if (t[k].kind != Kind::Char || t[k].ch == U'/') name_only = false;
    }
    if (name_only) {
      g.shortcut_ = Shortcut::NameAnywhere;
      g.literal_.clear();
      // Rebuilt from the tokens after the prefix, because the text before a file name is checked
      // separately in matches.
      for (std::size_t k = 3; k < t.size(); ++k) base::append_utf8(g.literal_, t[k].ch);
    }
  }
  return g;
}

bool Glob::matches(std::string_view path) const {
  switch (shortcut_) {
    case Shortcut::Exact:
      return path == literal_;
    case Shortcut::Everything:
      return true;
    case Shortcut::NameAnywhere:
      if (path.size() == literal_.size()) return path == literal_;
      // For the name "out", "x/out" has a slash at index 1 and matches, while "about" has 'b'
      // there and does not. The length test comes first so the index cannot wrap around.
      return path.size() > literal_.size() && path.ends_with(literal_) &&
             path[path.size() - literal_.size() - 1] == '/';
    case Shortcut::None:
      break;
  }
  return run_automaton(path);
}

// A simulation of the pattern's automaton over the path's characters: time
// proportional to path length times pattern length, whatever the stars.
bool Glob::run_automaton(std::string_view path) const {
  using Kind = Token::Kind;
  const std::size_t n = tokens_.size();
  StateSet now(n + 1), next(n + 1);
  // Adds the states reachable without reading a character. One ascending pass is enough, since
  // these steps lead to higher positions.
  auto close = [&](StateSet& s) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!s.test(i)) continue;
      const Token& t = tokens_[i];
      if (t.kind == Kind::Skip) {
        s.set(i + 1);
        s.set(i + 1 + t.count);
      } else if (t.kind == Kind::Star || t.kind == Kind::AnyRun) {
        s.set(i + 1);
      }
    }
  };
  auto in_class = [&](const Token& t, char32_t c) {
    for (std::uint32_t k = t.first; k < t.first + t.count; ++k) {
      if (c >= class_ranges_[2 * k] && c <= class_ranges_[2 * k + 1]) return true;
    }
    return false;
  };
  now.set(0);
  close(now);
  std::size_t pos = 0;
  while (pos < path.size()) {
    const base::DecodedChar d = char_at(path, pos);
    pos += d.length;
    const char32_t c = d.code_point;
    // With a literal separator even a negated class such as "[!a]" must not match '/'.
    const bool slash_ok = c != U'/' || !slash_is_literal_;
    next.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (!now.test(i)) continue;
      const Token& t = tokens_[i];
      switch (t.kind) {
        case Kind::Char:
          if (c == t.ch) next.set(i + 1);
          break;
        case Kind::AnyChar:
          if (slash_ok) next.set(i + 1);
          break;
        case Kind::Class:
          if (slash_ok && in_class(t, c)) next.set(i + 1);
          break;
        case Kind::NotClass:
          if (slash_ok && !in_class(t, c)) next.set(i + 1);
          break;
        case Kind::Star:
          // The star stays active after taking a character, and close then also activates the
          // token after it.
          if (c != U'/') next.set(i);
          break;
        case Kind::AnyRun:
          next.set(i);
          break;
        // Skip reads no character; close has already activated the states it leads to.
        case Kind::Skip:
          break;
      }
    }
    close(next);
    // With no active state left, no further character can lead to a match.
    if (!next.any()) return false;
    std::swap(now, next);
  }
  // The whole path must be used up, so reaching the end state earlier does not count.
  return now.test(n);
}

}  // namespace norle::store
