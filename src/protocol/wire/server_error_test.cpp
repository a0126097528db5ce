/*
 * Pins the display line and the JSON forms of ServerError: what each reading path accepts or
 * refuses, what the compact output leaves out and what the diagnostic output prints. The JSON
 * tests lean on the shared helpers of json_test_paths.h.
 */
#include "norle/protocol/wire/server_error.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

TEST(ServerErrorTest, DisplayText) {
  ServerError e{ErrorCode::Conflict, "head moved: 'x'", true, std::nullopt};
  EXPECT_EQ(e.display_text(), "the Norle server refused: head moved: 'x'");
  e.error_id = "e-17";
  EXPECT_EQ(e.display_text(), "the Norle server refused: head moved: 'x' (error id e-17)");
}

TEST(ServerErrorJsonTest, ReadsOnEachPath) {
  // Each row holds the input and then the expected outcome twice, with and without the position
  // suffix. error_id may be null but retryable may not, and the array form needs all 4 elements
  // even though an object may leave out the last two.
  run_paths<ServerError>({
      {R"({"code":"not_found","message":"m","error_id":null})", "ok", "ok"},
      {R"(["internal","m",true,"id"])", "ok", "ok"},
      {R"({"code":"conflict","message":"m","retryable":null})",
       "invalid type: null, expected a boolean at line 1 column 49",
       "invalid type: null, expected a boolean"},
      {R"({"message":"m"})", "missing field `code` at line 1 column 15", "missing field `code`"},
      {R"({"code":"gone","message":"m"})",
       "unknown variant `gone`, expected one of `bad_request`, `unauthenticated`, `forbidden`, "
       "`not_found`, `conflict`, `internal`, `unavailable` at line 1 column 14",
       "unknown variant `gone`, expected one of `bad_request`, `unauthenticated`, `forbidden`, "
       "`not_found`, `conflict`, `internal`, `unavailable`"},
      {R"(["internal"])",
       "invalid length 1, expected struct ServerError with 4 elements at line 1 column 12",
       "invalid length 1, expected struct ServerError with 4 elements"},
  });
  // Left-out fields read as retryable false and error_id nullopt.
  expect_value_on_all_paths(R"({"code":"unavailable","message":"later"})",
                            ServerError{ErrorCode::Unavailable, "later", false, std::nullopt});
}

TEST(ServerErrorJsonTest, WritesAndPrints) {
  const ServerError plain{ErrorCode::BadRequest, "no", false, std::nullopt};
  // The same two defaults are dropped on writing, while the diagnostic form below prints all four
  // fields.
  EXPECT_EQ(compact(plain), R"({"code":"bad_request","message":"no"})");
  EXPECT_EQ(diag(plain),
            "ServerError { code: BadRequest, message: \"no\", retryable: false, error_id: None }");
  const ServerError full{ErrorCode::NotFound, "gone", true, "e1"};
  EXPECT_EQ(compact(full),
            R"({"code":"not_found","message":"gone","retryable":true,"error_id":"e1"})");
  EXPECT_EQ(
      diag(full),
      "ServerError { code: NotFound, message: \"gone\", retryable: true, error_id: Some(\"e1\") }");
}

}  // namespace
}  // namespace norle::protocol::testing
