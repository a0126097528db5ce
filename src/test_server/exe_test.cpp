/*
 * Runs the test server's executable as a child and checks it from outside. The first line of its
 * output gives the port, a client then makes a handshake and one request, and the rest of the
 * output must list the frames the client sent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "norle/platform/child_process.h"
#include "norle/platform/read_file.h"
#include "test_client_test_support.h"

namespace norle::test_server {
namespace {

// Reads byte by byte so that nothing after the newline is taken from the pipe; the test reads the
// rest later. End of output also ends the line, so a child that dies early gives an empty port.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

TEST(TestServerExe, PrintsItsPortServesTheModelAndPrintsTheFramesWhenIdle) {
  auto child = platform::ChildProcess::start(
      {NORLE_TEST_SERVER_EXE,
       {"--token", "tok1", "--workstream", "main", "--idle-ms", "3000", "--limit-ms", "60000"},
       {},
       {}});
  ASSERT_TRUE(child.ok()) << child.error().to_string();
  platform::UniqueFd out = child->take_stdout();
  const std::string port = read_line(out.get());
  ASSERT_FALSE(port.empty());

  TestClient client(static_cast<std::uint16_t>(std::stoi(port)));
  ASSERT_TRUE(client.connected()) << client.error;
  client.send_handshake("tok1");
  EXPECT_EQ(client.read().bytes, R"("Ok")");
  client.send_request(1, protocol::NorleRequest{protocol::requests::GetHead{"main"}});
  EXPECT_EQ(client.read().bytes,
            R"({"Norle":{"id":1,"response":{"type":"head","workstream":"main","head":")" +
                std::string(64, '0') + R"(","seq":0}}})");
  client.close();

  std::string rest;
  // Blocks until the child's output ends. Nothing tells the child to stop; it has to exit by
  // itself once idle.
  ASSERT_TRUE(platform::read_to_end(out.get(), rest, "stdout").ok());
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->success());
  EXPECT_EQ(
      rest,
      "0 text "
      "\"{\\\"Handshake\\\":{\\\"client_version\\\":\\\"0.6.0\\\",\\\"token\\\":\\\"tok1\\\"}}\"\n"
      "0 text "
      "\"{\\\"Norle\\\":{\\\"id\\\":1,\\\"request\\\":{\\\"type\\\":\\\"get_head\\\","
      "\\\"workstream\\\":\\\"main\\\"}}}\"\n"
      "0 close \"\"\n");
}

}  // namespace
}  // namespace norle::test_server
