// Replies about claims, their leases and ownership (see response_basic.h
// for how a reply is described). Counts of claims read as sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/claims.h"

namespace norle::protocol::responses {

// Carries the server's answers about taking, releasing and renewing claims and about who owns
// what, as plain values without logic of their own. Each struct is paired with a
// `describe_response` overload, which the `describe` of NorleResponse calls with the alternative's
// type tag to learn its JSON shape. That call is qualified with `responses::`, so it finds only
// overloads declared before it, and this header must be included above it. Equality is memberwise,
// so the same claims listed in another order make unequal replies.
struct Claimed {
  std::vector<std::string> targets;
  std::uint64_t lease_secs = 0;

  friend bool operator==(const Claimed&, const Claimed&) = default;
};

// The constraint ties this overload to Tag<Claimed>; without it the templates of this namespace
// would share one signature and clash as redefinitions.
template <std::same_as<Claimed> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("claimed", "Claimed", req("targets", &R::targets),
                req("lease_secs", &R::lease_secs));
}

struct ClaimConflict {
  // The qualifier is needed: inside this struct a bare `ClaimConflict` names the reply itself, not
  // the record from claims.h.
  std::vector<protocol::ClaimConflict> conflicts;

  friend bool operator==(const ClaimConflict&, const ClaimConflict&) = default;
};

template <std::same_as<ClaimConflict> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("claim_conflict", "ClaimConflict", req("conflicts", &R::conflicts));
}

// Part of the targets claimed; the others refused or unknown.
struct PartialClaim {
  std::vector<std::string> claimed;
  std::vector<ClaimRefusal> conflicts;
  std::vector<std::string> missing;
  std::uint64_t lease_secs = 0;

  friend bool operator==(const PartialClaim&, const PartialClaim&) = default;
};

template <std::same_as<PartialClaim> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  // Only the two lists of targets not claimed may be absent, and they then read as empty. The
  // lease is required and stays last of the four fields, after "missing", which matters to the
  // array form.
  return alt<R>("partial_claim", "PartialClaim", req("claimed", &R::claimed),
                def("conflicts", &R::conflicts), def("missing", &R::missing),
                req("lease_secs", &R::lease_secs));
}

struct Released {
  std::uint64_t count = 0;

  friend bool operator==(const Released&, const Released&) = default;
};

template <std::same_as<Released> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("released", "Released", req<json::AsSize>("count", &R::count));
}

struct Renewed {
  std::uint64_t renewed = 0;  // claims whose lease was renewed
  std::uint64_t lease_secs = 0;

  friend bool operator==(const Renewed&, const Renewed&) = default;
};

template <std::same_as<Renewed> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  // The tag and the first key share a word without clashing, since the tag sits under "type":
  // {"type":"renewed","renewed":2,"lease_secs":60}. The lease is a duration, not a count, and is
  // read without AsSize.
  return alt<R>("renewed", "Renewed", req<json::AsSize>("renewed", &R::renewed),
                req("lease_secs", &R::lease_secs));
}

struct Claims {
  std::vector<ClaimInfo> items;

  friend bool operator==(const Claims&, const Claims&) = default;
};

template <std::same_as<Claims> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("claims", "Claims", req("items", &R::items));
}

// Who owns a file and its symbols in a workstream.
struct Ownership {
  std::string workstream;
  std::string path;
  std::vector<ClaimInfo> claims;
  std::vector<SymbolOwner> symbols;

  friend bool operator==(const Ownership&, const Ownership&) = default;
};

template <std::same_as<Ownership> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  // Both lists are required, so a file without claims or symbols still needs "claims":[] and
  // "symbols":[].
  return alt<R>("ownership", "Ownership", req("workstream", &R::workstream), req("path", &R::path),
                req("claims", &R::claims), req("symbols", &R::symbols));
}

// The claims under a path prefix, in one workstream or all.
struct RepoOwnership {
  // None stands for all workstreams, and is written by dropping the key, not as null.
  std::optional<std::string> workstream;
  std::string prefix;
  std::vector<ClaimInfo> claims;

  friend bool operator==(const RepoOwnership&, const RepoOwnership&) = default;
};

template <std::same_as<RepoOwnership> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("repo_ownership", "RepoOwnership", def("workstream", &R::workstream).omit_if_none(),
                req("prefix", &R::prefix), req("claims", &R::claims));
}

}  // namespace norle::protocol::responses
