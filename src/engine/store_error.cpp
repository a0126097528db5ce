/*
 * Names object kinds and turns store errors into text, diagnostics and general errors. A
 * StoreError travels inside base::Error as a StoreFailure: store_error wraps it, and
 * find_store_error gets it back. An operating system code is taken from the cause when an I/O
 * failure is made and can be read again through os_error.
 */
#include "norle/engine/store_error.h"

#include "norle/json/diag.h"
#include "norle/json/json.h"

namespace norle::engine {

std::string_view folder_name(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Blob:
      return "blobs";
    case ObjectKind::Changeset:
      return "changesets";
    case ObjectKind::State:
      return "states";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  base::fatal("object kind out of range", __FILE__, __LINE__);
}

std::string_view kind_name(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Blob:
      return "Blob";
    case ObjectKind::Changeset:
      return "Changeset";
    case ObjectKind::State:
      return "State";
  }
  base::fatal("object kind out of range", __FILE__, __LINE__);
}

std::string StoreError::text() const {
  struct Text {
    std::string operator()(const Io& e) const { return "object store I/O error: " + e.text; }
    std::string operator()(const Corrupt& e) const {
      std::string out = "corrupt ";
      out += kind_name(e.kind);
      out += " object ";
      out += e.key.to_hex();
      return out;
    }
    std::string operator()(const Decode& e) const { return "cannot decode object: " + e.text; }
  };
  return std::visit(Text{}, v);
}

std::string StoreError::diagnostic() const {
  std::string out;
  json::write_diag(out, *this);
  return out;
}

std::optional<base::OsError> StoreError::os_error() const {
  const Io* io = std::get_if<Io>(&v);
  // A code of 0 stands for no operating system error, as store_io_failure sets it when the cause
  // holds none.
  if (io == nullptr || io->os_code == 0) return std::nullopt;
  return base::OsError(io->os_code);
}

StoreError::Io store_io_failure(const base::Error& cause) {
  const base::OsError* os = cause.find<base::OsError>();
  return {cause.to_string(), os ? os->code() : 0};
}

base::Error store_error(StoreError error) {
  return base::Error::of<StoreFailure>(std::move(error));
}

// Null when `error` holds no StoreFailure; otherwise do not use the pointer after `error` is gone.
const StoreError* find_store_error(const base::Error& error) {
  const auto* failure = error.find<StoreFailure>();
  return failure ? &failure->error() : nullptr;
}

NORLE_JSON_DEFINE(ObjectKind);
NORLE_JSON_DEFINE(StoreError);

}  // namespace norle::engine
