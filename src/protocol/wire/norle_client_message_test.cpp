// The request envelope: its compact text, and the allowed secrets added
// through the value form.
#include "norle/protocol/wire/norle_client_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_test_support.h"

namespace norle::protocol::testing {
namespace {

NorleClientMessage envelope(std::uint64_t id, NorleRequest request) {
  return NorleClientMessage{envelopes::Request{id, std::move(request)}};
}

std::string sent(const NorleClientMessage& message, const std::vector<std::string>& secrets) {
  std::string out;
  write_request_envelope(message, secrets, out);
  return out;
}

TEST(NorleClientMessageTest, EnvelopeTextWithAndWithoutAllowedSecrets) {
  const NorleClientMessage get_head = envelope(1, NorleRequest{requests::GetHead{"w"}});
  EXPECT_EQ(sent(get_head, {}),
            R"({"Norle":{"id":1,"request":{"type":"get_head","workstream":"w"}}})");
  EXPECT_EQ(
      sent(get_head, {"a", "b"}),
      R"({"Norle":{"id":1,"request":{"allowSecret":["a","b"],"type":"get_head","workstream":"w"}}})");
  // The request's own keys also come in byte order once it went through
  // the value form; without secrets they stay in declaration order.
  const NorleClientMessage get_file =
      envelope(18446744073709551615ull, NorleRequest{requests::GetFile{kHash, "src/a \"b\".rs"}});
  EXPECT_EQ(sent(get_file, {}),
            filled(R"({"Norle":{"id":18446744073709551615,"request":{"type":"get_file","head":#,)"
                   R"("path":"src/a \"b\".rs"}}})"));
  EXPECT_EQ(sent(get_file, {"k\n"}),
            filled(R"({"Norle":{"id":18446744073709551615,"request":{"allowSecret":["k\n"],)"
                   R"("head":#,"path":"src/a \"b\".rs","type":"get_file"}}})"));
}

TEST(NorleClientMessageTest, AppendsToWhatTheBufferHolds) {
  std::string out = "x";
  write_request_envelope(envelope(2, NorleRequest{requests::Whoami{}}), {}, out);
  EXPECT_EQ(out, R"(x{"Norle":{"id":2,"request":{"type":"whoami"}}})");
  const std::vector<std::string> secrets{"s"};
  write_request_envelope(envelope(3, NorleRequest{requests::Whoami{}}), secrets, out);
  EXPECT_EQ(out, R"(x{"Norle":{"id":2,"request":{"type":"whoami"}}})"
                 R"({"Norle":{"id":3,"request":{"allowSecret":["s"],"type":"whoami"}}})");
}

}  // namespace
}  // namespace norle::protocol::testing
