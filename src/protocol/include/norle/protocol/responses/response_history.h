// Replies about the server's operation log and the history of workstreams
// and symbols (see response_basic.h for how a reply is described).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/log_entry.h"
#include "norle/protocol/states/symbol_version.h"

namespace norle::protocol {

namespace responses {

struct Log {
  std::vector<LogRecord> entries;

  friend bool operator==(const Log&, const Log&) = default;
};

template <std::same_as<Log> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("log", "Log", req("entries", &R::entries));
}

// The log's chain checked over `entries` entries; `broken_at` where it
// breaks. "broken_at" may be left out of the object form only.
struct LogVerified {
  std::uint64_t entries = 0;
  bool valid = false;
  std::optional<std::uint64_t> broken_at;

  friend bool operator==(const LogVerified&, const LogVerified&) = default;
};

template <std::same_as<LogVerified> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("log_verified", "LogVerified", req("entries", &R::entries), req("valid", &R::valid),
                opt("broken_at", &R::broken_at));
}

struct History {
  std::string workstream;
  std::vector<HistoryItem> items;
  bool more = false;

  friend bool operator==(const History&, const History&) = default;
};

template <std::same_as<History> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("history", "History", req("workstream", &R::workstream), req("items", &R::items),
                req("more", &R::more));
}

struct SymbolHistory {
  std::string workstream;
  std::string symbol;
  std::optional<SymbolVersion> current;  // none when the symbol is gone
  std::vector<HistoryItem> items;

  friend bool operator==(const SymbolHistory&, const SymbolHistory&) = default;
};

template <std::same_as<SymbolHistory> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("symbol_history", "SymbolHistory", req("workstream", &R::workstream),
                req("symbol", &R::symbol), def("current", &R::current).omit_if_none(),
                req("items", &R::items));
}

}  // namespace responses
}  // namespace norle::protocol
