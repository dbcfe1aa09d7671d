/*
 * Decides once per process whether the AVX-512 engine runs, from the VORN_NO_SIMD variable and the
 * CPU.
 */
#include "utils/lanes.hpp"

#include <cstdlib>
#include <string_view>

namespace vorn {

bool simd_enabled() {
    // Computed on the first call only, so later changes to the environment are not seen.
    static const bool enabled = [] {
        const char* off = std::getenv("VORN_NO_SIMD");
        if (off != nullptr && std::string_view(off) != "" && std::string_view(off) != "0") return false;
#if VORN_VECTOR_ENGINE
        return __builtin_cpu_supports("avx512f") != 0;
#else
        return false;
#endif
    }();
    return enabled;
}

}  // namespace vorn
