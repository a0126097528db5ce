// JSON forms of segment kinds and segments.
//
// A kind is its name ("symbol", "statement", "trivia", "file"). A segment is
// the object {"kind", "id", "text", "footer", "body_hash", "sig_hash",
// "children"}: kind, text and body_hash required; id and sig_hash absent
// when missing or null, and left out when absent; footer and children
// default to empty when missing (null is refused) and are left out when
// empty. Children are segments in the same form, to any depth the reader's
// nesting limit allows. The stored body_hash is read as it is, never
// recomputed.
#pragma once

#include "norle/json/describe.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

template <std::same_as<SegmentKind> K>
constexpr auto describe(json::Tag<K>) {
  return json::schema::unit_enum<K>("SegmentKind", {
                                                       {K::Symbol, "symbol", "Symbol"},
                                                       {K::Statement, "statement", "Statement"},
                                                       {K::Trivia, "trivia", "Trivia"},
                                                       {K::File, "file", "File"},
                                                   });
}
NORLE_JSON_DECLARE(SegmentKind);

template <std::same_as<Segment> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("Segment", req("kind", &S::kind), def("id", &S::id).omit_if_none(),
                   req("text", &S::text), def("footer", &S::footer).omit_if_empty(),
                   req("body_hash", &S::body_hash), def("sig_hash", &S::sig_hash).omit_if_none(),
                   def("children", &S::children).omit_if_empty());
}
NORLE_JSON_DECLARE(Segment);

}  // namespace norle::protocol
