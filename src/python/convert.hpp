// Conversion rules between Python objects and core values, in one place.
// Loaders leave the raw conversion error set and return false; the caller
// (the argument matcher) renames it after the parameter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "errors.hpp"

namespace vorn::py {

// A parameter's default, kept in every form a loader may read it as.
struct Default {
    enum Tag : std::uint8_t { None, U64, I64, F64, Bool, Str } tag = None;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
    bool b = false;
    const char* s = "";

    Default() = default;
    Default(int v) : tag(I64), u(static_cast<std::uint64_t>(v)), i(v), d(v) {}
    Default(unsigned v) : tag(U64), u(v), i(v), d(v) {}
    Default(long v) : tag(I64), u(static_cast<std::uint64_t>(v)), i(v), d(static_cast<double>(v)) {}
    Default(unsigned long v) : tag(U64), u(v), i(static_cast<std::int64_t>(v)), d(static_cast<double>(v)) {}
    Default(double v) : tag(F64), d(v) {}
    Default(bool v) : tag(Bool), b(v) {}
    Default(const char* v) : tag(Str), s(v) {}
};

bool load_series(PyObject* obj, Series& out);
bool load_u64(PyObject* obj, std::uint64_t& out);
bool load_i64(PyObject* obj, std::int64_t& out);
bool load_f64(PyObject* obj, double& out);
bool load_flag(PyObject* obj, bool& out);
bool load_text(PyObject* obj, std::string& out);
bool load_i64_sequence(PyObject* obj, std::vector<std::int64_t>& out);

template <class T> struct Loader;

template <> struct Loader<Series> {
    Series value;
    bool load(PyObject* o) { return load_series(o, value); }
    void set_default(const Default&) { value.clear(); }
    const Series& get() const { return value; }
};
// Borrows obj's buffer when it is a one-dimensional, contiguous float64 buffer
// in native byte order (a numpy float64 array); false (no error set) otherwise.
bool borrow_float64(PyObject* obj, Py_buffer& view);

// A series read in place when it already is contiguous float64 memory, for
// the call's duration (validated, never kept); anything else is converted.
template <> struct Loader<SeriesView> {
    Series owned;
    Py_buffer view{};
    bool borrowed = false;

    Loader() = default;
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    ~Loader() {
        if (borrowed) PyBuffer_Release(&view);
    }
    bool load(PyObject* o) {
        if (!PyList_CheckExact(o) && !PyTuple_CheckExact(o) && borrow_float64(o, view)) return borrowed = true;
        return load_series(o, owned);
    }
    void set_default(const Default&) { owned.clear(); }
    SeriesView get() const {
        if (borrowed) return {static_cast<const double*>(view.buf), static_cast<std::size_t>(view.shape[0])};
        return owned;
    }
};
template <> struct Loader<std::uint64_t> {
    std::uint64_t value = 0;
    bool load(PyObject* o) { return load_u64(o, value); }
    void set_default(const Default& d) { value = d.u; }
    std::uint64_t get() const { return value; }
};
template <> struct Loader<std::int64_t> {
    std::int64_t value = 0;
    bool load(PyObject* o) { return load_i64(o, value); }
    void set_default(const Default& d) { value = d.i; }
    std::int64_t get() const { return value; }
};
template <> struct Loader<double> {
    double value = 0;
    bool load(PyObject* o) { return load_f64(o, value); }
    void set_default(const Default& d) { value = d.d; }
    double get() const { return value; }
};
template <> struct Loader<bool> {
    bool value = false;
    bool load(PyObject* o) { return load_flag(o, value); }
    void set_default(const Default& d) { value = d.b; }
    bool get() const { return value; }
};
template <> struct Loader<std::string> {
    std::string value;
    bool load(PyObject* o) { return load_text(o, value); }
    void set_default(const Default& d) { value = d.s; }
    const std::string& get() const { return value; }
};

template <> struct Loader<std::vector<std::int64_t>> {
    std::vector<std::int64_t> value;
    bool load(PyObject* o) { return load_i64_sequence(o, value); }
    void set_default(const Default&) { value.clear(); }
    const std::vector<std::int64_t>& get() const { return value; }
};

// A parameter whose default depends on other arguments: empty when omitted
// (or None, where nullable), for the routine to resolve.
template <class T> struct Loader<std::optional<T>> {
    Loader<T> inner;
    std::optional<T> value;
    bool load(PyObject* o) {
        if (!inner.load(o)) return false;
        value = inner.get();
        return true;
    }
    void set_default(const Default&) { value.reset(); }
    const std::optional<T>& get() const { return value; }
};

// Composite parameters. A fixed group (std::array, std::pair) is a tuple of
// exactly that many items; a std::vector is any sequence but str, read item
// by item. Anything else is a conversion error.
bool check_tuple_size(PyObject* obj, std::size_t n);
// A new reference to `obj` as a list or tuple, or null with TypeError set.
PyObject* sequence_of(PyObject* obj);

template <class T, std::size_t N> struct Loader<std::array<T, N>> {
    std::array<T, N> value{};
    bool load(PyObject* o) {
        if (!check_tuple_size(o, N)) return false;
        for (std::size_t i = 0; i < N; ++i) {
            Loader<T> item;
            if (!item.load(PyTuple_GET_ITEM(o, static_cast<Py_ssize_t>(i)))) return false;
            value[i] = item.get();
        }
        return true;
    }
    void set_default(const Default&) { value = {}; }
    const std::array<T, N>& get() const { return value; }
};
template <class A, class B> struct Loader<std::pair<A, B>> {
    std::pair<A, B> value{};
    bool load(PyObject* o) {
        if (!check_tuple_size(o, 2)) return false;
        Loader<A> a;
        Loader<B> b;
        if (!a.load(PyTuple_GET_ITEM(o, 0)) || !b.load(PyTuple_GET_ITEM(o, 1))) return false;
        value = {a.get(), b.get()};
        return true;
    }
    void set_default(const Default&) { value = {}; }
    const std::pair<A, B>& get() const { return value; }
};
template <class T> struct Loader<std::vector<T>> {
    std::vector<T> value;
    bool load(PyObject* o) {
        value.clear();
        PyObject* seq = sequence_of(o);
        if (!seq) return false;
        bool ok = true;
        // An item's conversion may run Python code that resizes the list:
        // re-read the size every step and hold the item while converting it.
        for (Py_ssize_t i = 0; ok && i < PySequence_Fast_GET_SIZE(seq); ++i) {
            PyObject* item = Py_NewRef(PySequence_Fast_GET_ITEM(seq, i));
            Loader<T> l;
            ok = l.load(item);
            if (ok) value.push_back(l.get());
            Py_DECREF(item);
        }
        Py_DECREF(seq);
        return ok;
    }
    void set_default(const Default&) { value.clear(); }
    const std::vector<T>& get() const { return value; }
};

PyObject* to_py(const Series& v);
PyObject* to_py(double v);
PyObject* to_py(bool v);
PyObject* to_py(std::int64_t v);
PyObject* to_py(std::uint64_t v);
PyObject* to_py(int v);
PyObject* to_py(const std::string& v);
PyObject* to_py(const std::vector<std::int64_t>& v);
PyObject* to_py(std::monostate);

template <class T> PyObject* to_py(const std::optional<T>& v);
template <class T> PyObject* to_py(const std::vector<T>& v);
template <class... T> PyObject* to_py(const std::tuple<T...>& t);
template <class A, class B> PyObject* to_py(const std::pair<A, B>& p);
template <class T, std::size_t N> PyObject* to_py(const std::array<T, N>& a);
template <class V> PyObject* to_py(const std::map<std::string, V>& m);
template <class V> PyObject* to_py(const std::unordered_map<std::string, V>& m);
template <class V> PyObject* to_py(const std::vector<std::pair<std::string, V>>& m);

// A value shown to Python as an instance of one of the module's classes: the
// binding that defines the class specialises ClassInstance<T> with
// `static PyObject* make(const T&)`.
template <class T> struct ClassInstance {};
template <class T>
    requires requires(const T& t) { ClassInstance<T>::make(t); }
PyObject* to_py(const T& t) {
    return ClassInstance<T>::make(t);
}

// A record whose fields() returns a tuple becomes a Python tuple in that order.
template <class T>
    requires requires(const T& t) { t.fields(); }
PyObject* to_py(const T& t) {
    return to_py(t.fields());
}

template <class T> PyObject* to_py(const std::optional<T>& v) {
    if (!v) Py_RETURN_NONE;
    return to_py(*v);
}

// Any other vector becomes a list of its converted elements.
template <class T> PyObject* to_py(const std::vector<T>& v) {
    PyObject* out = PyList_New(static_cast<Py_ssize_t>(v.size()));
    if (!out) return nullptr;
    for (std::size_t i = 0; i < v.size(); ++i) {
        PyObject* o = to_py(v[i]);
        if (!o) {
            Py_DECREF(out);
            return nullptr;
        }
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(i), o);
    }
    return out;
}

template <class... T> PyObject* to_py(const std::tuple<T...>& t) {
    PyObject* out = PyTuple_New(sizeof...(T));
    if (!out) return nullptr;
    bool ok = true;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... item) {
            ((ok = ok && [&] {
                  PyObject* o = to_py(item);
                  if (!o) return false;
                  PyTuple_SET_ITEM(out, i++, o);
                  return true;
              }()),
             ...);
        },
        t);
    if (!ok) {
        Py_DECREF(out);
        return nullptr;
    }
    return out;
}

template <class A, class B> PyObject* to_py(const std::pair<A, B>& p) {
    return to_py(std::tie(p.first, p.second));
}

template <class T, std::size_t N> PyObject* to_py(const std::array<T, N>& a) {
    PyObject* out = PyTuple_New(N);
    if (!out) return nullptr;
    for (std::size_t i = 0; i < N; ++i) {
        PyObject* o = to_py(a[i]);
        if (!o) {
            Py_DECREF(out);
            return nullptr;
        }
        PyTuple_SET_ITEM(out, i, o);
    }
    return out;
}

template <class Map> PyObject* map_to_py(const Map& m) {
    PyObject* out = PyDict_New();
    if (!out) return nullptr;
    for (const auto& [k, v] : m) {
        PyObject* key = to_py(k);
        PyObject* val = key ? to_py(v) : nullptr;
        if (!val || PyDict_SetItem(out, key, val) < 0) {
            Py_XDECREF(key);
            Py_XDECREF(val);
            Py_DECREF(out);
            return nullptr;
        }
        Py_DECREF(key);
        Py_DECREF(val);
    }
    return out;
}
template <class V> PyObject* to_py(const std::map<std::string, V>& m) { return map_to_py(m); }
template <class V> PyObject* to_py(const std::unordered_map<std::string, V>& m) { return map_to_py(m); }
template <class V> PyObject* to_py(const std::vector<std::pair<std::string, V>>& m) { return map_to_py(m); }

// Which conversion a module function's result takes.
enum class Results : std::uint8_t { Lists, Arrays };

// Array results (the vorn._native twins): a series is moved into a small
// object that owns it and exposes it through the buffer protocol, so numpy
// wraps it without copying an element. Groups become tuples of those; any
// other result converts as to_py does.
PyObject* buffer_of(Series&& v);
PyObject* buffer_of(std::vector<std::int64_t>&& v);

template <class T> PyObject* to_array(T&& v);

namespace detail {
template <class T> struct tuple_like : std::false_type {};
template <class... T> struct tuple_like<std::tuple<T...>> : std::true_type {};
template <class A, class B> struct tuple_like<std::pair<A, B>> : std::true_type {};
template <class T, std::size_t N> struct tuple_like<std::array<T, N>> : std::true_type {};

template <class Tup, std::size_t... I> PyObject* tuple_to_array(Tup&& t, std::index_sequence<I...>) {
    PyObject* out = PyTuple_New(sizeof...(I));
    if (!out) return nullptr;
    bool ok = true;
    ((ok = ok && [&] {
          PyObject* o = to_array(std::get<I>(std::forward<Tup>(t)));
          if (o) PyTuple_SET_ITEM(out, I, o);
          return o != nullptr;
      }()),
     ...);
    if (!ok) Py_CLEAR(out);
    return out;
}

// The fields of a record the caller has given up: fields() names them const,
// but the record itself is not, so its series are moved out, not copied.
template <class E> std::remove_cvref_t<E>&& give_up(E&& e) {
    return std::move(const_cast<std::remove_cvref_t<E>&>(e));
}
template <class Tup, std::size_t... I>
PyObject* given_up_fields_to_array(Tup& t, std::index_sequence<I...> seq) {
    return tuple_to_array(std::forward_as_tuple(give_up(std::get<I>(t))...), seq);
}
}  // namespace detail

template <class T> PyObject* to_array(T&& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Series> || std::is_same_v<U, std::vector<std::int64_t>>) {
        U owned(std::forward<T>(v));  // moves a temporary, copies a borrowed one
        return buffer_of(std::move(owned));
    } else if constexpr (detail::tuple_like<U>::value) {
        return detail::tuple_to_array(std::forward<T>(v), std::make_index_sequence<std::tuple_size_v<U>>{});
    } else if constexpr (requires(const U& u) { u.fields(); }) {
        if constexpr (!std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>) {
            auto f = v.fields();
            return detail::given_up_fields_to_array(f, std::make_index_sequence<std::tuple_size_v<decltype(f)>>{});
        } else {
            return to_array(v.fields());
        }
    } else {
        return to_py(v);
    }
}

// A VornError is raised as exactly ValueError(message).
PyObject* raise(const VornError& e);

// Replace a pending TypeError by "argument 'name': <message>" with the
// original as its cause; other exception types pass through unchanged.
void rename_type_error(const char* param);

}  // namespace vorn::py
