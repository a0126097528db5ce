// symbol_versions with the file's hash already known.
#pragma once

#include "norle/engine/symbol_versions.h"

namespace norle::engine::internal {

SymbolVersions symbol_versions(const protocol::FileState& file, const protocol::Hash& file_hash);

}  // namespace norle::engine::internal
