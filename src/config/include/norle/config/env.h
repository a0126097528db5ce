// Settings read from environment variables, through the run-time context.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norle::config {

// The variable's value when it counts: set, well-formed UTF-8, and not
// blank. The value is the text with white space trimmed from both ends.
std::optional<std::string> env_value(std::string_view name);

// The home directory: HOME when it is set at all, otherwise USERPROFILE,
// both raw and untrimmed. The value found must be non-empty: a HOME set to
// the empty text gives no home directory (USERPROFILE is not consulted).
std::optional<std::filesystem::path> home_dir();

// The variable as an unsigned 64-bit decimal: an optional '+' and one or
// more digits, nothing else (no white space, no '-'), without overflow.
// None when it is unset, not UTF-8 or malformed.
std::optional<std::uint64_t> env_u64(std::string_view name);

inline constexpr std::uint64_t kDefaultPartThreshold = 16777216;  // 16 MiB
inline constexpr std::uint64_t kDefaultPartSize = 8388608;        // 8 MiB

// How the server connection cuts large messages into part frames.
struct PartSizes {
  // Messages longer than this are split.
  std::uint64_t threshold = kDefaultPartThreshold;
  // Payload bytes per part.
  std::uint64_t part_size = kDefaultPartSize;
  friend bool operator==(const PartSizes&, const PartSizes&) = default;
};

// NORLE_PART_BYTES as both sizes when it holds a valid size: an optional
// '+' and one or more decimal digits, nothing else (no white space, no sign
// '-'), fitting in 64 bits and at least 1024. The defaults when it is
// unset, not UTF-8, malformed or smaller. Read afresh on every call.
PartSizes part_sizes();

// The files the lock and request traces are appended to; empty for none.
struct TraceFiles {
  std::string lock_log;
  std::string request_log;
  // Whether lock-log lines of requests sent under the repository lock
  // carry the sender's backtrace.
  bool lock_backtraces = false;
  friend bool operator==(const TraceFiles&, const TraceFiles&) = default;
};

// NORLE_LOCK_LOG and NORLE_REQUEST_LOG as set; backtraces when
// NORLE_LOCK_LOG_BACKTRACE is in the process environment (not the
// run-time context's).
TraceFiles trace_files();

inline constexpr std::uint64_t kDefaultRetryBackoffMs = 2000;

// The first pause before a request the server marked retryable is sent
// again: NORLE_RETRY_BACKOFF_MS read with env_u64, else 2000 ms.
std::uint64_t retry_backoff_ms();

}  // namespace norle::config
