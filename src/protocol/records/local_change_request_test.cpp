/*
 * Checks that a local change request record is written in field order, survives a round trip, and
 * cannot be read with any one of its five keys missing. sample() supplies the value, and the
 * second test cuts keys out of its compact text to make the failing inputs.
 */
#include "norle/protocol/records/local_change_request.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

const std::string kRequestId = "a1b2c3d4-e5f6-4789-8abc-def012345678";
const std::string kGroup = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
const std::string kRequestAt = "2024-01-02T03:04:05Z";

local::ChangeRequestRecord sample() {
  local::ChangeRequestRecord r;
  r.cr.id = *base::Uuid::parse(kRequestId);
  r.cr.symbol = SymbolId{"src/a.rs", "f", SymbolKind::Function};
  r.cr.this_side.text = "fn f() {}";
  r.cr.assignee = "ann";
  r.cr.state = ChangeRequestState{ChangeRequestState::Open{}};
  r.workstream = "main";
  r.group = *base::Uuid::parse(kGroup);
  r.opened_at = *base::Timestamp::parse_rfc3339(kRequestAt);
  r.opened_by = "bob";
  return r;
}

TEST(LocalChangeRequestRecordJsonTest, WrittenInOrderAndReadBack) {
  const local::ChangeRequestRecord record = sample();
  std::string text;
  json::to_pretty(record, text);
  // The record's own keys after the change request's object.
  EXPECT_EQ(text.substr(text.find("\n  \"workstream\"")), R"(
  "workstream": "main",
  "group": ")" + kGroup + R"(",
  "opened_at": ")" + kRequestAt + R"(",
  "opened_by": "bob"
})");
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins this
  // way.
  EXPECT_EQ(text.rfind(R"({
  "cr": {
    "id": ")" + kRequestId +
                           R"(",)",
                       0),
            0u);
  expect_value_on_all_paths(text, record);
  expect_value_on_all_paths(compact(record), record);
}

TEST(LocalChangeRequestRecordJsonTest, EveryKeyIsRequiredInTableOrder) {
  const std::string full = compact(sample());
  // Removes a key with the comma after it. opened_by is last and has none, so its case removes the
  // comma before it.
  const auto without = [&](std::string_view key, std::string_view value) {
    return replaced(full, "\"" + std::string(key) + "\":" + std::string(value) + ",", "");
  };
  // The nested object starts after the six characters {"cr": and runs up to the comma before
  // workstream.
  const std::string cr = full.substr(6, full.find(",\"workstream\"") - 6);
  const std::string cases[][2] = {
      {without("cr", cr), "missing field `cr`"},
      {without("workstream", "\"main\""), "missing field `workstream`"},
      {without("group", "\"" + kGroup + "\""), "missing field `group`"},
      {without("opened_at", "\"" + kRequestAt + "\""), "missing field `opened_at`"},
      {replaced(full, ",\"opened_by\":\"bob\"", ""), "missing field `opened_by`"},
  };
  for (const auto& [input, message] : cases) {
    run_paths<local::ChangeRequestRecord>({{input, at_column(message, input.size()), message}});
  }
  // The third field is required, so the length in the error is simply the number of elements
  // given, 2.
  const std::string short_array = "[" + cr + ",\"main\"]";
  run_paths<local::ChangeRequestRecord>({
      {short_array,
       at_column("invalid length 2, expected struct ChangeRequestRecord with 5 elements",
                 short_array.size()),
       "invalid length 2, expected struct ChangeRequestRecord with 5 elements"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
