// Reading and writing requests and replies on every path, for their tables.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json_test_paths.h"
#include "norle/base/ascii.h"
#include "norle/protocol/requests/norle_request.h"

namespace norle::protocol::testing {

// Every tag, in table order, as an unknown-variant text lists them.
inline constexpr std::string_view kAllTags =
    "`subscribe`, `list_workstreams`, `get_workstream`, `create_workstream`, `update_settings`, "
    "`archive_workstream`, `restore_workstream`, `submit_stitch`, `submit_stitches`, "
    "`submit_edit`, `get_head`, `get_state`, `get_file`, `get_objects`, `put_blobs`, "
    "`blob_upload_start`, `blob_piece`, `blob_upload_finish`, `blob_sizes`, `read_blob`, "
    "`changes_since`, `promote`, `refresh`, `list_change_requests`, `get_change_request`, "
    "`resolve_change_request`, `list_suggestions`, `accept_suggestion`, `reject_suggestion`, "
    "`list_resolution_points`, `get_resolution_point`, `resolve_resolution_point`, `revert`, "
    "`undo`, `query_log`, `verify_log`, `claim`, `release`, `release_all`, `renew_leases`, "
    "`list_claims`, `list_notices`, `list_workstream_summaries`, `history`, `symbol_history`, "
    "`get_suggestion`, `get_ownership`, `list_ownership`, `whoami`, `list_promotions`, "
    "`get_state_page`, `capabilities`, `user_names`, `workstream_status`, `send_message`, "
    "`list_messages`, `mark_messages_read`, `seed_workstream`, `search_code`, `save_draft`, "
    "`get_draft`";

// "GetHead" as "get_head": the tag of a variant named in upper camel case.
inline std::string snake_case(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      if (!out.empty()) out.push_back('_');
      out.push_back(base::ascii_lower(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The tags of the tagged enum E in table order, as an unknown-variant text
// lists them ("`a`, `b`"); each is checked to be the snake_case of its
// variant's name.
template <class E>
std::string checked_tags() {
  std::string listed;
  const auto check = [&](const auto& a) {
    EXPECT_EQ(a.tag, snake_case(a.name)) << a.name;
    listed += (listed.empty() ? "`" : ", `") + std::string(a.tag) + "`";
  };
  std::apply([&](const auto&... a) { (check(a), ...); }, json::description<E>.alts);
  return listed;
}

// The refusal of a tag that is none of `all_tags` (by default, no request).
inline std::string unknown_tag(std::string_view tag, std::string_view all_tags = kAllTags) {
  return "unknown variant `" + std::string(tag) + "`, expected one of " + std::string(all_tags);
}

// "invalid length <n>, expected struct variant <E>::<v> with <m>
// element(s)", E a tagged enum (its described name).
template <class E>
std::string short_array(int n, std::string_view variant, int elements) {
  return "invalid length " + std::to_string(n) + ", expected struct variant " +
         std::string(json::description<E>.name) + "::" + std::string(variant) + " with " +
         std::to_string(elements) + (elements == 1 ? " element" : " elements");
}

// `json` with every '#' replaced by the quoted hash text and every '@' by
// the quoted UUID text.
inline std::string filled(std::string_view json) {
  std::string out;
  for (char c : hashed(json)) {
    if (c == '@')
      out.append("\"").append(kUuidText).append("\"");
    else
      out.push_back(c);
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

template <class T = NorleRequest>
void expect_refusals(const std::vector<Refusal>& cases) {
  std::vector<PathCase> paths;
  std::vector<std::string> inputs;
  inputs.reserve(cases.size());
  for (const Refusal& c : cases) inputs.push_back(filled(c.input));
  for (std::size_t i = 0; i < cases.size(); ++i)
    paths.push_back({inputs[i], cases[i].error, cases[i].error, cases[i].value_error});
  run_paths<T>(paths);
}

// `input` (through filled()) reads as `expected` on every path.
template <class T>
void expect_reads(std::string_view input, const T& expected) {
  expect_value_on_all_paths(filled(input), expected);
}

// `r` is written compact as `json` (through filled()) and reads back equal
// from its compact text, from that text buffered and from its value form.
template <class T>
void expect_round_trip(const T& r, std::string_view json) {
  const std::string text = compact(r);
  EXPECT_EQ(text, filled(json));
  EXPECT_EQ(compact(r), text);  // byte-equal every time: replies fetched ahead are found by it
  expect_value_on_all_paths(text, r);
  auto back = json::from_value<T>(json::to_value(r));
  ASSERT_TRUE(back.ok()) << text << ": " << back.error().to_string();
  EXPECT_EQ(*back, r) << text;
}

}  // namespace norle::protocol::testing
