// Claims on symbols and files, their refusals, and the owner of a symbol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/symbol_id_json.h"

namespace norle::protocol {

// One claim held on a target.
struct ClaimInfo {
  std::string target;
  std::string owner;
  std::string scope;
  std::string feature;
  std::uint64_t expires_in_secs = 0;  // until the lease runs out
  bool ephemeral = false;

  friend bool operator==(const ClaimInfo&, const ClaimInfo&) = default;
};

template <std::same_as<ClaimInfo> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("ClaimInfo", req("target", &C::target), req("owner", &C::owner),
                   req("scope", &C::scope), req("feature", &C::feature),
                   req("expires_in_secs", &C::expires_in_secs), req("ephemeral", &C::ephemeral));
}
NORLE_JSON_DECLARE(ClaimInfo);

// A target that could not be claimed: `owner` holds it through the claim
// `held`.
struct ClaimRefusal {
  std::string target;
  std::string owner;
  std::string held;

  friend bool operator==(const ClaimRefusal&, const ClaimRefusal&) = default;
};

template <std::same_as<ClaimRefusal> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("ClaimRefusal", req("target", &C::target), req("owner", &C::owner),
                   req("held", &C::held));
}
NORLE_JSON_DECLARE(ClaimRefusal);

// A target held by someone else.
struct ClaimConflict {
  std::string target;
  std::string owner;

  friend bool operator==(const ClaimConflict&, const ClaimConflict&) = default;
};

template <std::same_as<ClaimConflict> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("ClaimConflict", req("target", &C::target), req("owner", &C::owner));
}
NORLE_JSON_DECLARE(ClaimConflict);

struct SymbolOwner {
  SymbolId symbol;
  std::optional<std::string> owner;
  std::optional<std::string> via;  // how the owner was found

  friend bool operator==(const SymbolOwner&, const SymbolOwner&) = default;
};

// owner and via written as null when absent.
template <std::same_as<SymbolOwner> O>
constexpr auto describe(json::Tag<O>) {
  using namespace json::schema;
  return record<O>("SymbolOwner", req("symbol", &O::symbol), def("owner", &O::owner),
                   def("via", &O::via));
}
NORLE_JSON_DECLARE(SymbolOwner);

}  // namespace norle::protocol
