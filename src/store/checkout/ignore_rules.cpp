/*
 * Builds the ignore rules of a checkout from the built-in patterns followed by the lines of its
 * ignore file, and answers queries through one matcher. Patterns pass through
 * normalize_ignore_pattern on the way in.
 */
#include "norle/store/checkout/ignore_rules.h"

#include "norle/base/utf8.h"
#include "norle/base/white_space.h"
#include "norle/store/objects/record_file.h"

namespace norle::store {

std::string normalize_ignore_pattern(std::string_view pattern) {
  std::string out;
  if (pattern.starts_with('!')) {
    out.push_back('!');
    pattern.remove_prefix(1);
  }
  if (!pattern.starts_with('/') && !pattern.starts_with("**/")) out.append("**/");
  out.append(pattern);
  return out;
}

void IgnoreRules::add(std::string_view pattern) {
  // A pattern that does not compile is left out.
  (void)matcher_.add_line(normalize_ignore_pattern(pattern));
}

IgnoreRules IgnoreRules::load(const std::filesystem::path& root) {
  IgnoreRules rules;
  // Built-ins go in first so that a later line such as "!dist" can override them.
  for (std::string_view pattern : kBuiltinIgnorePatterns) rules.add(pattern);

  base::Result<std::optional<std::string>> text = read_file_if_exists(root / kIgnoreFileName);
  if (!text.ok() || !text->has_value() || !base::is_valid_utf8(**text)) return rules;
  std::string_view rest = **text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Trimming comes before the '#' test, so an indented comment is still skipped, and it also
    // drops the '\r' of a CRLF ending.
    line = base::trim_white_space(line);
    if (line.empty() || line.starts_with('#')) continue;
    rules.add(line);
  }
  return rules;
}

IgnoreMatch IgnoreRules::matched(std::string_view relative_path, bool is_dir) const {
  while (relative_path.starts_with("./")) relative_path.remove_prefix(2);
  return matcher_.matched(relative_path, is_dir);
}

}  // namespace norle::store
