// The hits of a code search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norle/base/time.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// The last stitch that changed a hit.
struct CodeHitStitch {
  Hash changeset;
  std::string intent;
  std::string author;
  base::Timestamp at;

  friend bool operator==(const CodeHitStitch&, const CodeHitStitch&) = default;
};

template <std::same_as<CodeHitStitch> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("CodeHitStitch", req("changeset", &S::changeset), req("intent", &S::intent),
                   req("author", &S::author), req("at", &S::at));
}
NORLE_JSON_DECLARE(CodeHitStitch);

struct CodeHit {
  std::string target;  // as claims name it
  std::string file;
  std::string symbol;  // the qualified path
  SymbolKind kind = SymbolKind::Function;
  std::string signature;
  std::optional<std::string> doc;
  std::uint32_t line = 0;
  bool exported = false;
  float score = 0;
  std::string snippet;
  std::optional<std::string> owner;
  std::optional<CodeHitStitch> stitch;

  friend bool operator==(const CodeHit&, const CodeHit&) = default;
};

// doc, owner and stitch left out when absent, exported when false, snippet
// when empty; the score read from any number.
template <std::same_as<CodeHit> H>
constexpr auto describe(json::Tag<H>) {
  using namespace json::schema;
  return record<H>(
      "CodeHit", req("target", &H::target), req("file", &H::file), req("symbol", &H::symbol),
      req("kind", &H::kind), req("signature", &H::signature), def("doc", &H::doc).omit_if_none(),
      req("line", &H::line), def("exported", &H::exported).omit_if_false(),
      req<json::AsF32>("score", &H::score), def("snippet", &H::snippet).omit_if_empty(),
      def("owner", &H::owner).omit_if_none(), def("stitch", &H::stitch).omit_if_none());
}
NORLE_JSON_DECLARE(CodeHit);

}  // namespace norle::protocol
