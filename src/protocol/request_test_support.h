// Reading and writing requests on every path, for the request tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json_test_paths.h"
#include "norle/protocol/norle_request.h"

namespace norle::protocol::testing {

inline const Hash kHash = *Hash::from_hex(kHashHex);
inline constexpr std::string_view kUuidText = "67e55044-10b1-426f-9247-bb680e5fe0c8";
inline const base::Uuid kUuid = *base::Uuid::parse(kUuidText);

// `json` with every '#' replaced by the quoted hash text and every '@' by
// the quoted UUID text.
inline std::string filled(std::string_view json) {
  std::string out;
  for (char c : hashed(json)) {
    if (c == '@') out.append("\"").append(kUuidText).append("\"");
    else out.push_back(c);
  }
  return out;
}

// A request that fails to read: `error` on the text and buffered paths;
// on the value path `value_error` when given ("ok" when it reads there).
// Inputs pass through filled().
struct Refusal {
  std::string_view input;
  std::string_view error;
  std::string_view value_error = {};
};

inline void expect_refusals(const std::vector<Refusal>& cases) {
  std::vector<PathCase> paths;
  std::vector<std::string> inputs;
  inputs.reserve(cases.size());
  for (const Refusal& c : cases) inputs.push_back(filled(c.input));
  for (std::size_t i = 0; i < cases.size(); ++i)
    paths.push_back({inputs[i], cases[i].error, cases[i].error, cases[i].value_error});
  run_paths<NorleRequest>(paths);
}

// `input` (through filled()) reads as `expected` on every path.
inline void expect_reads(std::string_view input, const NorleRequest& expected) {
  expect_value_on_all_paths(filled(input), expected);
}

// `r` is written compact as `json` (through filled()) and reads back equal
// from its compact text, from that text buffered and from its value form.
inline void expect_round_trip(const NorleRequest& r, std::string_view json) {
  const std::string text = compact(r);
  EXPECT_EQ(text, filled(json));
  EXPECT_EQ(compact(r), text);  // byte-equal every time: replies fetched ahead are found by it
  expect_value_on_all_paths(text, r);
  auto back = json::from_value<NorleRequest>(json::to_value(r));
  ASSERT_TRUE(back.ok()) << text << ": " << back.error().to_string();
  EXPECT_EQ(*back, r) << text;
}

}  // namespace norle::protocol::testing
