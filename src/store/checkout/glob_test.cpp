/*
 * Table-driven checks of Glob: expect_cases compiles a pattern under the given options and
 * compares the result of matches with the expected answer. The first test uses the default
 * options, where wildcards stop at '/'; the second sets Separator::Any, where they cross it. The
 * last one covers patterns that compile must turn down and compares the whole error text, so a
 * change of wording there breaks it.
 */
#include "norle/store/checkout/glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norle::store {
namespace {

// The pattern has to cover the whole path, not a piece of it: "a.txt" does not match "x/a.txt".
struct Case {
  const char* pattern;
  const char* path;
  bool match;
};

// A pattern that fails to compile ends this function at the ASSERT, before the result is
// dereferenced, so the rest of the table goes unchecked. A wrong match is only recorded and the
// loop goes on.
void expect_cases(const std::vector<Case>& cases, Glob::Options options) {
  for (const Case& c : cases) {
    base::Result<Glob> glob = Glob::compile(c.pattern, options);
    ASSERT_TRUE(glob.ok()) << c.pattern << ": " << glob.error().to_string();
    EXPECT_EQ(glob->matches(c.path), c.match) << "'" << c.pattern << "' on '" << c.path << "'";
  }
}

TEST(Glob, GitignoreSeparatorRules) {
  expect_cases(
      {
          {"a.txt", "a.txt", true},
          {"a.txt", "x/a.txt", false},
          {"A.txt", "a.txt", false},  // case-sensitive
          {"*.rs", "main.rs", true},
          {"*.rs", "src/main.rs", false},  // '*' stops at '/'
          {"src/*", "src/a", true},
          {"src/*", "src/a/b", false},
          {"?", "é", true},  // one character, not one byte
          {"?", "/", false},
          {"a?c", "abc", true},
          {"a?c", "ac", false},
          {"[abc]x", "bx", true},
          {"[!abc]x", "dx", true},
          {"[^abc]x", "ax", false},
          {"[a-c]", "b", true},
          {"[a-c]", "d", false},
          {"[]]", "]", true},
          {"[a-]", "-", true},
          {"[!a]", "/", false},  // classes never take '/'
          {"[\\]]", "]", true},
          {"[é-ë]", "ê", true},
          {"\\*", "*", true},
          {"\\*", "a", false},
          {"a[", "a[", true},  // unclosed class: a plain '['
          {"**", "a/b/c", true},
          {"**/b", "b", true},
          {"**/b", "a/x/b", true},
          {"**/b", "ab", false},
          {"a/**/b", "a/b", true},
          {"a/**/b", "a/x/y/b", true},
          {"a/**/b", "ax/b", false},
          {"a/**", "a/x/y", true},
          {"a/**", "a", false},
          {"a**b", "axxb", true},  // not a whole part: one '*'
          {"a**b", "a/b", false},
          {"**/*.min.js", "x/y/app.min.js", true},
          {"**/*.min.js", "app.min.js", true},
          {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      },
      {});
}

TEST(Glob, StarCrossesSeparatorsWhenAsked) {
  const Glob::Options any{.separator = Glob::Separator::Any};
  expect_cases(
      {
          {"*.pem", "secrets/prod.pem", true},
          {"id_rsa*", "id_rsa.pub", true},
          {".terraform/**", ".terraform/x/y", true},
          {"**/.terraform/**", "a/.terraform/x", true},
          {"**/.env", ".env", true},
          {"**/.env", "config.env", false},
          {".env.*.local", ".env.staging.local", true},
          {"?", "/", true},
      },
      any);
}

TEST(Glob, RefusedPatterns) {
  struct Refusal {
    const char* pattern;
    Glob::Options options;
    const char* text;
  };
  // The unclosed class needs its option switched off to be refused; under the defaults "a["
  // compiles, as the first test shows.
  const std::vector<Refusal> refusals = {
      {"[z-a]", {}, "invalid range z-a in glob '[z-a]'"},
      {"ab\\", {}, "dangling escape in glob 'ab\\'"},
      {"[ab", {.allow_unclosed_class = false}, "unclosed character class in glob '[ab'"},
  };
  for (const Refusal& r : refusals) {
    base::Result<Glob> glob = Glob::compile(r.pattern, r.options);
    ASSERT_FALSE(glob.ok()) << r.pattern;
    EXPECT_EQ(glob.error().to_string(), r.text);
  }
}

}  // namespace
}  // namespace norle::store
