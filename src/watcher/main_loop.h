// The watcher's main loop: lease renewal on a timer, and what the server
// connection reports (connected, disconnected, events) turned into console
// notices and into requests for the follow machinery.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "lease_renewal.h"
#include "norle/base/error.h"
#include "norle/server/server_connection.h"
#include "norle/watcher/startup.h"

namespace norle::watcher {

// The pause between a disconnection and the request to reconnect.
inline constexpr std::chrono::seconds kReconnectPause{2};

// The main loop's waits: the watcher's are the defaults; tests shorten them.
struct LoopWaits {
  std::chrono::milliseconds reconnect_pause = kReconnectPause;
  // Between renewals until a Renewed reply sets the interval.
  std::chrono::milliseconds first_renewal_interval = kInitialRenewalInterval;
};

// The workstream of the checkout's active session; "main" when it cannot
// be read or names none.
std::string current_workstream_of(const std::filesystem::path& root);

// Whether the checkout works with the server; a mode that cannot be read
// counts as not.
bool checkout_in_server_mode(const std::filesystem::path& root);

// Takes the connection's event queue (returning at once when it was taken
// already), asks the connection to connect, looks up the user's name, and
// then serves until the queue closes:
//  - the lease renewal, due at once and then one interval after each reply
//    (lease_renewal.h), `waits.first_renewal_interval` until a reply sets
//    one;
//  - Connected: "🔗 Connected to the Norle server (as <user>)." and, in
//    server mode, a sync request and a carry request;
//  - Disconnected: a warning, a pause of `waits.reconnect_pause`, a
//    reconnect;
//  - events: their notices (event_notices.h), sync and carry requests.
// When the renewal is due and an item waits, which comes first is chosen at
// random. Each is handled to its end, requests included, before the next.
// Runs on the calling thread; never fails.
void run_main_loop(const server::ConnectionPtr& connection, const SharedPtr& shared,
                   const LoopWaits& waits = {});

// Resolves the checkout's server settings, starts its connection and runs
// the main loop on it until its event queue closes. Fails when the settings
// or the connection are refused.
base::Status follow_server(const SharedPtr& shared);

}  // namespace norle::watcher
