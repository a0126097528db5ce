// Edits sent as whole files, and the draft kept on the server for the
// user's other devices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/base/time.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/json/value.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// One file of an edit sent whole, with its new content.
struct FileEdit {
  std::string path;
  std::optional<std::string> content;

  friend bool operator==(const FileEdit&, const FileEdit&) = default;
};

// content written as null when absent, and absent when missing or null.
template <std::same_as<FileEdit> F>
constexpr auto describe(json::Tag<F>) {
  using namespace json::schema;
  return record<F>("FileEdit", req("path", &F::path), def("content", &F::content));
}
NORLE_JSON_DECLARE(FileEdit);

struct FileMoveEdit {
  std::string from;
  std::string to;

  friend bool operator==(const FileMoveEdit&, const FileMoveEdit&) = default;
};

template <std::same_as<FileMoveEdit> F>
constexpr auto describe(json::Tag<F>) {
  using namespace json::schema;
  return record<F>("FileMoveEdit", req("from", &F::from), req("to", &F::to));
}
NORLE_JSON_DECLARE(FileMoveEdit);

// A draft as the server keeps it between the user's devices.
struct CarriedDraft {
  std::string device;  // that saved it
  base::Timestamp updated_at;
  Hash base_head;
  std::vector<Operation> ops;
  // Data the saving client keeps with the draft.
  json::Value meta;

  friend bool operator==(const CarriedDraft&, const CarriedDraft&) = default;
};

// Every key written; ops empty and meta null when missing.
template <std::same_as<CarriedDraft> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("CarriedDraft", req("device", &C::device), req("updated_at", &C::updated_at),
                   req("base_head", &C::base_head), def("ops", &C::ops), def("meta", &C::meta));
}
NORLE_JSON_DECLARE(CarriedDraft);

}  // namespace norle::protocol
