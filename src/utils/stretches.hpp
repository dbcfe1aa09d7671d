// Sliding-window kernels rebuild their state from the window itself every
// kRebuildEvery steps, so each stretch between two rebuilds depends on the
// input alone. run_stretches advances several stretches side by side: every
// lane performs exactly the operations the single-chain loop would, in the
// same order, so results are bit for bit the same, while the lanes'
// dependency chains (compensated sums, divisions) overlap in the pipeline.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "utils/kahan.hpp"

namespace vorn {

inline constexpr std::size_t kLanes = 8;

// K supplies `Lane`, start(Lane&, i): rebuild from the window ending at i and
// emit i; step(Lane&, i): slide the window onto i and emit i. The stretches
// begin at `first` (first_len outputs long), then every `len` outputs.
template <class K>
void run_stretches(K& k, std::size_t first, std::size_t first_len, std::size_t later_len, std::size_t n) {
    using Lane = typename K::Lane;
    std::size_t next = first, len = first_len;
    while (next < n) {
        std::array<std::size_t, kLanes> start{}, size{};
        std::size_t count = 0;
        for (; count < kLanes && next < n; ++count) {
            start[count] = next;
            size[count] = std::min(len, n - next);
            next += len;
            len = later_len;
        }
        std::array<Lane, kLanes> lane{};
        std::size_t common = 0;
        if (count == kLanes) {
            common = *std::min_element(size.begin(), size.end());
            for (std::size_t l = 0; l < kLanes; ++l) k.start(lane[l], start[l]);
            for (std::size_t j = 1; j < common; ++j)
                for (std::size_t l = 0; l < kLanes; ++l) k.step(lane[l], start[l] + j);
        }
        // The short tail, and lanes longer than their group's common part.
        for (std::size_t l = 0; l < count; ++l) {
            std::size_t j = common;
            if (j == 0) k.start(lane[l], start[l]), j = 1;
            for (; j < size[l]; ++j) k.step(lane[l], start[l] + j);
        }
    }
}

}  // namespace vorn
