// Requests about claims on symbols and files, their leases, notices and
// ownership (see request_workstreams.h for how a request is described).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"

namespace norle::protocol::requests {

struct Claim {
  std::optional<std::string> workstream;
  std::vector<std::string> targets;  // what is claimed
  std::string feature;               // the feature it is claimed for
  std::optional<std::uint64_t> lease_secs;
  bool ephemeral = false;
  bool partial = false;  // a claim of part of the targets will do

  friend bool operator==(const Claim&, const Claim&) = default;
};

template <std::same_as<Claim> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("claim", "Claim", def("workstream", &R::workstream), req("targets", &R::targets),
                def("feature", &R::feature), def("lease_secs", &R::lease_secs),
                def("ephemeral", &R::ephemeral), def("partial", &R::partial).omit_if_false());
}

struct Release {
  std::optional<std::string> workstream;
  std::vector<std::string> targets;

  friend bool operator==(const Release&, const Release&) = default;
};

template <std::same_as<Release> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("release", "Release", def("workstream", &R::workstream),
                req("targets", &R::targets));
}

struct ReleaseAll {
  friend bool operator==(const ReleaseAll&, const ReleaseAll&) = default;
};

constexpr auto describe_request(json::Tag<ReleaseAll>) {
  return json::schema::unit_alt<ReleaseAll>("release_all", "ReleaseAll");
}

// Renews the leases of all the user's claims; none asks for the server's
// lease.
struct RenewLeases {
  std::optional<std::uint64_t> lease_secs;

  friend bool operator==(const RenewLeases&, const RenewLeases&) = default;
};

template <std::same_as<RenewLeases> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("renew_leases", "RenewLeases", def("lease_secs", &R::lease_secs));
}

struct ListClaims {
  std::optional<std::string> workstream;

  friend bool operator==(const ListClaims&, const ListClaims&) = default;
};

template <std::same_as<ListClaims> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("list_claims", "ListClaims", def("workstream", &R::workstream));
}

struct ListNotices {
  friend bool operator==(const ListNotices&, const ListNotices&) = default;
};

constexpr auto describe_request(json::Tag<ListNotices>) {
  return json::schema::unit_alt<ListNotices>("list_notices", "ListNotices");
}

// The owner of a file, or of a symbol in it.
struct GetOwnership {
  std::optional<std::string> workstream;
  std::string path;
  std::optional<std::string> symbol;

  friend bool operator==(const GetOwnership&, const GetOwnership&) = default;
};

template <std::same_as<GetOwnership> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_ownership", "GetOwnership", def("workstream", &R::workstream),
                req("path", &R::path), def("symbol", &R::symbol));
}

// The claims on paths beginning with `prefix`.
struct ListOwnership {
  std::optional<std::string> workstream;
  std::optional<std::string> prefix;

  friend bool operator==(const ListOwnership&, const ListOwnership&) = default;
};

template <std::same_as<ListOwnership> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("list_ownership", "ListOwnership", def("workstream", &R::workstream),
                def("prefix", &R::prefix));
}

}  // namespace norle::protocol::requests
