// Sliding-window kernels rebuild their state from the window itself every
// kRebuildEvery steps, so each stretch between two rebuilds depends on the
// input alone. run_stretches advances several stretches side by side: every
// lane performs exactly the operations the single-chain loop would, in the
// same order, so results are bit for bit the same, while the lanes'
// dependency chains (compensated sums, divisions) overlap in the pipeline.
// Kernels that spell out their step as arithmetic on a number type also run
// eight stretches to an AVX-512 vector, one per element (utils/lanes.hpp).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <vector>

#include "errors.hpp"
#include "utils/exact_division.hpp"
#include "utils/kahan.hpp"
#include "utils/lanes.hpp"

namespace vorn {

inline constexpr std::size_t kLanes = 8;
// Groups of kLanes stretches that advance together: a vector step waits on
// the previous one (a compensated add is four dependent adds), so several
// groups keep the vector units busy.
inline constexpr std::size_t kGroups = 2;

// A kernel that runs on vectors supplies, besides start and step:
//   template <class T> struct State: what a step changes, all of type T, tied
//     by fields(); Lane is State<double>, or holds one returned by state(Lane&);
//   ready(const Lane&) (optional): whether the lane's next steps are plain slides;
//   kIns, kOuts, ins(), outs(), lag(): step i reads every input at i and at
//     i - lag() and writes every output at i;
//   slide(State<T>&, const T* x, const T* old, T* y): that step where the
//     state and the inputs are finite (anything else hands the stretch back
//     to step).
// A VectorKernel whose start at i, on a window of finite values, only resets
// the state, takes in the lag() values ending at i in order and then finishes
// off may also supply
//   fill(State<T>&, const T* x, std::size_t k): take in the window's k-th
//     value (from 0, oldest first) of every input, on a state that began as
//     State<T>{};
//   started(Lane&, std::size_t i): the rest of the start at i, when the
//     window was finite and the fill is in the lane's state.
// Its starts then run eight lanes to a vector too: a start is one long
// dependency chain, so lane after lane they cost more than the steps once
// the window is long.
template <class K>
concept VectorStart = requires(const K& k, typename K::Lane& a) { k.started(a, std::size_t{}); };

// A VectorKernel whose vector slide divides by ExactDivision declares
//   static constexpr bool kInRangeOnly = true;
// its vector lanes then take only values that are in_range, the windows they
// start from and every value after; any other leaves the stretch to step.
template <class K>
constexpr bool in_range_only() {
    if constexpr (requires { K::kInRangeOnly; }) return K::kInRangeOnly;
    else return false;
}

// The state of a kernel whose only state is one compensated sum.
template <class T>
struct SumState {
    BasicKahan<T> s;
    auto fields() { return std::tie(s.sum, s.comp); }
};

template <class K>
concept VectorKernel = requires { typename K::template State<double>; };

template <class K>
auto& state_of(const K& k, typename K::Lane& a) {
    if constexpr (requires { k.state(a); }) return k.state(a);
    else return a;
}

template <class K>
bool ready_for_vectors(const K& k, const typename K::Lane& a) {
    if constexpr (requires { k.ready(a); }) return k.ready(a);
    else return true;
}

// The scalar start of a VectorStart kernel whose start is nothing else.
template <class K>
void start_by_fill(const K& k, typename K::Lane& a, std::size_t i) {
    auto& s = state_of(k, a);
    s = {};
    const auto in = k.ins();
    std::array<double, K::kIns> x;
    for (std::size_t j = 0, at = i + 1 - k.lag(); j < k.lag(); ++j, ++at) {
        for (std::size_t q = 0; q < K::kIns; ++q) x[q] = in[q][at];
        k.fill(s, x.data(), j);
    }
    k.started(a, i);
}

// One scalar step of a VectorKernel.
template <class K, class S>
void slide_at(const K& k, S& s, std::size_t i) {
    std::array<double, K::kIns> x, old;
    std::array<double, K::kOuts> y;
    const auto in = k.ins();
    for (std::size_t q = 0; q < K::kIns; ++q) x[q] = in[q][i], old[q] = in[q][i - k.lag()];
    k.slide(s, x.data(), old.data(), y.data());
    const auto out = k.outs();
    for (std::size_t q = 0; q < K::kOuts; ++q) out[q][i] = y[q];
}

// Lane l of the vector state to or from a scalar lane's state.
template <class V, class S>
void put_lane(V& v, S& s, std::size_t l) {
    std::apply([&](auto&... dst) { std::apply([&](auto&... src) { ((dst[l] = src), ...); }, s.fields()); },
               v.fields());
}
template <class V, class S>
void get_lane(V& v, S& s, std::size_t l) {
    std::apply([&](auto&... src) { std::apply([&](auto&... dst) { ((dst = src[l]), ...); }, s.fields()); },
               v.fields());
}

#if VORN_VECTOR_ENGINE
// Steps 1, 2, ... of `Groups` groups of kLanes started lanes, eight steps at a
// time while all of them stay below `common` and meet no NaN or inf; returns the
// first step left to the scalar code. Each group loads eight consecutive
// values per lane and transposes them into one vector per step. With Ring,
// the values leaving the windows come back from a ring of those vectors,
// lag() steps deep, which starts with the windows the lanes start from;
// without, they are loaded and transposed as well (a deep ring would
// outgrow the cache, and filling it costs a window per stretch).
template <class K, std::size_t Groups, bool Ring>
[[gnu::target(VORN_VECTOR_ISA), gnu::flatten]] std::size_t slide_vectors(const K& k, typename K::Lane* lane,
                                                                        const std::size_t* start,
                                                                        std::size_t common) {
    constexpr std::size_t I = K::kIns, O = K::kOuts;
    for (std::size_t l = 0; l < Groups * kLanes; ++l)
        if (!ready_for_vectors(k, lane[l])) return 1;
    std::array<typename K::template State<Vec8>, Groups> s;
    for (std::size_t g = 0; g < Groups; ++g)
        for (std::size_t l = 0; l < kLanes; ++l) put_lane(s[g], state_of(k, lane[g * kLanes + l]), l);
    // Vectors only see finite numbers: with NaN about, which of two NaN
    // operands an instruction passes on (and so the sign of a NaN result)
    // would depend on how each path was compiled. An in_range_only kernel's
    // vectors see only values in_range.
    __mmask8 bad = 0;
    for (std::size_t g = 0; g < Groups; ++g)
        std::apply([&](auto&... v) { ((bad |= either_non_finite(v, v)), ...); }, s[g].fields());
    if (bad != 0) return 1;
    const auto in = k.ins();
    const auto out = k.outs();
    const std::size_t lag = k.lag();
    // Ring (g, q) holds input q's values of group g, the one of step t in
    // slot t % lag; first the windows' (steps 1 - lag .. 0).
    std::vector<double> rings(Ring ? Groups * I * lag * 8 : 0);
    const auto ring = [&](std::size_t g, std::size_t q) { return rings.data() + (g * I + q) * lag * 8; };
    InRange range;
    const auto check = [&](Vec8 v) __attribute__((target(VORN_VECTOR_ISA), always_inline)) {
        if constexpr (in_range_only<K>()) range.see(v);
        else bad |= either_non_finite(v, v);
    };
    for (std::size_t g = 0; g < (Ring ? Groups : 0); ++g)
        for (std::size_t q = 0; q < I; ++q) {
            const double* window[kLanes];
            for (std::size_t l = 0; l < kLanes; ++l) window[l] = in[q] + start[g * kLanes + l] + 1 - lag;
            std::size_t i = 0, slot = 1 % lag;  // window value i is step i + 1 - lag's
            for (; i + 8 <= lag; i += 8) {
                Vec8 w[8];
                for (std::size_t l = 0; l < kLanes; ++l) check(w[l] = load8(window[l] + i));
                transpose8(w);
                for (std::size_t t = 0; t < 8; ++t, slot = slot + 1 == lag ? 0 : slot + 1)
                    ring_put(ring(g, q), slot, w[t]);
            }
            for (; i < lag; ++i, slot = slot + 1 == lag ? 0 : slot + 1) {
                double w[8];
                for (std::size_t l = 0; l < kLanes; ++l) w[l] = window[l][i];
                check(load8(w));
                ring_put(ring(g, q), slot, load8(w));
            }
        }
    // Without a ring, an in_range_only kernel's windows are checked here all
    // the same: the first steps divide sums of them.
    if constexpr (!Ring && in_range_only<K>())
        for (std::size_t l = 0; l < Groups * kLanes; ++l)
            for (std::size_t q = 0; q < I; ++q)
                for (std::size_t i = start[l] + 1 - lag; i <= start[l]; ++i)
                    if (!in_range(in[q][i])) return 1;
    if (bad != 0 || (in_range_only<K>() && range.fails())) return 1;
    std::size_t slot = 1 % lag;  // step j's
    std::size_t j = 1;
    for (; j + 8 <= common; j += 8) {
        Vec8 x[Groups][I][8], old[Ring ? 1 : Groups][I][8];
        for (std::size_t g = 0; g < Groups; ++g)
            for (std::size_t q = 0; q < I; ++q)
                for (std::size_t l = 0; l < kLanes; ++l) {
                    const double* at = in[q] + start[g * kLanes + l] + j;
                    check(x[g][q][l] = load8(at));
                    if constexpr (!Ring) check(old[g][q][l] = load8(at - lag));
                }
        if (bad != 0 || (in_range_only<K>() && range.fails())) break;
        for (std::size_t g = 0; g < Groups; ++g)
            for (std::size_t q = 0; q < I; ++q) {
                transpose8(x[g][q]);
                if constexpr (!Ring) transpose8(old[g][q]);
            }
        // Time outside, groups inside: the groups' dependency chains interleave.
        Vec8 y[Groups][O][8];
        for (std::size_t t = 0; t < 8; ++t) {
            for (std::size_t g = 0; g < Groups; ++g) {
                Vec8 xt[I], ot[I], yt[O];
                for (std::size_t q = 0; q < I; ++q) {
                    xt[q] = x[g][q][t];
                    if constexpr (Ring) {
                        ot[q] = ring_at<Vec8>(ring(g, q), slot);
                        ring_put(ring(g, q), slot, xt[q]);
                    } else {
                        ot[q] = old[g][q][t];
                    }
                }
                k.slide(s[g], xt, ot, yt);
                for (std::size_t q = 0; q < O; ++q) y[g][q][t] = yt[q];
            }
            slot = slot + 1 == lag ? 0 : slot + 1;
        }
        for (std::size_t g = 0; g < Groups; ++g)
            for (std::size_t q = 0; q < O; ++q) {
                transpose8(y[g][q]);
                for (std::size_t l = 0; l < kLanes; ++l) store8(out[q] + start[g * kLanes + l] + j, y[g][q][l]);
            }
    }
    for (std::size_t g = 0; g < Groups; ++g)
        for (std::size_t l = 0; l < kLanes; ++l) get_lane(s[g], state_of(k, lane[g * kLanes + l]), l);
    return j;
}

// Windows up to this long come back from a ring.
inline constexpr std::size_t kRingMost = 256;

template <class K, std::size_t Groups>
std::size_t slide_vectors(const K& k, typename K::Lane* lane, const std::size_t* start, std::size_t common) {
    return k.lag() <= kRingMost ? slide_vectors<K, Groups, true>(k, lane, start, common)
                                : slide_vectors<K, Groups, false>(k, lane, start, common);
}
#endif

#if VORN_VECTOR_ENGINE
// Starts `Groups` groups of kLanes lanes on vectors, for a VectorStart
// kernel: the fill runs over the windows' values eight at a time, transposed
// as in slide_vectors, the groups' chains interleaved, and the last
// lag() % 8 lane by lane. False, with the lanes to be started again by the
// scalar code, where a window holds a value that is not finite.
template <class K, std::size_t Groups>
[[gnu::target(VORN_VECTOR_ISA), gnu::flatten]] bool start_vectors(const K& k, typename K::Lane* lane,
                                                                 const std::size_t* start) {
    constexpr std::size_t I = K::kIns;
    const std::size_t len = k.lag();
    const auto in = k.ins();
    std::array<typename K::template State<Vec8>, Groups> s{};
    std::size_t j = 0;
    for (; j + 8 <= len; j += 8) {
        Vec8 x[Groups][I][8];
        __mmask8 bad = 0;
        for (std::size_t g = 0; g < Groups; ++g)
            for (std::size_t q = 0; q < I; ++q)
                for (std::size_t l = 0; l < kLanes; ++l) {
                    x[g][q][l] = load8(in[q] + start[g * kLanes + l] + 1 - len + j);
                    bad |= either_non_finite(x[g][q][l], x[g][q][l]);
                }
        if (bad != 0) return false;
        for (std::size_t g = 0; g < Groups; ++g)
            for (std::size_t q = 0; q < I; ++q) transpose8(x[g][q]);
        for (std::size_t t = 0; t < 8; ++t)
            for (std::size_t g = 0; g < Groups; ++g) {
                Vec8 xt[I];
                for (std::size_t q = 0; q < I; ++q) xt[q] = x[g][q][t];
                k.fill(s[g], xt, j + t);
            }
    }
    for (std::size_t l = 0; l < Groups * kLanes; ++l) {
        auto& a = state_of(k, lane[l]);
        get_lane(s[l / kLanes], a, l % kLanes);
        for (std::size_t t = j; t < len; ++t) {
            double x[I];
            for (std::size_t q = 0; q < I; ++q) {
                x[q] = in[q][start[l] + 1 - len + t];
                if (!std::isfinite(x[q])) return false;
            }
            k.fill(a, x, t);
        }
    }
    for (std::size_t l = 0; l < Groups * kLanes; ++l) k.started(lane[l], start[l]);
    return true;
}
#endif

// Whether run_stretches puts K's stretches on vectors.
template <class K>
bool vectors_for() {
#if VORN_VECTOR_ENGINE
    if constexpr (VectorKernel<K>) return simd_enabled();
#endif
    return false;
}

// Shows `watch` the inputs of step i, or of the window a start at i reads.
template <class K, class W>
void watch_step(const K& k, W& watch, std::size_t i) {
    if constexpr (!std::is_same_v<W, NoWatch>)
        for (const double* in : k.ins()) watch.see(in[i]);
}
template <class K, class W>
void watch_window(const K& k, W& watch, std::size_t i) {
    if constexpr (!std::is_same_v<W, NoWatch>)
        for (const double* in : k.ins())
            for (std::size_t j = i + 1 - k.lag(); j <= i; ++j) watch.see(in[j]);
}

// K supplies `Lane`, start(Lane&, i): rebuild from the window ending at i and
// emit i; step(Lane&, i): slide the window onto i and emit i. The stretches
// begin at `first` (first_len outputs long), then every `len` outputs.
//
// A FiniteWatch sees every input element on the way (for a VectorKernel whose
// start reads the lag() values ending at i): the vectors take only finite
// inputs and hand a stretch with any other back to the scalar steps, which
// show theirs to the watch, as the starts show their windows. A caller can
// so check finiteness in the kernel's own pass.
template <class K, class W = NoWatch>
void run_stretches(K& k, std::size_t first, std::size_t first_len, std::size_t later_len, std::size_t n,
                   W&& watch = W{}) {
    using Lane = typename K::Lane;
    constexpr std::size_t kBatch = kLanes * kGroups;
    const auto start_at = [&](Lane& lane, std::size_t i) {
        k.start(lane, i);
        watch_window(k, watch, i);
    };
    const auto step_at = [&](Lane& lane, std::size_t i) {
        k.step(lane, i);
        watch_step(k, watch, i);
    };
    std::size_t next = first, len = first_len;
    while (next < n) {
        std::array<std::size_t, kBatch> start{}, size{}, done{};
        std::size_t count = 0;
        for (; count < kBatch && next < n; ++count) {
            start[count] = next;
            size[count] = std::min(len, n - next);
            next += len;
            len = later_len;
        }
        std::array<Lane, kBatch> lane{};
        // With vectors, a last group at least half filled is filled up with
        // copies of the batch's first stretch, which compute and write the same
        // values again; a stretch cut to under half its length by the end of
        // the series would cut its group short, so it runs on its own instead.
        const bool vectors = vectors_for<K>();
        std::size_t full = count - count % kLanes, alone_start = 0, alone_size = 0;
        if (vectors && count != 0) {
            if (count > 1 && 2 * size[count - 1] < size[0]) {
                --count;
                alone_start = start[count], alone_size = size[count];
            }
            full = count - count % kLanes;
            if (count % kLanes >= kLanes / 2) {
                full += kLanes;
                for (std::size_t l = count; l < full; ++l) start[l] = start[0], size[l] = size[0];
            }
        }
        // Whole groups of kLanes advance together through their common length.
        if (full != 0) {
            const std::size_t common = *std::min_element(size.begin(), size.begin() + full);
            // The starts too, where the kernel can: the lanes from
            // first_scalar on start in scalar code.
            std::size_t first_scalar = 0;
#if VORN_VECTOR_ENGINE
            if constexpr (VectorKernel<K> && VectorStart<K>)
                if (vectors) {
                    if (full == kBatch && start_vectors<K, kGroups>(k, lane.data(), start.data())) first_scalar = full;
                    if (full == kLanes && start_vectors<K, 1>(k, lane.data(), start.data())) first_scalar = full;
                }
#endif
            for (std::size_t l = first_scalar; l < full; ++l) start_at(lane[l], start[l]);
            // The groups on vectors, as far as they go: from[g] is group g's
            // first step left to the scalar chains.
            std::array<std::size_t, kGroups> from;
            from.fill(1);
#if VORN_VECTOR_ENGINE
            if constexpr (VectorKernel<K>)
                if (vectors) {
                    // Kernels with several outputs take one group at a time:
                    // with two interleaved, Bollinger's 48 store streams fell
                    // for whole runs of calls into a mode several times slower
                    // than the scalar code. So do kernels with several
                    // inputs, whose two groups' transposed loads do not fit
                    // the registers (the ultimate oscillator ran 9% faster
                    // alone, correlation 5%).
                    if (full == kBatch && K::kOuts == 1 && K::kIns == 1)
                        from.fill(slide_vectors<K, kGroups>(k, lane.data(), start.data(), common));
                    else
                        for (std::size_t g = 0; g * kLanes < full; ++g)
                            from[g] = slide_vectors<K, 1>(k, lane.data() + g * kLanes, start.data() + g * kLanes,
                                                          common);
                }
#endif
            // The rest as scalar chains, kLanes side by side.
            for (std::size_t g = 0; g * kLanes < full; ++g)
                for (std::size_t i = from[g]; i < common; ++i)
                    for (std::size_t l = g * kLanes; l < (g + 1) * kLanes; ++l) step_at(lane[l], start[l] + i);
            std::fill(done.begin(), done.begin() + full, common);
        }
        // The lanes left over, lanes longer than their group's common part
        // and the stretch that runs alone, side by side (each its own chain).
        struct Open {
            Lane* lane;
            std::size_t start, resume, size;  // steps resume .. size left
        };
        std::array<Open, kBatch + 1> open;
        std::size_t open_count = 0;
        for (std::size_t l = 0; l < count; ++l) {
            std::size_t j = done[l];
            if (j == 0) start_at(lane[l], start[l]), j = 1;
            if (j < size[l]) open[open_count++] = {&lane[l], start[l], j, size[l]};
        }
        Lane alone{};
        if (alone_size != 0) {
            start_at(alone, alone_start);
            if (alone_size > 1) open[open_count++] = {&alone, alone_start, 1, alone_size};
        }
        if (open_count == 1) {
            // A local copy, which the compiler keeps in registers: through the
            // pointer, every step would store and reload the state.
            const Open& o = open[0];
            Lane a = *o.lane;
            for (std::size_t j = o.resume; j < o.size; ++j) step_at(a, o.start + j);
        } else if (open_count > 1) {
            std::size_t lo = open[0].resume, hi = open[0].size;
            for (std::size_t q = 1; q < open_count; ++q)
                lo = std::min(lo, open[q].resume), hi = std::max(hi, open[q].size);
            for (std::size_t j = lo; j < hi; ++j)
                for (std::size_t q = 0; q < open_count; ++q)
                    if (open[q].resume <= j && j < open[q].size) step_at(*open[q].lane, open[q].start + j);
        }
    }
}

// run_stretches with the caller's watch, if it gave one.
template <class K>
void run_watched(K& k, std::size_t first, std::size_t first_len, std::size_t later_len, std::size_t n,
                 FiniteWatch* watch) {
    if (watch != nullptr) run_stretches(k, first, first_len, later_len, n, *watch);
    else run_stretches(k, first, first_len, later_len, n);
}

}  // namespace vorn
