// The registered types, in five parts compiled apart: each entry
// instantiates its type's checks (reading on every path, round trips,
// mutated inputs), too much for one translation unit.
#pragma once

#include <span>

#include "probe.h"

namespace norle::probe {

std::span<const Entry> registry_part_one();
std::span<const Entry> registry_part_two();
std::span<const Entry> registry_part_three();
std::span<const Entry> registry_part_four();
std::span<const Entry> registry_part_five();

}  // namespace norle::probe
