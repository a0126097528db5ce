// What the carried-draft code last exchanged with the server for one
// session and workstream: the draft's revision and the digest of its
// content at that revision.
//
// JSON form: {"rev": <number>, "digest": <text>}, written in that order
// (pretty, two-space indent, in the files that hold it). Reading takes the
// members in any order, skips unknown ones, also accepts the array
// [rev, digest], and fails with "missing field `rev`" / "missing field
// `digest`" when one is absent. Read and written with the JSON entry
// points (json::from_bytes<Exchanged>, json::to_pretty).
#pragma once

#include <cstdint>
#include <string>

#include "norle/json/describe.h"

namespace norle::config {

struct Exchanged {
  std::uint64_t rev = 0;
  std::string digest;  // empty for an empty draft

  friend bool operator==(const Exchanged&, const Exchanged&) = default;
};

template <std::same_as<Exchanged> E>
constexpr auto describe(json::Tag<E>) {
  using namespace json::schema;
  return record<E>("Exchanged", req("rev", &E::rev), req("digest", &E::digest));
}
NORLE_JSON_DECLARE(Exchanged);

}  // namespace norle::config
