// Unit enums that requests name: a state to list by, a kind of object to
// fetch.
#pragma once

#include <cstdint>

#include "norle/json/describe.h"

namespace norle::protocol {

// A state of a change request or a suggestion, as a request names it.
enum class ItemState : std::uint8_t { Open, Resolved, Pending, Accepted, Rejected, Stale };

template <std::same_as<ItemState> S>
constexpr auto describe(json::Tag<S>) {
  return json::schema::unit_enum<S>("ItemState", {
                                                     {S::Open, "open", "Open"},
                                                     {S::Resolved, "resolved", "Resolved"},
                                                     {S::Pending, "pending", "Pending"},
                                                     {S::Accepted, "accepted", "Accepted"},
                                                     {S::Rejected, "rejected", "Rejected"},
                                                     {S::Stale, "stale", "Stale"},
                                                 });
}
NORLE_JSON_DECLARE(ItemState);

// The kind of stored object a request asks for.
enum class ObjectKindName : std::uint8_t { Blob, Changeset };

template <std::same_as<ObjectKindName> K>
constexpr auto describe(json::Tag<K>) {
  return json::schema::unit_enum<K>("ObjectKindName", {
                                                          {K::Blob, "blob", "Blob"},
                                                          {K::Changeset, "changeset", "Changeset"},
                                                      });
}
NORLE_JSON_DECLARE(ObjectKindName);

}  // namespace norle::protocol
