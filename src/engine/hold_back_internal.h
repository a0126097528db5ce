// split_symbol_add over a segmentation of the operation's text.
#pragma once

#include <vector>

#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/operation.h"

namespace norle::engine::internal {

// `segmented` is the added text segmented as the content of its file.
std::vector<protocol::Operation> split_segmented_add(const protocol::Operation::SymbolAdd& add,
                                                     const protocol::FileState& segmented);

}  // namespace norle::engine::internal
