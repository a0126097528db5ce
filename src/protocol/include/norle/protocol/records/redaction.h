// The mark a changeset carries once a purge removed some of its content.
#pragma once

#include "norle/base/uuid.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// `purge` names the purge; `hash` is the id the changeset's remaining
// content hashes to. The changeset keeps the id it had before the purge.
struct Redaction {
  base::Uuid purge;
  Hash hash;

  friend bool operator==(const Redaction&, const Redaction&) = default;
};

// {"purge": <UUID>, "hash": <hash>}, both required, "purge" first.
template <std::same_as<Redaction> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return record<R>("Redaction", req("purge", &R::purge), req("hash", &R::hash));
}
NORLE_JSON_DECLARE(Redaction);

}  // namespace norle::protocol
