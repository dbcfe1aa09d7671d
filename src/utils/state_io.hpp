// Saving and restoring the complete state of a stateful engine as bytes, so
// a live system can copy, pickle and resume it bit for bit. An engine lists
// its fields once, in `template <class A> void io(A& a)`, and the same list
// serves both directions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorn {

// A first-in first-out window that grows on demand: a huge period costs
// nothing until values arrive.
template <class T>
class Ring {
public:
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    void clear() { head_ = n_ = 0; }

    void push_back(const T& v) {
        if (n_ == buf_.size()) grow();
        buf_[wrap(head_ + n_)] = v;
        ++n_;
    }
    T pop_front() {
        T v = buf_[head_];
        head_ = wrap(head_ + 1);
        --n_;
        return v;
    }
    void pop_back() { --n_; }
    // Appends v, dropping the oldest value first when `cap` are held.
    void push_capped(const T& v, std::uint64_t cap) {
        if (n_ >= cap) pop_front();
        push_back(v);
    }
    const T& front() const { return buf_[head_]; }
    const T& back() const { return buf_[wrap(head_ + n_ - 1)]; }
    // k-th value from the oldest.
    const T& operator[](std::size_t k) const { return buf_[wrap(head_ + k)]; }

    // f(v) for every value, oldest first.
    template <class F>
    void for_each(F f) const {
        const std::size_t first = std::min(n_, buf_.size() - head_);
        for (std::size_t k = 0; k < first; ++k) f(buf_[head_ + k]);
        for (std::size_t k = 0; k < n_ - first; ++k) f(buf_[k]);
    }

private:
    std::size_t wrap(std::size_t i) const { return i >= buf_.size() ? i - buf_.size() : i; }
    void grow() {
        std::vector<T> bigger;
        bigger.reserve(buf_.empty() ? 8 : buf_.size() * 2);
        for_each([&](const T& v) { bigger.push_back(v); });
        bigger.resize(bigger.capacity());
        buf_.swap(bigger);
        head_ = 0;
    }

    std::vector<T> buf_;
    std::size_t head_ = 0, n_ = 0;
};

class StateWriter {
public:
    template <class... X>
    void operator()(X&... x) {
        (put(x), ...);
    }
    const std::string& bytes() const { return out_; }

private:
    template <class X>
        requires std::is_arithmetic_v<X>
    void put(X v) {
        out_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    template <class X>
    void put(Ring<X>& r) {
        std::uint64_t n = r.size();
        put(n);
        r.for_each([this](const X& v) { put(const_cast<X&>(v)); });
    }
    template <class X>
        requires requires(X& x, StateWriter& w) { x.io(w); }
    void put(X& x) {
        x.io(*this);
    }

    std::string out_;
};

// Reads what StateWriter wrote. Every read is bounds-checked; a short, long
// or malformed input leaves ok() false instead of reading past the end.
class StateReader {
public:
    explicit StateReader(std::string_view in) : in_(in) {}

    template <class... X>
    void operator()(X&... x) {
        (get(x), ...);
    }
    bool ok() const { return ok_ && pos_ == in_.size(); }

private:
    template <class X>
        requires std::is_arithmetic_v<X>
    void get(X& v) {
        if (!ok_ || in_.size() - pos_ < sizeof v) {
            ok_ = false;
            v = X{};
            return;
        }
        if constexpr (std::is_same_v<X, bool>) {
            const unsigned char b = static_cast<unsigned char>(in_[pos_]);
            ok_ = b <= 1;
            v = b == 1;
        } else {
            std::memcpy(&v, in_.data() + pos_, sizeof v);
        }
        pos_ += sizeof v;
    }
    template <class X>
    void get(Ring<X>& r) {
        std::uint64_t n = 0;
        get(n);
        r.clear();
        // Every element takes at least one byte: a length beyond what is left is malformed.
        if (n > in_.size() - pos_) ok_ = false;
        for (std::uint64_t k = 0; ok_ && k < n; ++k) {
            X v{};
            get(v);
            r.push_back(v);
        }
    }
    template <class X>
        requires requires(X& x, StateReader& r) { x.io(r); }
    void get(X& x) {
        x.io(*this);
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace vorn
