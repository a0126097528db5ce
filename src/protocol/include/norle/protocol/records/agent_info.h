// The agent that acted for a user.
#pragma once

#include <optional>
#include <string>

#include "norle/json/describe.h"

namespace norle::protocol {

struct AgentInfo {
  std::string name;
  std::optional<std::string> model;

  friend bool operator==(const AgentInfo&, const AgentInfo&) = default;
};

// {"name", "model"}: the model may be left out, also at the end of the
// array form; written as null when absent.
template <std::same_as<AgentInfo> A>
constexpr auto describe(json::Tag<A>) {
  using namespace json::schema;
  return record<A>("AgentInfo", req("name", &A::name), def("model", &A::model));
}
NORLE_JSON_DECLARE(AgentInfo);

}  // namespace norle::protocol
