// Reading a JSON document on each of the three paths, for the tables of
// the model types' JSON tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/json/json.h"
#include "norle/protocol/values/hash.h"

namespace norle::protocol::testing {

// One input and its outcome on each path: "ok" or the exact error text.
// An empty `value` means the same as `buffered`.
struct PathCase {
  std::string_view input;
  std::string_view text;
  std::string_view buffered;
  std::string_view value = {};
};

template <class T>
base::Result<T> read_on(std::string_view path, std::string_view input) {
  if (path == "text") return json::from_text<T>(input);
  if (path == "buffered") {
    auto c = json::parse_content(input);
    if (!c.ok()) return std::move(c).error();
    return json::from_content<T>(std::move(*c));
  }
  auto v = json::parse_value(input, json::Input::Text);
  if (!v.ok()) return std::move(v).error();
  return json::from_value<T>(std::move(*v));
}

template <class T>
std::string outcome_on(std::string_view path, std::string_view input) {
  auto r = read_on<T>(path, input);
  return r.ok() ? "ok" : r.error().to_string();
}

template <class T>
void run_paths(const std::vector<PathCase>& cases) {
  for (const PathCase& c : cases) {
    EXPECT_EQ(outcome_on<T>("text", c.input), c.text) << "text " << c.input;
    EXPECT_EQ(outcome_on<T>("buffered", c.input), c.buffered) << "buffered " << c.input;
    EXPECT_EQ(outcome_on<T>("value", c.input), c.value.empty() ? c.buffered : c.value)
        << "value " << c.input;
  }
}

// The same value read on every path.
template <class T>
void expect_value_on_all_paths(std::string_view input, const T& expected) {
  for (std::string_view path : {"text", "buffered", "value"}) {
    auto r = read_on<T>(path, input);
    ASSERT_TRUE(r.ok()) << path << " " << input << ": " << r.error().to_string();
    EXPECT_EQ(*r, expected) << path << " " << input;
  }
}

// `text` with the first `from` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A text-path error text positioned on line 1.
inline std::string at_column(std::string_view message, std::size_t column) {
  return std::string(message) + " at line 1 column " + std::to_string(column);
}

// `json` with every '#' replaced by the quoted hash text kHashHex.
inline constexpr std::string_view kHashHex =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline const Hash kHash = *Hash::from_hex(kHashHex);
inline constexpr std::string_view kUuidText = "67e55044-10b1-426f-9247-bb680e5fe0c8";
inline const base::Uuid kUuid = *base::Uuid::parse(kUuidText);
inline std::string hashed(std::string_view json) {
  std::string out;
  for (char c : json) {
    if (c == '#')
      out.append("\"").append(kHashHex).append("\"");
    else
      out.push_back(c);
  }
  return out;
}

template <class T>
std::string compact(const T& v) {
  std::string out;
  json::to_compact(v, out);
  return out;
}

template <class T>
std::string diag(const T& v, bool alternate = false) {
  std::string out;
  json::write_diag(out, v, alternate);
  return out;
}

}  // namespace norle::protocol::testing
