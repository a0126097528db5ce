// Choosing the id of a new decision record.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norle::store {

// The shortest of decision_id_for(seed, n) for n = 4, 6, 8, 12, 16 whose
// file <root>/.norle/decisions/<id>.toml does not exist; when all do, the
// 16-digit id of "<seed>/<fresh random uuid>", untested.
std::string next_decision_id(const std::filesystem::path& root, std::string_view seed);

}  // namespace norle::store
