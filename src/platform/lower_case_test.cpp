/*
 * Checks to_lower_unicode against a table: letters of several scripts are lowered, and bytes that
 * are not valid UTF-8 come back as they were.
 */
#include "norle/platform/lower_case.h"

#include <gtest/gtest.h>

namespace norle::platform {
namespace {

TEST(LowerCaseTest, LowersEveryScriptAndKeepsBrokenBytes) {
  // The \xFF literal is split because the B after it would otherwise be read as another hex digit.
  const struct {
    std::string_view text, lower;
  } cases[] = {
      {"README.md", "readme.md"},
      {"Src/Main.RS", "src/main.rs"},
      {"\xC3\x84PFEL", "\xC3\xA4pfel"},                          // Ä
      {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86"},  // ΣΟΦ
      {"\xD0\x96", "\xD0\xB6"},                                  // Ж
      {"a\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_unicode(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace norle::platform
