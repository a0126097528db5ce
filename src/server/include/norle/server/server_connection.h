// A handle on a connection to the Norle server.
//
// Each connection runs its own thread (the task, given as a TaskBody), which
// alone talks to the server. Callers put commands on the connection's
// unbounded command queue and wait for each reply on a reply channel of
// their own, with a deadline they choose. The handle is shared
// (std::shared_ptr) and safe to use from any thread: every field that
// changes has its own mutex, held only for a copy, lookup or replacement,
// never across a wait. The connection lives while a handle (or a pool
// entry) holds its command queue; when the last is gone the task ends.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/wire/watcher_request.h"
#include "norle/server/conn_command.h"
#include "norle/server/connection_task.h"
#include "norle/server/reply_channel.h"
#include "norle/server/server_settings.h"
#include "norle/server/shared_slot.h"
#include "norle/server/watcher_reply.h"

namespace norle::server {

using Timeout = base::SteadyClock::duration;

// The wait of a plain request, a batch, an asynchronous request and the
// identity request.
inline constexpr Timeout kRequestTimeout = std::chrono::seconds(140);
// The wait of the feature request behind `supports`.
inline constexpr Timeout kFeaturesTimeout = std::chrono::seconds(20);

// 140 s and 10 s more for each whole MiB of the request's content bytes.
Timeout sized_timeout(std::uint64_t content_bytes);

// The name of every connection's thread; the system keeps its first 15
// bytes ("norle-server-co").
inline constexpr std::string_view kConnectionThreadName = "norle-server-conn";
inline constexpr std::size_t kConnectionStackBytes = std::size_t{16} << 20;

// The eight texts that tell whether two settings may share a connection.
// The token is held only as its digest.
using PoolKey = std::array<std::string, 8>;

// The request's "type" tag, as written ("get_head"); for the request log.
std::string_view request_type_name(const protocol::NorleRequest& request);

class ServerConnection {
  struct Passkey {};

 public:
  // Makes a new connection: its queues and slots, and its thread running
  // `body` (named kConnectionThreadName, kConnectionStackBytes of stack,
  // under a copy of the caller's run-time context when it has one; never
  // joined). With `keep_events` false the event queue's receiver is
  // dropped at once. Does no network work. Fails within "starting the
  // server connection thread" when the thread cannot be made.
  static base::Result<std::shared_ptr<ServerConnection>> start(ServerSettings settings,
                                                               bool keep_events, TaskBody body);
  // The pool step of connect_server (connection_pool.h).
  static base::Result<std::shared_ptr<ServerConnection>> from_pool(ServerSettings settings,
                                                                   const TaskBody& body);
  static PoolKey pool_key(const ServerSettings& settings);

  const ServerSettings& settings() const { return settings_; }
  // Whether the task still takes commands.
  bool is_open() const { return commands_.is_open(); }

  // Requests. Each is logged (to the request log of the wire settings'
  // traces) when it is queued and carries a copy of the allow-secret list.
  // A closed queue fails at once with "the server connection stopped"; a
  // missing reply with "timed out waiting for the Norle server at
  // <server_url>"; the server's "error" reply comes back as a
  // ServerErrorPayload error. A timeout ends the wait only: the command
  // stays with the task.

  // A prefetched reply, else the server's within `timeout`, counted from
  // when the command was queued.
  ReplyResult request_within(protocol::NorleRequest request, Timeout timeout);
  ReplyResult request(protocol::NorleRequest request) {
    return request_within(std::move(request), kRequestTimeout);
  }
  ReplyResult request_sized(protocol::NorleRequest request, std::uint64_t content_bytes) {
    return request_within(std::move(request), sized_timeout(content_bytes));
  }
  // One result per request, in order, under one deadline taken after the
  // last command was queued; every command is queued before any wait, and
  // the batch is logged once (the names of those sent, joined by " + ").
  // With `use_prefetched`, prefetched replies answer without a command.
  std::vector<ReplyResult> request_all_within(std::vector<protocol::NorleRequest> requests,
                                              Timeout timeout, bool use_prefetched);
  std::vector<ReplyResult> request_all(std::vector<protocol::NorleRequest> requests) {
    return request_all_within(std::move(requests), kRequestTimeout, true);
  }
  // Queued now, waited for later (kRequestTimeout from now); a session that
  // ends without answering gives "the server connection stopped".
  AsyncReply request_async(protocol::NorleRequest request);
  // Queues the request without consulting prefetched replies or waiting.
  base::Result<PendingReply> send(protocol::NorleRequest request);
  // Queues one piece of a blob upload; not logged, no allow-secret list.
  base::Result<PendingReply> send_blob_piece(const protocol::Hash& hash, std::uint32_t index,
                                             std::string bytes);
  // Queues a request of the watcher coordination protocol; not logged, no
  // allow-secret list. Its answer is the session's next watcher-protocol
  // reply that no earlier request took.
  base::Result<PendingWatcherReply> send_watcher_request(protocol::WatcherRequest request);

  // Prefetched replies, keyed by the request's compact text; never an
  // "error" reply. Handed out as copies, kept until cleared.
  std::optional<protocol::NorleResponse> take_prefetched(const protocol::NorleRequest& request);
  // Keeps each request's reply, pairing the lists by position (to the
  // shorter); errors and "error" replies are not kept.
  void keep_prefetched(std::span<const protocol::NorleRequest> requests,
                       std::span<const ReplyResult> results);
  void keep_prefetched_list(std::span<const std::pair<protocol::NorleRequest, ReplyResult>> pairs);
  void clear_prefetched();

  // The server's features: asks for them (capabilities) unless known; an
  // "error" reply or an unsupported request makes them known and empty, no
  // answer leaves them unknown. True when known afterwards.
  bool load_features(Timeout timeout);
  bool features_known() const { return features_->has_value(); }
  bool has_feature(std::string_view name) const;
  // load_features within kFeaturesTimeout, then has_feature.
  bool supports(std::string_view name);

  // The event queue's receiver: once, none afterwards and on a connection
  // that kept none.
  std::optional<StatusReceiver> take_events();
  // Replaces the list sent as "allowSecret" with every later request.
  void set_allowed_secrets(std::vector<std::string> names);
  // Asks an idle task to connect; nothing happens when the task has ended.
  void reconnect();
  // The user name the server gives for this token, cached in
  // .norle/server/identity.json under the BLAKE3 digest of the token (the
  // token itself is never written). Fails with the request's error, or
  // with "unexpected reply to whoami from the Norle server: <reply>".
  base::Result<std::string> whoami_identity();

  ServerConnection(Passkey, ServerSettings settings, CommandSender commands,
                   std::shared_ptr<RepoIdSlot> repo_id, std::shared_ptr<FeaturesSlot> features,
                   std::optional<StatusReceiver> events);

 private:
  friend base::Result<std::shared_ptr<ServerConnection>> connect_server(ServerSettings settings,
                                                                        const TaskBody& body);
  // from_pool with the settings' pool key, when the caller has it already.
  static base::Result<std::shared_ptr<ServerConnection>> from_pool(ServerSettings settings,
                                                                   const TaskBody& body,
                                                                   const PoolKey* known_key);

  base::Status queue(ConnCommand command);
  std::vector<std::string> allowed_secrets() const;
  // Requires the "prefetched" lock.
  void keep_one(const protocol::NorleRequest& request, const ReplyResult& result);

  const ServerSettings settings_;
  const CommandSender commands_;
  const std::shared_ptr<RepoIdSlot> repo_id_;
  const std::shared_ptr<FeaturesSlot> features_;

  std::mutex events_mutex_;  // "events"
  std::optional<StatusReceiver> events_;
  mutable std::mutex allow_secret_mutex_;  // "allow secret"
  std::vector<std::string> allow_secret_;
  std::mutex prefetched_mutex_;  // "prefetched"
  std::map<std::string, protocol::NorleResponse, std::less<>> prefetched_;
};

using ConnectionPtr = std::shared_ptr<ServerConnection>;

}  // namespace norle::server
