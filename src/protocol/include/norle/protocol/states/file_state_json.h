// JSON forms of file statuses, withheld marks and file states.
//
// A status is its name ("parsed", "parsed_with_errors", "opaque",
// "unparseable", "binary"); it prints as ParsedWithErrors and the like. A
// withheld mark is {"hash", "purge"}, both required. A file state is
// {"path", "status", "segments", "blob", "withheld"}: path and segments
// required (an empty list is written); status defaults to parsed when
// missing (null is refused) and is always written; blob and withheld are
// absent when missing or null, and left out when absent. Nothing is checked
// beyond the values' own forms: the path is not canonicalised and the shape
// is not validated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/segment_json.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

template <std::same_as<FileStatus> S>
constexpr auto describe(json::Tag<S>) {
  return json::schema::unit_enum<S>(
      "FileStatus", {
                        {S::Parsed, "parsed", "Parsed"},
                        {S::ParsedWithErrors, "parsed_with_errors", "ParsedWithErrors"},
                        {S::Opaque, "opaque", "Opaque"},
                        {S::Unparseable, "unparseable", "Unparseable"},
                        {S::Binary, "binary", "Binary"},
                    });
}
NORLE_JSON_DECLARE(FileStatus);

// The JSON name of a status: "parsed_with_errors".
constexpr std::string_view name(FileStatus status) {
  const auto& d = json::description<FileStatus>;
  return d.names[d.index_of(status)].wire;
}

// The diagnostic name of a status: "ParsedWithErrors".
constexpr std::string_view debug_name(FileStatus status) {
  const auto& d = json::description<FileStatus>;
  return d.names[d.index_of(status)].diag;
}

template <std::same_as<Withheld> W>
constexpr auto describe(json::Tag<W>) {
  using namespace json::schema;
  return record<W>("Withheld", req("hash", &W::hash), req("purge", &W::purge));
}
NORLE_JSON_DECLARE(Withheld);

template <std::same_as<FileState> F>
constexpr auto describe(json::Tag<F>) {
  using namespace json::schema;
  return record<F>("FileState", req("path", &F::path), def("status", &F::status),
                   req("segments", &F::segments), def("blob", &F::blob).omit_if_none(),
                   def("withheld", &F::withheld).omit_if_none());
}
NORLE_JSON_DECLARE(FileState);

// The compact JSON text of a file state, or, when its path or a text of its
// segments is not UTF-8 (which no reader takes back), the error "file
// '<path>' holds text that is not UTF-8". Writers of file states that may
// not have come from a reader use this.
base::Result<std::string> file_state_json(const FileState& file);

}  // namespace norle::protocol
