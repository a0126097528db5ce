// The selection of a query of the server's history log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norle/json/codec.h"
#include "norle/json/describe.h"

namespace norle::protocol {

// Every part is optional; a filter with none set selects every entry.
struct LogFilter {
  std::optional<std::string> actor;
  std::optional<std::string> agent;
  std::optional<std::string> workstream;
  std::optional<std::string> symbol;
  std::optional<std::uint64_t> before;  // only entries whose seq is below
  std::optional<std::uint32_t> limit;   // most entries wanted

  friend bool operator==(const LogFilter&, const LogFilter&) = default;
};

// Absent parts are left out (an empty filter is {}); null reads as absent,
// and the array form may end after any element.
template <std::same_as<LogFilter> F>
constexpr auto describe(json::Tag<F>) {
  using namespace json::schema;
  return record<F>(
      "LogFilter", def("actor", &F::actor).omit_if_none(), def("agent", &F::agent).omit_if_none(),
      def("workstream", &F::workstream).omit_if_none(), def("symbol", &F::symbol).omit_if_none(),
      def("before", &F::before).omit_if_none(), def("limit", &F::limit).omit_if_none());
}
NORLE_JSON_DECLARE(LogFilter);

}  // namespace norle::protocol
