/*
 * Covers the name check, with its exact messages, and the encoding of names as folder names. The
 * check is tested by table, as is the encoding, which also gets a sweep over short names to show
 * that no two of them share a folder.
 */
#include "norle/protocol/values/workstream_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace norle::protocol {
namespace {

constexpr std::string_view kEmptyPart = " has an empty part (no leading, trailing or double '/')";
constexpr std::string_view kInvalid =
    " is not a valid workstream name: use letters, digits, '-', '_', '.' and '/' between parts";

// Adds quotes but does not escape, so a case whose name needs escapes passes the text already
// escaped, as the one for "it's\t" does.
std::string quoted_name(std::string_view text, std::string_view rest) {
  return "'" + std::string(text) + "'" + std::string(rest);
}

// Repeats a whole string, which the std::string fill constructor can't do for a character of two
// bytes.
std::string repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// The limit counts bytes and is checked before the characters are: 51 times "ä" is 102 bytes, so
// it fails for its length and not for its letters.
TEST(CheckWorkstreamName, Table) {
  struct Case {
    std::string name;
    std::string message;  // empty: valid
  };
  const Case cases[] = {
      {"main", ""},
      {"team/feature-1.2_x", ""},
      {"a/.../b", ""},
      {std::string(100, 'a'), ""},
      {"", "a workstream name can't be empty"},
      {std::string(101, 'a'), "workstream names are at most 100 characters"},
      {repeat("\u00e4", 51), "workstream names are at most 100 characters"},  // bytes count
      {"a//b", quoted_name("a//b", kEmptyPart)},
      {"/a", quoted_name("/a", kEmptyPart)},
      {"a/", quoted_name("a/", kEmptyPart)},
      {"a/./b", quoted_name("a/./b", " has a '.' part")},
      {"../x//y", quoted_name("../x//y", " has a '..' part")},  // the first bad part wins
      {"x//..", quoted_name("x//..", kEmptyPart)},
      {"a b", quoted_name("a b", kInvalid)},
      {"it's\t", quoted_name(R"(it\'s\t)", kInvalid)},
      {"\u00e4", quoted_name("\u00e4", kInvalid)},
  };
  for (const Case& c : cases) {
    base::Status status = check_workstream_name(c.name);
    if (c.message.empty()) {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.error().to_string();
    } else {
      // ASSERT stops here, since there is no error to read from an ok status.
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error().to_string(), c.message) << c.name;
    }
  }
}

// '%' is itself encoded, so the name "%2E" becomes "%252E" and can't collide with ".", which
// becomes "%2E". Three dots are an ordinary name and stay.
TEST(EncodeWorkstreamDirName, Table) {
  struct Case {
    std::string name;
    std::string encoded;
  };
  const Case cases[] = {
      {"\u00e4 b/%", "%C3%A4%20b%2F%25"},
      {"", ""},
      {"team/feature-1.2_x", "team%2Ffeature-1.2_x"},
      {"AZaz09-._", "AZaz09-._"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"%2E", "%252E"},
      {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_workstream_dir_name(c.name), c.encoded) << c.name;
  }
}

// Over all short names of the characters that matter: distinct names get
// distinct results, and every result is one name inside its folder.
TEST(EncodeWorkstreamDirName, OneToOneAndStaysInItsFolder) {
  // '%', '2' and 'E' can spell out an escape by themselves, which is where two names could most
  // easily meet.
  const char alphabet[] = {'.', '%', '2', 'E', '/'};
  std::vector<std::string> names = {""};
  // Holds the encoded empty name, as the loop starts at length 1.
  std::set<std::string> seen = {""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& name : names) {
      for (char c : alphabet) longer.push_back(name + c);
    }
    // Lengths 1 to 5 over five characters make 5 + 25 + 125 + 625 + 3125 = 3905 names.
    for (const std::string& name : longer) {
      std::string encoded = encode_workstream_dir_name(name);
      // insert reports false when an earlier name already gave this result.
      EXPECT_TRUE(seen.insert(encoded).second) << name << " -> " << encoded;
      EXPECT_NE(encoded, ".");
      EXPECT_NE(encoded, "..");
      EXPECT_EQ(encoded.find('/'), std::string::npos);
    }
    names = std::move(longer);
  }
}

}  // namespace
}  // namespace norle::protocol
