#include "norle/protocol/values/repo_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norle::protocol {
namespace {

constexpr std::string_view kAbsolute = " is absolute; use a path relative to the repository root";
constexpr std::string_view kEscapes = " escapes the repository ('..' is not allowed)";
constexpr std::string_view kWhiteSpace =
    " would give a file key that begins or ends with white space";

std::string q(std::string_view text, std::string_view rest) {
  return "'" + std::string(text) + "'" + std::string(rest);
}

TEST(CanonicalRepoPath, AcceptedPaths) {
  struct Case {
    std::string path;
    std::string key;
  };
  const std::string part(1022, 'x');
  const Case cases[] = {
      {"src/main.rs", "src/main.rs"},
      {"./a//b/./c/", "a/b/c"},
      {"a/.../b", "a/.../b"},      // three dots are a name
      {"a/ /b", "a/ /b"},          // so is a part of spaces
      {"dir/ x /y", "dir/ x /y"},  // blanks inside the key stay
      {"a", "a"},
      {"1:x", "1:x"},  // a digit and a colon is not a drive
      {"\u00e4/\u00fc.txt", "\u00e4/\u00fc.txt"},
      {"a/" + part, "a/" + part},              // 1024 bytes
      {"./././" + part + "//a", part + "/a"},  // the limit applies to the key
  };
  for (const Case& c : cases) {
    auto key = canonical_repo_path(c.path);
    ASSERT_TRUE(key.ok()) << c.path << ": " << key.error().to_string();
    EXPECT_EQ(*key, c.key);
  }
}

TEST(CanonicalRepoPath, RefusedPaths) {
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"", "empty path"},
      {" \t\u3000 ", "empty path"},
      {".", "'.' does not name a file"},
      {"./", "'./' does not name a file"},
      {" ./. ", "'./.' does not name a file"},
      {"//", q("//", kAbsolute)},  // absolute comes before "no part"
      {"/etc/passwd", q("/etc/passwd", kAbsolute)},
      {R"(\\server\share)", q(R"(\\server\share)", kAbsolute)},
      {"C:x", q("C:x", kAbsolute)},
      {R"(C:\x)", q(R"(C:\x)", kAbsolute)},
      {R"( z:\x )", q(R"(z:\x)", kAbsolute)},
      {"..", q("..", kEscapes)},
      {"a/../b", q("a/../b", kEscapes)},
      {R"(a\..\b)", q(R"(a\..\b)", kEscapes)},
      {"a\tb", R"('a\tb' contains control characters)"},
      {"a\u0085b", R"('a\u{85}b' contains control characters)"},
      {"x'\x01", R"('x\'\u{1}' contains control characters)"},
      {"a\xff/b", "'a\ufffd/b' is not valid UTF-8"},
      {"a/" + std::string(1023, 'x'), "path is too long"},  // 1025 bytes
      // A file name may hold blanks or a backslash: trimming or mapping them
      // would name another file, so such paths are refused.
      {R"( src\main.rs )", q(R"( src\\main.rs )", kWhiteSpace)},
      {"a/b ", q("a/b ", kWhiteSpace)},
      {"\u0085a\u0085", q(R"(\u{85}a\u{85})", kWhiteSpace)},
      {"src\n", q(R"(src\n)", kWhiteSpace)},
      {"./ a", q("./ a", kWhiteSpace)},
      {"a/\u00a0/.", q(R"(a/\u{a0}/.)", kWhiteSpace)},
      {R"(src\main.rs)", R"('src\main.rs' contains a backslash; use '/' between parts)"},
      {"./C:x", "'./C:x' would give a file key that reads as an absolute path"},
  };
  for (const Case& c : cases) {
    auto key = canonical_repo_path(c.path);
    ASSERT_FALSE(key.ok()) << c.path << " gave " << *key;
    EXPECT_EQ(key.error().to_string(), c.message) << c.path;
  }
}

// Every key that comes out goes in again unchanged, and is in the form the
// keys promise; checked over all short texts of the characters that matter.
TEST(CanonicalRepoPath, KeysAreFixedPoints) {
  const std::string alphabet[] = {"a", "C", ":", ".", "/", "\\", " ", "\u00a0"};
  std::vector<std::string> texts = {""};
  std::size_t accepted = 0;
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      for (const std::string& c : alphabet) longer.push_back(text + c);
    }
    for (const std::string& text : longer) {
      auto key = canonical_repo_path(text);
      if (!key.ok()) continue;
      ++accepted;
      auto again = canonical_repo_path(*key);
      ASSERT_TRUE(again.ok()) << "'" << text << "' gave '" << *key
                              << "': " << again.error().to_string();
      ASSERT_EQ(*again, *key) << text;
      EXPECT_EQ(key->find('\\'), std::string::npos) << text;
      EXPECT_NE(key->front(), ' ') << text;
      EXPECT_NE(key->back(), ' ') << text;
    }
    texts = std::move(longer);
  }
  EXPECT_GT(accepted, 1000u);
}

}  // namespace
}  // namespace norle::protocol
