// Tags given by position inside the body of a tagged request or reply, or
// of a record with a flattened member: taken on every path, whichever path
// the outer value came by. The outermost tag of a text or of a generic
// value must be a string.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "norle/protocol/records/log_entry.h"
#include "norle/protocol/responses/norle_response.h"
#include "request_test_support.h"

namespace norle::protocol::testing {
namespace {

// A change-request record of "main" with `state` as its state.
std::string change_request_record(std::string_view state) {
  return R"({"id":@,"symbol":{"file":"a.rs","qualified_path":"f","kind":"function"},)"
         R"("base":{},"this_side":{},"other_side":{},"assignee":"ann","state":)" +
         std::string(state) +
         R"(,"workstream":"main","origin":{"kind":"revert","changeset":#},)"
         R"("created_at":"2024-05-01T12:00:00Z"})";
}

// A log record whose action is a workstream restored, tagged by `tag`.
std::string log_record(std::string_view tag) {
  return R"({"seq":7,"id":#,"actor":"ann","action":{"type":)" + std::string(tag) +
         R"(,"workstream":"w"},"at":"2024-01-02T03:04:05Z"})";
}

// `by_index` reads on every path as `by_name` reads from text.
template <class T>
void expect_read_as(const std::string& by_index, const std::string& by_name) {
  auto want = read_on<T>("text", filled(by_name));
  ASSERT_TRUE(want.ok()) << by_name << ": " << want.error().to_string();
  expect_value_on_all_paths(filled(by_index), *want);
}

TEST(NestedTagTest, PositionsTakenInsideBodiesOnEveryPath) {
  struct Case {
    std::string by_index;
    std::string by_name;
    void (*check)(const std::string&, const std::string&);
  };
  const Case cases[] = {
      // Elements of "also", one of them in the array form, one nested again.
      {R"({"type":"workstream_status","workstream":"w","also":[{"type":48},[2,"main"],)"
       R"({"type":53,"workstream":"x","also":[{"type":48}]}]})",
       R"({"type":"workstream_status","workstream":"w","also":[{"type":"whoami"},)"
       R"(["get_workstream","main"],{"type":"workstream_status","workstream":"x",)"
       R"("also":[{"type":"whoami"}]}]})",
       &expect_read_as<NorleRequest>},
      // A status item's request and response.
      {R"({"type":"workstream_status","items":[{"request":{"type":48},)"
       R"("response":{"type":1,"code":"internal","message":"m"}}]})",
       R"({"type":"workstream_status","items":[{"request":{"type":"whoami"},)"
       R"("response":{"type":"error","code":"internal","message":"m"}}]})",
       &expect_read_as<NorleResponse>},
      // A resolution's "with".
      {R"({"type":"resolve_change_request","id":@,"resolution":{"with":1,"choice":"other_side"}})",
       R"({"type":"resolve_change_request","id":@,)"
       R"("resolution":{"with":"choice","choice":"other_side"}})",
       &expect_read_as<NorleRequest>},
      // The state inside a change-request record, in a reply and alone.
      {R"({"type":"change_request","item":)" +
           change_request_record(R"({"state":1,"choice":"this_side"})") + "}",
       R"({"type":"change_request","item":)" +
           change_request_record(R"({"state":"resolved","choice":"this_side"})") + "}",
       &expect_read_as<NorleResponse>},
      {change_request_record(R"({"state":0})"), change_request_record(R"({"state":"open"})"),
       &expect_read_as<ChangeRequestRecord>},
      // A log record's action, in a reply and alone.
      {R"({"type":"log","entries":[)" + log_record("22") + "]}",
       R"({"type":"log","entries":[)" + log_record(R"("workstream_restored")") + "]}",
       &expect_read_as<NorleResponse>},
      {log_record("22"), log_record(R"("workstream_restored")"), &expect_read_as<LogRecord>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.by_index);
    c.check(c.by_index, c.by_name);
  }
}

TEST(NestedTagTest, OutermostTagsOfTextsAndValuesAreStrings) {
  run_paths<NorleRequest>({
      {R"({"type":53,"workstream":"w","also":[{"type":48}]})",
       at_column("invalid type: integer `53`, expected variant identifier", 10), "ok",
       "invalid type: integer `53`, expected variant identifier"},
  });
  run_paths<StatusItem>({
      {R"({"request":{"type":48},"response":{"type":"ok"}})",
       at_column("invalid type: integer `48`, expected variant identifier", 21), "ok",
       "invalid type: integer `48`, expected variant identifier"},
  });
  // Inside a body an index past the last variant is refused as such.
  const std::string too_high = filled(
      R"({"type":"resolve_change_request","id":@,"resolution":{"with":2,"choice":"this_side"}})");
  run_paths<NorleRequest>({
      {too_high, "invalid value: integer `2`, expected variant index 0 <= i < 2",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
