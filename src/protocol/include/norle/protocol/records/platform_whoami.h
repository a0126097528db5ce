// Whoami: the body of the Norle platform's reply to GET "/api/whoami",
// which turns a repository name into its id: {"repoRefs":[{"id","slug"}]}.
// The key is camel case and matched exactly; the list is required. Only
// read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"

namespace norle::protocol {

// One repository the user can reach.
struct WhoamiRepoRef {
  std::optional<std::string> id;
  std::optional<std::string> slug;

  friend bool operator==(const WhoamiRepoRef&, const WhoamiRepoRef&) = default;
};

// "id" or "slug" missing or null is none; the array form holds both
// elements.
template <std::same_as<WhoamiRepoRef> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return record<R>("WhoamiRepoRef", opt("id", &R::id), opt("slug", &R::slug));
}
NORLE_JSON_DECLARE(WhoamiRepoRef);

struct Whoami {
  std::vector<WhoamiRepoRef> repo_refs;

  friend bool operator==(const Whoami&, const Whoami&) = default;
};

template <std::same_as<Whoami> W>
constexpr auto describe(json::Tag<W>) {
  using namespace json::schema;
  return record<W>("Whoami", req("repoRefs", &W::repo_refs));
}
NORLE_JSON_DECLARE(Whoami);

}  // namespace norle::protocol
