/*
 * Turns lock events into JSON lines of the lock log and request texts into lines of the request
 * log. The functions that report an event build a JSON object and hand it to write_lock_log, which
 * adds the process and session keys and appends the line. The number of requests made under a
 * shared lock is kept in this thread's lock bookkeeping, which log_request_under_shared_lock
 * raises. No status comes back, so a caller cannot tell whether a line was written.
 */
#include "lock_trace.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "norle/config/settings.h"
#include "norle/json/writer.h"
#include "norle/platform/backtrace.h"
#include "norle/platform/files.h"
#include "norle/platform/process.h"
#include "norle/store/locks/lock_bookkeeping.h"
#include "norle/store/locks/request_log.h"

namespace norle::store {
namespace {

// Appends `line` in one write to the file at `path`; failures are ignored.
void append_line(const std::string& path, std::string_view line) {
  base::Result<std::unique_ptr<platform::File>> file =
      platform::files().open(path, platform::OpenFor::Append);
  if (file.ok()) (void)(*file)->write(line);
}

// Milliseconds of a span given as whole seconds and nanoseconds.
double millis(std::int64_t seconds, std::int64_t nanos) {
  return (static_cast<double>(seconds) + static_cast<double>(nanos) / 1e9) * 1000.0;
}

double millis(std::chrono::steady_clock::duration span) {
  // The whole seconds are split off first, leaving less than a second of nanoseconds: 1.5 s
  // becomes 1 and 500000000, which gives 1500.0.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - seconds);
  return millis(seconds.count(), nanos.count());
}

}  // namespace

namespace detail {

void write_lock_log(const std::string& lock_log, json::Object event) {
  // An empty path turns the log off, before any of the line is built.
  if (lock_log.empty()) return;
  event.insert_or_assign("pid", json::Value(std::uint64_t{platform::current_pid()}));
  event.insert_or_assign("session", json::Value(config::agent_slug()));
  std::string line;
  json::write_compact(json::Value(std::move(event)), line);
  // The newline joins the text before the append, so an event and its end go out in one write.
  line += '\n';
  append_line(lock_log, line);
}

void log_lock_release(const std::string& lock_log, const LockTimes& times, std::string_view lock,
                      std::uint32_t requests) {
  const std::int64_t asked_seconds = times.asked_at.unix_seconds();
  // A time before the Unix epoch is logged as 0; 1700000000 s and 5000000 ns give about
  // 1700000000005.
  const double asked_at_ms =
      asked_seconds < 0 ? 0.0 : millis(asked_seconds, times.asked_at.nanos());
  json::Object event;
  event.insert_or_assign("event", json::Value("released"));
  event.insert_or_assign("lock", json::Value(lock));
  event.insert_or_assign("asked_at_ms", json::Value(asked_at_ms));
  event.insert_or_assign("waited_ms", json::Value(millis(times.waited)));
  // The holding time ends at this call, so the release has to be logged as it happens.
  event.insert_or_assign("held_ms",
                         json::Value(millis(std::chrono::steady_clock::now() - times.acquired)));
  event.insert_or_assign("requests", json::Value(std::uint64_t{requests}));
  write_lock_log(lock_log, std::move(event));
}

}  // namespace detail

void log_request_under_shared_lock(const config::TraceFiles& traces, std::string_view request) {
  if (!traces.request_log.empty()) {
    std::string line(request);
    line += '\n';
    append_line(traces.request_log, line);
  }
  LockBookkeeping& locks = detail::mutable_thread_locks();
  // The request log above gets the request with or without a lock. The counter below goes up even
  // when the lock log is off, since that path is tested later, in write_lock_log.
  if (locks.shared_depth == 0) return;
  ++locks.requests_under_lock;

  json::Object event;
  event.insert_or_assign("event", json::Value("request_under_shared_lock"));
  event.insert_or_assign("request", json::Value(request));
  if (traces.lock_backtraces) {
    event.insert_or_assign("backtrace", json::Value(platform::capture_backtrace()));
  }
  detail::write_lock_log(traces.lock_log, std::move(event));
}

}  // namespace norle::store
