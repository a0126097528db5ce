/*
 * Follows errors from the place they arise, through the functions that pass them on, to the
 * printed chain. Small digit parsers supply failures for the propagation macro, and two payload
 * classes test lookup by type, directly and through a cause. The rest covers copies, system error
 * codes and the abort on a broken invariant.
 */
#include "norle/base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace norle::base {
namespace {

// Carries data of its own, so a test can see that the payload found is the one put in.
class NotFound final : public ErrorPayload {
 public:
  explicit NotFound(std::string what) : what_(std::move(what)) {}
  std::string message() const override { return what_ + " was not found"; }
  const std::string& what() const { return what_; }

 private:
  std::string what_;
};

// A payload made from another one, as a layer wraps a system failure.
class Wrapping final : public ErrorPayload {
 public:
  explicit Wrapping(int err) : os_(err) {}
  std::string message() const override { return "wrapped " + os_.message(); }
  // Points into this object, so the cause lives exactly as long as the payload.
  const ErrorPayload* cause() const override { return &os_; }

 private:
  OsError os_;
};

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_digits(std::string_view text) {
  int sum = 0;
  // The first bad character ends the sum: its error leaves this function at once.
  for (char c : text) sum += NORLE_TRY(parse_digit(c));
  return sum;
}

Status check_all(std::string_view text) {
  NORLE_TRY(sum_digits(text).with_context([&] { return "summing '" + std::string(text) + "'"; }));
  return ok_status();
}

TEST(Error, ChainPrintsOutermostFirst) {
  Status st = std::move(check_all("12x")).context("reading input.txt");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().to_string(), "reading input.txt: summing '12x': not a digit: x");
  EXPECT_EQ(st.error().root_message(), "not a digit: x");
  ASSERT_EQ(st.error().contexts().size(), 2u);
  // Index 0 is the innermost context, the reverse of the printed order.
  EXPECT_EQ(st.error().contexts()[0], "summing '12x'");
}

TEST(Error, SuccessPassesValuesThrough) {
  Result<int> r = sum_digits("123");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 6);
  EXPECT_TRUE(check_all("9").ok());
  Result<std::string> s = std::string("moved");
  EXPECT_EQ(std::move(s).value(), "moved");
}

TEST(Error, TypedPayloadIsFoundThroughContexts) {
  Error e = Error::of<NotFound>("workstream 'main'").context("opening").context("syncing");
  EXPECT_EQ(e.to_string(), "syncing: opening: workstream 'main' was not found");
  ASSERT_TRUE(e.holds<NotFound>());
  EXPECT_EQ(e.find<NotFound>()->what(), "workstream 'main'");
  EXPECT_FALSE(e.holds<OsError>());
  // An error made from a message alone has no payload to find.
  EXPECT_FALSE(Error("plain").holds<NotFound>());
}

TEST(Error, CopiesDoNotShareLaterContext) {
  Error a("root");
  Error b = a;
  // Until this call `a` and `b` share their content; the change must reach only `b`.
  b.context("outer");
  EXPECT_EQ(a.to_string(), "root");
  EXPECT_EQ(b.to_string(), "outer: root");
}

TEST(Error, ErrnoErrorsNameTheCodeAndKeepIt) {
  Error e = errno_error(ENOENT, "opening a.txt");
  // Wording and number are the system's own, so this expects a platform where ENOENT is 2 and
  // messages are in English.
  EXPECT_EQ(e.to_string(), "opening a.txt: No such file or directory (os error 2)");
  ASSERT_TRUE(e.holds<OsError>());
  EXPECT_EQ(e.find<OsError>()->code(), ENOENT);
}

TEST(Error, FindLooksThroughThePayloadsCause) {
  const Error e = Error::of<Wrapping>(ENOSPC).context("saving");
  EXPECT_EQ(e.to_string(), "saving: wrapped No space left on device (os error 28)");
  ASSERT_TRUE(e.holds<Wrapping>());
  // The payload is a Wrapping, so this match can come only from its cause(). NotFound matches
  // neither of the two.
  ASSERT_TRUE(e.holds<OsError>());
  EXPECT_EQ(e.find<OsError>()->code(), ENOSPC);
  EXPECT_FALSE(e.holds<NotFound>());
}

TEST(ErrorDeathTest, BrokenInvariantAborts) {
  // The abort happens in a child process, so the test program survives. The pattern is a regular
  // expression, hence the escaped plus.
  EXPECT_DEATH(NORLE_CHECK(1 + 1 == 3), "check failed: 1 \\+ 1 == 3");
}

}  // namespace
}  // namespace norle::base
