// Python type names of the C++ values the binding layer converts, for the
// generated stubs and reference. A type the rules below do not know reads
// "Any": new conversions show up broad rather than wrong.
#pragma once

#include "python/convert.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vorn::py {

namespace describe {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_expected : std::false_type {};
template <class T, class E> struct is_expected<std::expected<T, E>> : std::true_type {};
template <class T> struct is_string_map : std::false_type {};
template <class V> struct is_string_map<std::map<std::string, V>> : std::true_type {};
template <class V> struct is_string_map<std::unordered_map<std::string, V>> : std::true_type {};
template <class V> struct is_string_map<std::vector<std::pair<std::string, V>>> : std::true_type {};
template <class T> struct is_tuple_like : std::false_type {};
template <class... T> struct is_tuple_like<std::tuple<T...>> : std::true_type {};
template <class A, class B> struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class T, std::size_t N> struct is_tuple_like<std::array<T, N>> : std::true_type {};

template <bool Arg, class T> std::string name();

template <bool Arg, class Tuple, std::size_t... I>
std::string tuple_name(std::index_sequence<I...>) {
    std::string out = "tuple[";
    ((out += (I ? ", " : "") + name<Arg, std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>()), ...);
    return out + "]";
}

// Arg: as a parameter accepts it (any sequence or buffer for a series);
// otherwise as a result is built (a list).
template <bool Arg, class T> std::string name() {
    if constexpr (std::is_void_v<T> || std::is_same_v<T, std::monostate>) return "None";
    else if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_integral_v<T>) return "int";
    else if constexpr (std::is_floating_point_v<T>) return "float";
    else if constexpr (std::is_same_v<T, std::string>) return "str";
    else if constexpr (requires { ClassInstance<T>::name(); }) return ClassInstance<T>::name();
    else if constexpr (requires { ClassInstance<T>::name; }) return ClassInstance<T>::name;
    else if constexpr (requires { T::py_type; }) return T::py_type;  // a value with its own to_py
    else if constexpr (std::is_same_v<T, SeriesView>) return "Series";
    else if constexpr (is_optional<T>::value) {
        if constexpr (Arg) return name<Arg, typename T::value_type>();
        else return name<Arg, typename T::value_type>() + " | None";
    } else if constexpr (is_expected<T>::value) return name<Arg, typename T::value_type>();
    else if constexpr (is_string_map<T>::value) {
        using V = typename T::value_type::second_type;
        return "dict[str, " + name<Arg, std::remove_cvref_t<V>>() + "]";
    } else if constexpr (is_vector<T>::value) {
        using V = typename T::value_type;
        if constexpr (Arg && std::is_same_v<V, double>) return "Series";
        else if constexpr (Arg) return "Sequence[" + name<Arg, V>() + "]";
        else return "list[" + name<Arg, V>() + "]";
    } else if constexpr (is_tuple_like<T>::value)
        return tuple_name<Arg, T>(std::make_index_sequence<std::tuple_size_v<T>>{});
    else if constexpr (!Arg && requires(const T& t) { t.fields(); })
        return name<Arg, std::remove_cvref_t<decltype(std::declval<const T&>().fields())>>();
    else return "Any";
}

// [result, argument 0, argument 1, ...] of a routine's Python binding.
template <class R, class... A> std::vector<std::string> signature() {
    return {name<false, std::remove_cvref_t<R>>(), name<true, std::remove_cvref_t<A>>()...};
}

}  // namespace describe
}  // namespace vorn::py
