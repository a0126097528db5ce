/*
 * Turns ignore-file lines into compiled glob rules and decides how a path matches them. Lines are
 * added in file order and searched from the last back, so a later line overrides an earlier one.
 */
#include "norle/store/checkout/gitignore.h"

#include <string>
#include <utility>

namespace norle::store {

base::Status Gitignore::add_line(std::string_view line) {
  if (line.starts_with('#')) return base::ok_status();
  // Trailing blanks go, unless the last one is escaped.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
    if (line.size() >= 2 && line[line.size() - 2] == '\\') break;
    line.remove_suffix(1);
  }
  if (line.empty()) return base::ok_status();

  bool whitelist = false;
  if (line.starts_with('!')) {
    whitelist = true;
    line.remove_prefix(1);
  }
  bool dir_only = false;
  // The slash goes before the search for inner slashes, so "out/" still matches at any depth while
  // "doc/gen" is anchored.
  if (line.ends_with('/')) {
    dir_only = true;
    line.remove_suffix(1);
  }
  bool anchored = false;
  if (line.starts_with('/')) {
    anchored = true;
    line.remove_prefix(1);
  } else if (line.find('/') != std::string_view::npos) {
    anchored = true;
  }
  if (line.empty()) return base::ok_status();

  std::string pattern;
  if (!anchored) pattern = "**/";
  pattern.append(line);
  base::Result<Glob> glob = Glob::compile(pattern, {.separator = Glob::Separator::Literal});
  // Returning before the push leaves the rules unchanged when a pattern is refused.
  if (!glob.ok()) return std::move(glob).error();
  rules_.push_back({std::move(*glob), whitelist, dir_only});
  return base::ok_status();
}

IgnoreMatch Gitignore::matched(std::string_view path, bool is_dir) const {
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if (rule->dir_only && !is_dir) continue;
    if (rule->glob.matches(path)) {
      return rule->whitelist ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

}  // namespace norle::store
