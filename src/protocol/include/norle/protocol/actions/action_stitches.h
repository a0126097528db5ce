// History actions about claims, their leases and submitted stitches.
//
// Each action is one alternative of Action (action.h); `describe_action`
// gives its tag, its name and its fields in declaration order, which is the
// order of writing and of the array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::actions {

// `targets` claimed within `scope` for `lease_secs` seconds.
struct Claim {
  std::string scope;
  std::vector<std::string> targets;
  std::uint64_t lease_secs = 0;
  bool ephemeral = false;

  friend bool operator==(const Claim&, const Claim&) = default;
};

template <std::same_as<Claim> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("claim", "Claim", req("scope", &A::scope), req("targets", &A::targets),
                req("lease_secs", &A::lease_secs), req("ephemeral", &A::ephemeral));
}

// The array form still needs the element of "scope" (null for none).
struct Release {
  std::optional<std::string> scope;
  std::vector<std::string> targets;

  friend bool operator==(const Release&, const Release&) = default;
};

template <std::same_as<Release> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("release", "Release", opt("scope", &A::scope), req("targets", &A::targets));
}

// The claims `owner` held on `targets` lapsed with their lease.
struct LeaseExpired {
  std::string owner;
  std::vector<std::string> targets;

  friend bool operator==(const LeaseExpired&, const LeaseExpired&) = default;
};

template <std::same_as<LeaseExpired> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("lease_expired", "LeaseExpired", req("owner", &A::owner),
                req("targets", &A::targets));
}

// `changeset` norled into `workstream`, moving its head.
struct Norled {
  std::string workstream;
  Hash changeset;
  NorleKind kind = NorleKind::Stitch;
  std::string author;
  Hash head_before;
  Hash head_after;
  std::vector<SymbolId> symbols;
  std::optional<NorleSource> source;

  friend bool operator==(const Norled&, const Norled&) = default;
};

template <std::same_as<Norled> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("norled", "Norled", req("workstream", &A::workstream),
                req("changeset", &A::changeset), req("kind", &A::kind), req("author", &A::author),
                req("head_before", &A::head_before), req("head_after", &A::head_after),
                req("symbols", &A::symbols), def("source", &A::source));
}

struct Rejected {
  std::string workstream;
  Hash changeset;
  std::string reason;

  friend bool operator==(const Rejected&, const Rejected&) = default;
};

template <std::same_as<Rejected> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("rejected", "Rejected", req("workstream", &A::workstream),
                req("changeset", &A::changeset), req("reason", &A::reason));
}

// `changeset` submitted as a stitch to `workstream` on `base_head`.
struct StitchSubmitted {
  std::string workstream;
  Hash changeset;
  NorleKind kind = NorleKind::Stitch;
  std::string author;
  Hash base_head;
  std::string intent;
  std::vector<SymbolId> symbols;

  friend bool operator==(const StitchSubmitted&, const StitchSubmitted&) = default;
};

template <std::same_as<StitchSubmitted> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("stitch_submitted", "StitchSubmitted", req("workstream", &A::workstream),
                req("changeset", &A::changeset), req("kind", &A::kind), req("author", &A::author),
                req("base_head", &A::base_head), req("intent", &A::intent),
                req("symbols", &A::symbols));
}

}  // namespace norle::protocol::actions
