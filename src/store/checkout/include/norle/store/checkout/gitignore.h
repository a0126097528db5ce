// A gitignore matcher: lines of gitignore text, compiled in order, answering
// whether a path relative to the ignore file's folder is ignored.
//
// Line syntax as git reads it: a line starting with "#" is a comment;
// trailing blanks are dropped unless escaped ("\ "); "!" in front negates
// (re-includes), "\!" and "\#" stand for the characters; a trailing "/"
// restricts the pattern to folders; a leading "/", or a "/" inside,
// anchors it at the folder of the file, while a pattern without one matches
// a name at any depth. The glob syntax is Glob's with `Separator::Literal`.
// Matching is case-sensitive, and the last pattern that matches decides.
//
// Only the path itself is matched, not its parents: a walk that does not
// descend into ignored folders never asks about what lies inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/store/checkout/glob.h"

namespace norle::store {

enum class IgnoreMatch : std::uint8_t {
  None,       // no pattern matches
  Ignore,     // the last matching pattern ignores the path
  Whitelist,  // the last matching pattern is a negated one
};

class Gitignore {
 public:
  // Adds one line. A blank line or a comment adds nothing. Fails, adding
  // nothing, when the pattern does not compile (Glob::compile's error).
  base::Status add_line(std::string_view line);

  // The decision for `path` ('/'-separated, relative, no leading "./");
  // `is_dir` tells whether it names a folder. None when no pattern was added.
  IgnoreMatch matched(std::string_view path, bool is_dir) const;

  // The number of patterns added.
  std::size_t size() const { return rules_.size(); }
  bool empty() const { return rules_.empty(); }

 private:
  struct Rule {
    Glob glob;
    bool whitelist;
    bool dir_only;
  };
  std::vector<Rule> rules_;
};

}  // namespace norle::store
