// names::Cache: the user names the server gave for user ids, with the time
// each was learned, as the server cache keeps them:
// {"names":{"<id>":["<name>",<seconds since the epoch>]}}, written pretty
// with the ids in order. A missing "names" is empty, a null one refused;
// an id given twice keeps the later pair.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "norle/json/codec.h"
#include "norle/json/describe.h"

namespace norle::protocol::names {

struct Cache {
  // user id -> (display name, learned at: seconds since the Unix epoch)
  std::map<std::string, std::pair<std::string, std::int64_t>> names;

  friend bool operator==(const Cache&, const Cache&) = default;
};

template <std::same_as<Cache> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("Cache", def("names", &C::names));
}
NORLE_JSON_DECLARE(Cache);

}  // namespace norle::protocol::names
