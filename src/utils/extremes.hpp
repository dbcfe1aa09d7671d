// Sliding-window extremes by blocks of the window's length (van Herk /
// Gil-Werman). A window that does not start on a block boundary is the tail of
// one block and the head of the next, so its extreme is the better of a suffix
// extreme and a prefix extreme: three comparisons per bar whatever the data.
//
// Every comparison takes the older candidate first and keeps it only when it
// is strictly better, so of equal values (+0.0 and -0.0) the newest wins, in
// any grouping. Several blocks are walked side by side: each running extreme
// is a serial chain, and independent chains hide one another's latency.
//
// The input of a sweep is NaN-free (rolling_max and rolling_min split theirs
// into NaN-free runs first), or is checked alongside (Lane's Watch) and the
// results dropped if it was not.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "utils/numeric.hpp"

namespace vorn::extremes {

template <bool Max>
inline double pick(double older, double newer) {
    if constexpr (Max) return older > newer ? older : newer;
    else return older < newer ? older : newer;
}

// Blocks walked side by side while their buffers stay moderate.
inline std::size_t blocks_per_chunk(std::size_t p) { return p <= (std::size_t{1} << 16) ? 4 : 1; }

// The running extremes of one series. The suffix buffer has p + 1 rows of
// blocks_per_chunk(p) + 1 columns: column 0 for the block before the current
// group, then one per block of the group; row p is the identity (an empty tail).
//
// With Watch, every bar is also checked for finiteness in the same pass (the
// chains bound it, not the loads), for callers that check their input after
// computing rather than in a scan before: finite() tells.
template <bool Max, bool Watch = false>
class Lane {
public:
    static constexpr double kIdentity = Max ? -kInf : kInf;

    // dest: where the extremes go (length n), or null for a chunk-sized scratch buffer.
    Lane(const double* v, std::size_t p, double* dest)
        : v_(v), p_(p), w_(blocks_per_chunk(p) + 1), dest_(dest), suf_(w_ * (p + 1), kIdentity) {
        if (!dest_) scratch_.resize(blocks_per_chunk(p) * p);
    }

    // G whole blocks starting at s, at most four at a time: with more chains
    // the stream pointers no longer fit in registers.
    template <std::size_t G>
    void blocks(std::size_t s) {
        constexpr std::size_t H = G < 4 ? G : 4;
        double* out = start(s);
        for (std::size_t g = 0; g < G; g += H) group<H>(s + g * p_, out + g * p_);
    }

    template <std::size_t H>
    void group(std::size_t s, double* out) {
        // Suffixes interleaved: row j holds the carried block's suffix at j
        // (column 0) and then those of the H blocks.
        const std::size_t W = w_;
        const std::size_t p = p_;
        const double* x = v_ + s;
        double* suf = suf_.data();
        double run[H], seen[H];
#pragma GCC unroll 4
        for (std::size_t g = 0; g < H; ++g) {
            suf[p * W + g + 1] = kIdentity;
            run[g] = kIdentity;
            seen[g] = 0.0;
        }
        for (std::size_t j = p; j-- > 0;) {
#pragma GCC unroll 4
            for (std::size_t g = 0; g < H; ++g) {
                const double xv = x[g * p + j];
                // x - x is 0 for a finite bar and NaN otherwise; NaN stays.
                if constexpr (Watch) seen[g] += xv - xv;
                run[g] = pick<Max>(xv, run[g]);
                suf[j * W + g + 1] = run[g];
            }
        }
        if constexpr (Watch) {
#pragma GCC unroll 4
            for (std::size_t g = 0; g < H; ++g) seen_ += seen[g];
        }
#pragma GCC unroll 4
        for (std::size_t g = 0; g < H; ++g) run[g] = kIdentity;
        for (std::size_t j = 0; j < p; ++j) {
#pragma GCC unroll 4
            for (std::size_t g = 0; g < H; ++g) {
                run[g] = pick<Max>(run[g], x[g * p + j]);
                out[g * p + j] = pick<Max>(suf[(j + 1) * W + g], run[g]);
            }
        }
        for (std::size_t j = 0; j <= p; ++j) suf[j * W] = suf[j * W + H];
    }

    // The last len < p bars: prefixes only, against the last whole block.
    void partial(std::size_t s, std::size_t len) {
        const double* x = v_ + s;
        double* out = start(s);
        double run = kIdentity;
        for (std::size_t j = 0; j < len; ++j) {
            if constexpr (Watch) seen_ += x[j] - x[j];
            run = pick<Max>(run, x[j]);
            out[j] = pick<Max>(suf_[(j + 1) * w_], run);
        }
    }

    // The extreme of the window ending at i, i inside the current chunk.
    const double* at(std::size_t i) const { return dest_ ? dest_ + i : scratch_.data() + (i - s_); }
    double* dest() const { return dest_; }
    bool finite() const { return seen_ == 0.0; }

private:
    double* start(std::size_t s) {
        s_ = s;
        return dest_ ? dest_ + s : scratch_.data();
    }

    const double* v_;
    std::size_t p_, w_;
    double* dest_;
    std::size_t s_ = 0;
    double seen_ = 0.0;
    std::vector<double> suf_, scratch_;
};

// c ? a : b without a branch: the chains below feed on comparisons that a
// branch would mispredict half the time.
inline std::size_t select(bool c, std::size_t a, std::size_t b) {
    const std::size_t m = -static_cast<std::size_t>(c);
    return (a & m) | (b & ~m);
}
inline double select(bool c, double a, double b) {
    return std::bit_cast<double>(select(c, std::bit_cast<std::size_t>(a), std::bit_cast<std::size_t>(b)));
}

// Where the extreme of each window lies: dest gets the chosen bar's place in
// its window (0 = oldest) as a double. Of equal extremes the oldest is chosen
// when OldestTie, else the newest. Only comparisons decide, so which of two
// equal values (+0.0, -0.0) a running extreme holds does not matter.
template <bool Max, bool OldestTie>
class IndexLane {
public:
    static constexpr double kIdentity = Max ? -kInf : kInf;

    IndexLane(const double* v, std::size_t p, double* dest)
        : v_(v), p_(p), dest_(dest), sv_((blocks_per_chunk(p) + 1) * (p + 1), kIdentity),
          si_(sv_.size(), 0) {
        if (!dest_) scratch_.resize(blocks_per_chunk(p) * p);
    }

    template <std::size_t G>
    void blocks(std::size_t s) {
        // Four chains at a time: with more, the running indices spill.
        constexpr std::size_t H = G < 4 ? G : 4;
        double* out = start(s);
        for (std::size_t g = 0; g < G; g += H) group<H>(s + g * p_, g, out + g * p_);
        const std::size_t q = p_ + 1;
        std::memcpy(sv_.data(), sv_.data() + G * q, q * sizeof(double));
        std::memcpy(si_.data(), si_.data() + G * q, q * sizeof(std::size_t));
    }

    void partial(std::size_t s, std::size_t len) {
        const double* x = v_ + s;
        double* out = start(s);
        double rv = kIdentity;
        std::size_t ri = 0;
        for (std::size_t j = 0; j < len; ++j) {
            const std::size_t i = s + j;
            ri = select(take_newer(rv, x[j]), i, ri);
            rv = pick<Max>(rv, x[j]);
            out[j] = place(sv_[j + 1], si_[j + 1], rv, ri, i);
        }
    }

    const double* at(std::size_t i) const { return dest_ ? dest_ + i : scratch_.data() + (i - s_); }
    double* dest() const { return dest_; }

private:
    static bool better(double a, double b) { return Max ? a > b : a < b; }
    // Whether a newer bar x takes over from the running extreme r.
    static bool take_newer(double r, double x) { return OldestTie ? better(x, r) : !better(r, x); }
    // Whether an older bar x takes over from the running extreme r.
    static bool take_older(double x, double r) { return OldestTie ? !better(r, x) : better(x, r); }

    // H blocks from s; slot `slot` holds the suffixes of the block before s.
    template <std::size_t H>
    void group(std::size_t s, std::size_t slot, double* out) {
        const std::size_t p = p_, q = p + 1;
        const double* x = v_ + s;
        double* sv = sv_.data() + slot * q;
        std::size_t* si = si_.data() + slot * q;
        double rv[H];
        std::size_t ri[H];
#pragma GCC unroll 4
        for (std::size_t g = 0; g < H; ++g) {
            sv[(g + 1) * q + p] = kIdentity;
            rv[g] = kIdentity;
            ri[g] = 0;
        }
        for (std::size_t j = p; j-- > 0;) {
#pragma GCC unroll 4
            for (std::size_t g = 0; g < H; ++g) {
                const double xv = x[g * p + j];
                ri[g] = select(take_older(xv, rv[g]), s + g * p + j, ri[g]);
                rv[g] = pick<Max>(xv, rv[g]);
                sv[(g + 1) * q + j] = rv[g];
                si[(g + 1) * q + j] = ri[g];
            }
        }
#pragma GCC unroll 4
        for (std::size_t g = 0; g < H; ++g) rv[g] = kIdentity;
        for (std::size_t j = 0; j < p; ++j) {
#pragma GCC unroll 4
            for (std::size_t g = 0; g < H; ++g) {
                const std::size_t i = s + g * p + j;
                const double xv = x[g * p + j];
                ri[g] = select(take_newer(rv[g], xv), i, ri[g]);
                rv[g] = pick<Max>(rv[g], xv);
                out[g * p + j] = place(sv[g * q + j + 1], si[g * q + j + 1], rv[g], ri[g], i);
            }
        }
    }

    // The older part (tail) against the newer (head) of the window ending at i.
    double place(double tv, std::size_t ti, double hv, std::size_t hi, std::size_t i) const {
        const bool head = OldestTie ? better(hv, tv) : !better(tv, hv);
        // Warm-up windows (i < p - 1) are never read.
        return static_cast<double>(static_cast<std::int64_t>(select(head, hi, ti) + p_ - 1 - i));
    }
    double* start(std::size_t s) {
        s_ = s;
        return dest_ ? dest_ + s : scratch_.data();
    }

    const double* v_;
    std::size_t p_;
    double* dest_;
    std::size_t s_ = 0;
    std::vector<double> sv_, scratch_;
    std::vector<std::size_t> si_;
};

template <std::size_t G, class Emit, class... L>
void sweep_chunks(std::size_t n, std::size_t p, Emit& emit, L&... lanes) {
    std::size_t s = 0;
    while (s < n) {
        std::size_t len;
        if (n - s >= G * p) {
            (lanes.template blocks<G>(s), ...);
            len = G * p;
        } else if (n - s >= p) {
            (lanes.template blocks<1>(s), ...);
            len = p;
        } else {
            len = n - s;
            (lanes.partial(s, len), ...);
        }
        const std::size_t first = std::max(s, p - 1);
        if (first < s + len) emit(first, s + len - first, lanes.at(first)...);
        s += len;
    }
}

// Windows of p (1 <= p <= n) over n NaN-free bars. After each chunk,
// emit(first, count, e...) gets the extremes of the windows ending at
// first .. first + count - 1, one pointer per lane; warm-up windows are never
// emitted. A lane with a destination has its warm-up set to NaN.
template <class Emit, class... L>
void sweep(std::size_t n, std::size_t p, Emit emit, L&... lanes) {
    if (blocks_per_chunk(p) == 4) sweep_chunks<4>(n, p, emit, lanes...);
    else sweep_chunks<1>(n, p, emit, lanes...);
    const std::size_t warm = std::min(n, p - 1);
    ((lanes.dest() ? std::fill(lanes.dest(), lanes.dest() + warm, kNaN) : void()), ...);
}

inline constexpr auto kNoEmit = [](std::size_t, std::size_t, auto...) {};

// Window maxima (Max) or minima of n NaN-free bars into out, NaN in the
// warm-up; 1 <= p <= n.
template <bool Max>
void window_extreme(const double* v, std::size_t n, std::size_t p, double* out) {
    Lane<Max> lane(v, p, out);
    sweep(n, p, kNoEmit, lane);
}

// The same for bars not yet checked: whether all were finite (if not, out is
// meaningless and the caller reports the usual error).
template <bool Max>
bool window_extreme_checked(const double* v, std::size_t n, std::size_t p, double* out) {
    Lane<Max, true> lane(v, p, out);
    sweep(n, p, kNoEmit, lane);
    return lane.finite();
}

}  // namespace vorn::extremes
