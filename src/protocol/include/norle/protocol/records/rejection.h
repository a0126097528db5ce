// Why a stitch was refused, in machine-readable form: the code, the
// detail of a rejected outcome and the clash noted on a suggestion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

enum class RejectCode : std::uint8_t { LostUpdate, RevertsNewerWork, DependsOnRejected, Other };

// Any name this version does not know reads as Other.
template <std::same_as<RejectCode> C>
constexpr auto describe(json::Tag<C>) {
  return json::schema::unit_enum<C>(
             "RejectCode",
             {
                 {C::LostUpdate, "lost_update", "LostUpdate"},
                 {C::RevertsNewerWork, "reverts_newer_work", "RevertsNewerWork"},
                 {C::DependsOnRejected, "depends_on_rejected", "DependsOnRejected"},
                 {C::Other, "other", "Other"},
             })
      .catch_all(C::Other);
}
NORLE_JSON_DECLARE(RejectCode);

// The detail of a rejected stitch: the code, and the authors and stitches
// of the work in the way. It only stands flattened into the outcome.
struct RejectDetail {
  RejectCode code = RejectCode::LostUpdate;
  std::vector<std::string> authors;
  std::vector<Hash> stitches;

  friend bool operator==(const RejectDetail&, const RejectDetail&) = default;
};

// "code" required; the lists empty when missing and left out when empty.
template <std::same_as<RejectDetail> D>
constexpr auto describe(json::Tag<D>) {
  using namespace json::schema;
  return record<D>("RejectDetail", req("code", &D::code),
                   def("authors", &D::authors).omit_if_empty(),
                   def("stitches", &D::stitches).omit_if_empty());
}
NORLE_JSON_DECLARE(RejectDetail);

// The clash recorded with a suggestion.
struct ClashNote {
  RejectCode code = RejectCode::LostUpdate;
  std::string reason;
  std::vector<std::string> authors;
  std::vector<Hash> stitches;

  friend bool operator==(const ClashNote&, const ClashNote&) = default;
};

// "code" and "reason" required; the lists empty when missing and left out
// when empty.
template <std::same_as<ClashNote> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("ClashNote", req("code", &C::code), req("reason", &C::reason),
                   def("authors", &C::authors).omit_if_empty(),
                   def("stitches", &C::stitches).omit_if_empty());
}
NORLE_JSON_DECLARE(ClashNote);

}  // namespace norle::protocol
