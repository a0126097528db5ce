// The process's pool of worker threads, for work that splits into pieces
// independent of each other (reading, hashing and segmenting many files):
// one thread for each processor the process may run on, the caller's own
// among them. The workers start on first use and then wait, taking no
// processor time, until the next piece of work; they are never stopped.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

namespace norle::platform {

// The threads parallel_for runs on at most, the caller's included: the
// processors this process may run on, at least 1.
std::size_t pool_threads();

// Calls work(i) once for every i in [0, count) and returns once every call
// has returned. The calls run on the pool's threads and the caller's, in no
// set order, so `work` must be safe to call concurrently and must not
// throw. While the pool runs another call (from any thread, the pool's own
// included), this one runs on the caller's thread alone.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work);

// make(i) for every i in [0, count), through parallel_for; the results in
// index order.
template <typename Make>
std::vector<std::invoke_result_t<Make&, std::size_t>> parallel_map(std::size_t count, Make make) {
  using Made = std::invoke_result_t<Make&, std::size_t>;
  std::vector<std::optional<Made>> slots(count);
  parallel_for(count, [&](std::size_t i) { slots[i].emplace(make(i)); });
  std::vector<Made> out;
  out.reserve(count);
  for (std::optional<Made>& slot : slots) out.push_back(std::move(*slot));
  return out;
}

}  // namespace norle::platform
