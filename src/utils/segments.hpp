// Recurrences that forget where they started, run in segments side by side.
//
// Each step of Wilder's smoothing and its kin pulls the state toward the
// newest input, so two runs over the same bars from different states come
// together; from the first bar where they hold the same bits they are the
// same run, because every step is the same operations on the same values.
// A segment of the series can therefore start from a guess some bars before
// its first bar: it is exact from its first bar on when, at the bar before,
// it holds the bits the segment before it ends with. The segments run side by
// side as chains of their own, which the processor overlaps, where the plain
// loop waits on one chain's latency every bar (a division, for Wilder). A
// segment whose guess has not caught up is run again from the exact state, so
// every bar's state is exactly the plain loop's whatever the data.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vorn {

inline bool same_state(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Bars a guess gets to catch up when the state loses a factor e of any
// difference every `bars_per_e` bars: a guess off by its own size is within
// a rounding of the exact state after about 37 of those (ln 2^53), and in
// practice holds its bits a few more after; 64 leave a wide margin.
inline std::size_t catch_up_bars(double bars_per_e) {
    const double bars = 64.0 * bars_per_e + 64.0;
    return bars < 1e15 ? static_cast<std::size_t>(bars) : std::size_t{1} << 50;
}

inline constexpr std::size_t kSegments = 8;

// The segments of run_in_segments, K of them; ends is filled from K - 1 on
// with the last segment's end state.
template <std::size_t K, class State, class Step, class Emit, class Guess>
void run_segments(std::size_t first, std::size_t stop, State s, std::size_t catch_up, Step& step, Emit& emit,
                  Guess& guess, std::array<State, kSegments>& ends) {
    const auto plain = [&](std::size_t from, std::size_t to, State x) {
        for (std::size_t i = from; i < to; ++i) {
            x = step(x, i);
            emit(x, i);
        }
        return x;
    };
    const std::size_t n = stop - first;
    // Every segment takes `len` steps, its catch-up included; segment k's own
    // bars are [start[k] + catch_up, start[k] + len), segment 0's from first.
    const std::size_t len = (n + (K - 1) * catch_up) / K;
    std::array<std::size_t, K> start;
    std::array<State, K> lane, guessed;
    start[0] = first;
    lane[0] = s;
    for (std::size_t k = 1; k < K; ++k) {
        start[k] = first + k * (len - catch_up);
        lane[k] = guess(start[k]);
    }
    for (std::size_t t = 0; t < catch_up; ++t) {
        lane[0] = step(lane[0], first + t);
        emit(lane[0], first + t);
#pragma GCC unroll 8
        for (std::size_t k = 1; k < K; ++k) lane[k] = step(lane[k], start[k] + t);
    }
    guessed = lane;
    for (std::size_t t = catch_up; t < len; ++t) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < K; ++k) {
            lane[k] = step(lane[k], start[k] + t);
            emit(lane[k], start[k] + t);
        }
    }
    lane[K - 1] = plain(start[K - 1] + len, stop, lane[K - 1]);

    // Lane k - 1 ends at the bar before segment k's own: its state there is
    // exact once lane k - 1 is, by induction from segment 0.
    for (std::size_t k = 1; k < K; ++k) {
        if (same_state(lane[k - 1], guessed[k])) continue;
        const std::size_t end = k + 1 < K ? start[k] + len : stop;
        lane[k] = plain(start[k] + catch_up, end, lane[k - 1]);
    }
    for (std::size_t k = 0; k < kSegments; ++k) ends[k] = lane[std::min(k, K - 1)];
}

// Runs s = step(s, i), then emit(s, i), for every bar i in [first, stop),
// from `s`, the state at bar first - 1. guess(i) is some state at bar i - 1
// (it only decides how soon a segment catches up); every segment after the
// first starts from one `catch_up` bars before its own first bar. Eight
// segments where each has room for its catch-up and half as much again,
// else four or two, else the series runs as one chain (a longer period
// means a longer catch-up, so fewer segments pay). `step` must be a pure function of its state and the bar.
//
// Returns the end states of up to kSegments segments (the last repeated to
// fill the array); the last is the state at bar stop - 1.
// same_state(a, b) compares the part of a state that the recurrence carries;
// a state may also gather something about the bars it steps (whether all were
// finite, say), and between them the end states have stepped every bar.
template <class State, class Step, class Emit, class Guess>
std::array<State, kSegments> run_in_segments(std::size_t first, std::size_t stop, State s, std::size_t catch_up,
                                             Step step, Emit emit, Guess guess) {
    std::array<State, kSegments> ends;
    const std::size_t n = stop > first ? stop - first : 0;
    // k segments of n / k bars each, catch-ups included, or more: at least
    // one and a half catch-ups.
    const auto fits = [&](std::size_t k) { return catch_up != 0 && 2 * (n / k) >= 3 * catch_up; };
    if (fits(8)) {
        run_segments<8>(first, stop, s, catch_up, step, emit, guess, ends);
    } else if (fits(4)) {
        run_segments<4>(first, stop, s, catch_up, step, emit, guess, ends);
    } else if (fits(2)) {
        run_segments<2>(first, stop, s, catch_up, step, emit, guess, ends);
    } else {
        for (std::size_t i = first; i < stop; ++i) {
            s = step(s, i);
            emit(s, i);
        }
        ends.fill(s);
    }
    return ends;
}

}  // namespace vorn
