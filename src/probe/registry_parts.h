// The registered types, in parts by what they hold, compiled apart: each
// entry instantiates its type's checks (reading on every path, round trips,
// mutated inputs), too much for one translation unit.
#pragma once

#include <span>

#include "probe.h"

namespace norle::probe {

std::span<const Entry> registry_states();
std::span<const Entry> registry_local_store();
std::span<const Entry> registry_workstreams();
std::span<const Entry> registry_reviews();
std::span<const Entry> registry_requests();
std::span<const Entry> registry_responses();

}  // namespace norle::probe
