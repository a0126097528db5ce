// The decision record that a DecisionAdd operation carries: seven fields,
// anchored to plain symbol ids.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/json/describe.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/symbol_id_json.h"

namespace norle::protocol {

struct DecisionRecord {
  std::string id;
  std::string title;
  std::string why;
  std::vector<std::string> alternatives;
  std::vector<std::string> constraints;
  std::optional<std::string> supersedes;  // the id of the record it replaces
  std::vector<SymbolId> anchors;

  friend bool operator==(const DecisionRecord&, const DecisionRecord&) = default;
};

// All seven keys are written, an absent `supersedes` as null. Reading
// requires "id", "title" and "why"; the rest default to empty or absent,
// also at the end of the array form.
template <std::same_as<DecisionRecord> D>
constexpr auto describe(json::Tag<D>) {
  using namespace json::schema;
  return record<D>("DecisionRecord", req("id", &D::id), req("title", &D::title),
                   req("why", &D::why), def("alternatives", &D::alternatives),
                   def("constraints", &D::constraints), def("supersedes", &D::supersedes),
                   def("anchors", &D::anchors));
}
NORLE_JSON_DECLARE(DecisionRecord);

}  // namespace norle::protocol
