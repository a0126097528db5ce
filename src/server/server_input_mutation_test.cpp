// Sound server frames, mutated with a fixed seed, sent to the real client
// ahead of each reply: nothing crashes, and every request is answered, with
// a reply or an error, or fails with its session.
#include <gmock/gmock.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "connection_test_support.h"
#include "norle/base/bytes.h"
#include "norle/json/json.h"
#include "norle/protocol/wire/frames.h"
#include "norle/protocol/wire/norle_server_message.h"
#include "norle/server/connection_errors.h"

namespace norle::server {
namespace {

using test_server::Outgoing;
using test_support::kAnnouncementId;
namespace outgoing = test_server::outgoing;
namespace wr = protocol::watcher_responses;

constexpr std::uint64_t kSeed = 0x6e6f726c65;
constexpr int kRequests = 300;

struct Frame {
  std::string bytes;
  bool binary = false;
};

std::string server_text(protocol::NorleServerMessage message) {
  std::string text;
  json::to_compact(message, text);
  return text;
}

std::string watcher_text(protocol::WatcherResponse response) {
  std::string text;
  json::to_compact(response, text);
  return text;
}

// What a sound server sends while request `id` waits.
std::vector<Frame> sound_frames(std::uint64_t id) {
  namespace env = protocol::envelopes;
  namespace rs = protocol::responses;
  const std::string head = server_text({env::Reply{id, test_support::head_reply("w", id)}});
  std::vector<Frame> frames = {
      {head},
      {server_text({env::Reply{kAnnouncementId, {rs::Capabilities{{"parts", "carried_drafts"}}}}})},
      {server_text({env::Reply{id, test_support::error_reply("no such workstream")}})},
      {server_text({env::Event{{protocol::events::DraftCarried{"w", 2, "laptop"}}}})},
      {watcher_text({wr::Ok{}})},
      {watcher_text({wr::Error{"unknown variant"}})},
      {watcher_text({wr::Notification{"hello"}})},
  };
  base::ByteWriter reply_frame;
  reply_frame.write_raw("NLR1");
  reply_frame.write_u64(id);
  reply_frame.write_raw("payload");
  frames.push_back({reply_frame.take(), true});
  std::optional<std::vector<std::string>> parts = protocol::split_into_part_frames(id, head, 0, 48);
  for (std::string& part : *parts) frames.push_back({std::move(part), true});
  return frames;
}

// One to four edits: bytes changed, cut out, doubled or inserted, the frame
// cut short or sent as the other kind.
Frame mutate(Frame frame, std::mt19937_64& rng) {
  auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  std::string& b = frame.bytes;
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    switch (rng() % 6) {
      case 0:
        if (!b.empty()) b[below(b.size())] = static_cast<char>(rng());
        break;
      case 1: {
        const std::size_t at = below(b.size() + 1);
        b.erase(at, below(b.size() - at + 1));
        break;
      }
      case 2: {
        const std::size_t at = below(b.size() + 1);
        b.insert(at, b.substr(at, below(16)));
        break;
      }
      case 3: {
        std::string noise(below(8) + 1, '\0');
        for (char& c : noise) c = "{}[]\":,0\\\x80\xff"[below(12)];
        b.insert(below(b.size() + 1), noise);
        break;
      }
      case 4:
        b.resize(below(b.size() + 1));
        break;
      default:
        frame.binary = !frame.binary;
    }
  }
  return frame;
}

// Before each reply: one to three mutated frames, taken from the sound
// frames of the request's id by a generator seeded with it.
test_server::Fallback mutating_server() {
  return [](const test_server::ReceivedRequest& request) {
    std::mt19937_64 rng(kSeed ^ request.id);
    const std::vector<Frame> sound = sound_frames(request.id);
    std::vector<Outgoing> out;
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
      Frame frame = mutate(sound[rng() % sound.size()], rng);
      if (frame.binary) {
        out.push_back(outgoing::RawBinary{std::move(frame.bytes)});
      } else {
        out.push_back(outgoing::RawText{std::move(frame.bytes)});
      }
    }
    out.push_back(test_server::reply(test_support::head_reply("w", request.id)));
    return std::optional(std::move(out));
  };
}

// The failures bad input may cause, each from a rule of the bridge.
bool is_expected_failure(const base::Error& error) {
  if (as_server_error(error) != nullptr) return true;  // a mutated "error" reply
  const std::string text = error.to_string();
  for (const char* start :
       {"bad reply from the Norle server: ", "the Norle server could not read the request (",
        "connection to the Norle server failed: ", "the Norle server closed the connection"}) {
    if (text.starts_with(start)) return true;
  }
  return false;
}

class ServerInputMutationTest : public test_support::ConnectionTest {};

TEST_F(ServerInputMutationTest, MutatedServerFramesEndOrFailOnlyWhatTheyMust) {
  test_server::TestServerOptions options;
  options.fallback = mutating_server();
  serve(std::move(options));
  ConnectionPtr conn = connect();
  int answered = 0;
  int failed = 0;
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE("request " + std::to_string(i + 1) + " of seed " + std::to_string(kSeed));
    ReplyResult reply = conn->request_within(test_support::get_head("w"), test_support::kPatience);
    if (reply) {
      ++answered;
      continue;
    }
    ++failed;
    ASSERT_TRUE(is_expected_failure(reply.error())) << reply.error().to_string();
  }
  EXPECT_GT(answered, 0);
  EXPECT_GT(failed, 0);
  // Each session reported its start and, unless it was the last, its end.
  conn.reset();
  conn_.reset();
  std::size_t connected = 0;
  std::size_t disconnected = 0;
  for (;;) {
    base::Received<ServerStatus> got = events_->recv_for(test_support::kPatience);
    if (got.status != base::RecvStatus::Value) {
      EXPECT_EQ(got.status, base::RecvStatus::Closed) << "the task did not end";
      break;
    }
    connected += std::holds_alternative<Connected>(*got.value) ? 1 : 0;
    disconnected += std::holds_alternative<Disconnected>(*got.value) ? 1 : 0;
  }
  const std::size_t sessions = server_->recording().connections.size();
  EXPECT_GT(sessions, 1u);
  EXPECT_EQ(connected, sessions);
  EXPECT_GE(disconnected + 1, sessions);
  EXPECT_LE(disconnected, sessions);
}

}  // namespace
}  // namespace norle::server
