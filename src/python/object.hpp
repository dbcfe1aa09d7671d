// Python classes over C++ values: heap types from PyType_FromSpec, one
// instance holding its value and a borrow flag. Methods that change the value
// take exclusive access, queries shared access; a clash raises RuntimeError
// instead of interleaving (conversion of arguments can call back into Python).
#pragma once

#include "python/call.hpp"

#include <array>
#include <functional>
#include <mutex>
#include <string_view>

#include "utils/state_io.hpp"

namespace vorn::py {

// One Python object per C++ value; sizeof(Instance<T>) is the type's basicsize, and value is raw
// storage until a constructor fills it.
template <class T>
struct Instance {
    PyObject_HEAD
    int borrow;  // 0 free, > 0 shared borrows, -1 exclusive
    // Set only after placement-new succeeds; dealloc runs ~T only when true, so an instance whose
    // constructor failed is freed without destroying an unbuilt value.
    bool constructed;
    T value;
};

// Scoped borrow of an Instance's flag. acquire() must be called and checked; the destructor
// releases only what acquire took. Example: with two shared borrows the flag is 2, so a third
// shared borrow makes it 3, while an exclusive request sees nonzero and fails.
class BorrowGuard {
public:
    BorrowGuard(int& flag, bool exclusive) : flag_(flag), exclusive_(exclusive) {}
    bool acquire() {
        // Exclusive needs the flag at exactly 0; shared only needs no exclusive holder (flag not
        // -1).
        if (exclusive_ ? flag_ != 0 : flag_ < 0) {
            PyErr_SetString(PyExc_RuntimeError,
                            exclusive_ ? "object is already borrowed" : "object is already mutably borrowed");
            return false;
        }
        if (exclusive_) flag_ = -1;
        else ++flag_;
        held_ = true;
        return true;
    }
    ~BorrowGuard() {
        if (!held_) return;
        // An exclusive hold began from 0, so releasing it restores 0.
        if (exclusive_) flag_ = 0;
        else --flag_;
    }
    // A copy would release the same borrow twice.
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;

private:
    int& flag_;
    bool exclusive_;
    bool held_ = false;
};

// name is the registry key for find_class; type yields the class's PyTypeObject.
struct ClassDef {
    const char* name;
    PyTypeObject* (*type)();
};

// `file` (by default the caller's) names the family in the generated reference.
void register_classes(std::span<const ClassDef> rows, const char* file = std::source_location::current().file_name());
// nullptr for a name never registered.
const ClassDef* find_class(const char* name);

// Built as a static object, it registers its rows during initialization; the default
// source_location records the file that declares it.
struct ClassRegistrar {
    explicit ClassRegistrar(std::span<const ClassDef> rows, std::source_location at = std::source_location::current()) {
        register_classes(rows, at.file_name());
    }
};

// What the stub generator reads about a class beyond its docstrings: the
// bindings behind its constructor and methods and the types of its properties.
void register_class_functions(PyTypeObject* type, const Function& ctor, const std::vector<Function>& methods);
void register_getter_type(::getter get, std::string (*type)());
// {"new": function or None, "methods": {name: function}, "properties": {name: (type, writable)}}
PyObject* describe_class(PyTypeObject* type);

// Build a PyType from slots; the name is qualified with the module.
PyTypeObject* make_heap_type(const char* name, int basicsize, std::vector<PyType_Slot> slots);

// Convert a tuple/dict call into the vectorcall layout the matcher reads.
bool match_tuple_dict(const Function& f, PyObject* args, PyObject* kwargs, PyObject** slots);

template <class T>
struct ClassInfo {
    const char* name;
    std::string docstring;  // first line: the constructor signature
    // Function's invoke decides whether tp_new accepts calls at all.
    Function ctor;          // constructs the value into the new instance; no invoke: not constructible
    std::vector<Function> methods;
    std::vector<PyGetSetDef> properties;
    std::string (*repr)(const T&) = nullptr;
    std::uint64_t (*length)(const T&) = nullptr;  // len(obj), where the class has one
    std::vector<Function> statics = {};  // static methods (alternative constructors)
};

// Declared ahead because restore builds its result through it.
template <class Tag>
PyObject* new_instance(typename Tag::value_type value);

// A value whose fields are listed by io() (utils/state_io.hpp) copies and
// pickles: __reduce__ hands its bytes to the class's _restore.
template <class T>
concept Saveable = std::is_default_constructible_v<T> && requires(T& t, StateWriter& w, StateReader& r) {
    // Both directions are required since __reduce__ writes the fields and _restore reads them back
    // into a default-constructed T.
    t.io(w);
    t.io(r);
};

namespace detail {

template <class T> struct method_traits;
// The first parameter is self; a const self makes the routine a query taking a shared borrow,
// anything else takes an exclusive one.
template <class R, class S, class... A> struct method_traits<R (*)(S, A...)> {
    using self = std::remove_reference_t<S>;
    static constexpr bool exclusive = !std::is_const_v<self>;
    using args = std::tuple<std::remove_cvref_t<A>...>;
    using result = R;
};
// Member functions bind directly: non-const ones are mutating, const ones queries.
template <class R, class C, class... A> struct method_traits<R (C::*)(A...)> : method_traits<R (*)(C&, A...)> {};
template <class R, class C, class... A>
struct method_traits<R (C::*)(A...) const> : method_traits<R (*)(const C&, A...)> {};

template <auto F, std::size_t... I>
PyObject* invoke_method_impl(const Function& f, PyObject* self, PyObject* const* slots, std::index_sequence<I...>) {
    using Tr = method_traits<decltype(F)>;
    using T = std::remove_const_t<typename Tr::self>;
    using Args = typename Tr::args;
    // Assumes self is an instance of class_type for T; the method table only routes such objects
    // here.
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    // Take the borrow before converting: an argument's conversion may call back into this object.
    BorrowGuard guard(inst->borrow, Tr::exclusive);
    if (!guard.acquire()) return nullptr;
    return guarded([&]() -> PyObject* {
        typename loaders_of<Args>::type loaders;
        // Each loader converts one Python argument; the first failure returns nullptr before F
        // runs.
        if (!load_all(loaders, f, slots, std::index_sequence<I...>{})) return nullptr;
        // A void routine returns None; otherwise the result goes through convert_result.
        if constexpr (std::is_void_v<decltype(std::invoke(F, inst->value, std::get<I>(loaders).get()...))>) {
            std::invoke(F, inst->value, std::get<I>(loaders).get()...);
            Py_RETURN_NONE;
        } else {
            return convert_result(std::invoke(F, inst->value, std::get<I>(loaders).get()...));
        }
    });
}

template <auto F>
PyObject* invoke_method(const Function& f, PyObject* self, PyObject* const* slots, Results) {
    using Args = typename method_traits<decltype(F)>::args;
    // One index per argument, so the loaders and std::get<I> line up with F's parameters.
    return invoke_method_impl<F>(f, self, slots, std::make_index_sequence<std::tuple_size_v<Args>>{});
}

template <auto F, std::size_t... I>
PyObject* invoke_ctor_impl(const Function& f, PyObject* self, PyObject* const* slots, std::index_sequence<I...>) {
    using Args = typename fn_traits<decltype(F)>::args;
    // No borrow here: the instance is not yet visible to Python code.
    return guarded([&]() -> PyObject* {
        typename loaders_of<Args>::type loaders;
        if (!load_all(loaders, f, slots, std::index_sequence<I...>{})) return nullptr;
        auto made = F(std::get<I>(loaders).get()...);
        using R = std::remove_cvref_t<decltype(made)>;
        // A result-wrapping return carries either the value or an error that is raised instead of
        // constructing anything.
        if constexpr (is_result<R>::value) {
            if (!made) return raise(made.error());
            using T = typename R::value_type;
            auto* inst = reinterpret_cast<Instance<T>*>(self);
            // Placement-new into storage from tp_alloc; constructed is set afterwards so dealloc
            // destroys only a value that exists.
            new (&inst->value) T(std::move(*made));
            inst->constructed = true;
        } else {
            auto* inst = reinterpret_cast<Instance<R>*>(self);
            new (&inst->value) R(std::move(made));
            inst->constructed = true;
        }
        // Returned as a success marker without a new reference; tp_new checks it and returns its
        // own reference to self.
        return self;
    });
}

template <auto F>
PyObject* invoke_ctor(const Function& f, PyObject* self, PyObject* const* slots, Results) {
    using Args = typename fn_traits<decltype(F)>::args;
    return invoke_ctor_impl<F>(f, self, slots, std::make_index_sequence<std::tuple_size_v<Args>>{});
}

// One function per index I, so a PyMethodDef entry can reach methods[I] without a closure pointer.
template <class Tag, std::size_t I>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return dispatch(Tag::info().methods[I], self, args, nargs, kwnames);
}

template <class Tag, std::size_t I>
PyObject* static_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return dispatch(Tag::info().statics[I], nullptr, args, nargs, kwnames);
}

// Caps how many entry points are instantiated per class; class_type refuses classes with more.
constexpr std::size_t kMaxMethods = 32;
constexpr std::size_t kMaxStatics = 4;

template <class Tag, std::size_t... I>
constexpr auto method_entries(std::index_sequence<I...>) {
    return std::array<_PyCFunctionFastWithKeywords, sizeof...(I)>{&method_entry<Tag, I>...};
}
template <class Tag, std::size_t... I>
constexpr auto static_entries(std::index_sequence<I...>) {
    return std::array<_PyCFunctionFastWithKeywords, sizeof...(I)>{&static_entry<Tag, I>...};
}

// __reduce__: (cls._restore, (state,)), the state being the class name, a NUL
// and the value's fields.
template <class Tag>
PyObject* reduce(PyObject* self, PyObject*) {
    using T = typename Tag::value_type;
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    // Shared: saving reads the value, and a concurrent exclusive holder makes this raise instead.
    BorrowGuard guard(inst->borrow, false);
    if (!guard.acquire()) return nullptr;
    return guarded([&]() -> PyObject* {
        StateWriter w;
        inst->value.io(w);
        // Example: for a class named "Span" the state is "Span", one NUL byte, then the io()
        // bytes.
        std::string state = std::string(Tag::info().name) + '\0' + w.bytes();
        // Looked up on the instance's own type, which class_type gave a _restore whenever it gave
        // __reduce__.
        PyObject* restore = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "_restore");
        if (!restore) return nullptr;
        PyObject* bytes = PyBytes_FromStringAndSize(state.data(), static_cast<Py_ssize_t>(state.size()));
        if (!bytes) {
            Py_DECREF(restore);
            return nullptr;
        }
        // "N" steals both references, so nothing is released on success.
        return Py_BuildValue("(N(N))", restore, bytes);
    });
}

// _restore(state): a new instance from what __reduce__ saved. Malformed bytes
// are a ValueError, never a half-built value.
template <class Tag>
PyObject* restore(PyObject*, PyObject* arg) {
    using T = typename Tag::value_type;
    char* data = nullptr;
    Py_ssize_t size = 0;
    // A non-bytes argument fails here with the error PyBytes_AsStringAndSize sets.
    if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
    return guarded([&]() -> PyObject* {
        std::string_view in(data, static_cast<std::size_t>(size));
        const std::string_view name = Tag::info().name;
        // Example: for "Span" the state must be at least five bytes with a NUL at index 4, so a
        // state saved by a class named "Spans" fails the check.
        bool ok = in.size() > name.size() && in.substr(0, name.size()) == name && in[name.size()] == '\0';
        T value{};
        if (ok) {
            StateReader r(in.substr(name.size() + 1));
            value.io(r);
            ok = r.ok();
            // A value type may add valid() for checks io() cannot express; failing it is the same
            // ValueError.
            if constexpr (requires { value.valid(); }) ok = ok && value.valid();
        }
        if (!ok) {
            PyErr_Format(PyExc_ValueError, "invalid %s state", Tag::info().name);
            return nullptr;
        }
        return new_instance<Tag>(std::move(value));
    });
}

template <class T>
void dealloc(PyObject* self) {
    // Heap-type instances hold a reference to their type, released after the memory is freed.
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    if (inst->constructed) inst->value.~T();
    PyTypeObject* tp = Py_TYPE(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

template <class Tag>
PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    using T = typename Tag::value_type;
    const Function& ctor = Tag::info().ctor;
    if (!ctor.invoke) {  // instances come only from the library's own functions
        PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
        return nullptr;
    }
    // One slot per declared constructor parameter, filled by the matcher.
    std::vector<PyObject*> slots(ctor.params.size());
    // Arguments are matched before allocation, so a bad call allocates nothing.
    if (!match_tuple_dict(ctor, args, kwargs, slots.data())) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    // Set before invoke so that a failing constructor leaves dealloc with constructed false.
    inst->borrow = 0;
    inst->constructed = false;
    if (!ctor.invoke(ctor, self, slots.data(), Results::Lists)) {
        // Dropping the only reference runs dealloc, which skips ~T because constructed is still
        // false.
        Py_DECREF(self);
        return nullptr;
    }
    return self;
}

// Installed only when info.repr is set, since it calls repr unconditionally.
template <class Tag>
PyObject* tp_repr(PyObject* self) {
    using T = typename Tag::value_type;
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    BorrowGuard guard(inst->borrow, false);
    if (!guard.acquire()) return nullptr;
    return guarded([&] { return to_py(Tag::info().repr(inst->value)); });
}

template <class Tag>
Py_ssize_t tp_len(PyObject* self) {
    using T = typename Tag::value_type;
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    BorrowGuard guard(inst->borrow, false);
    // -1 with an exception set is how a length slot reports failure.
    if (!guard.acquire()) return -1;
    return static_cast<Py_ssize_t>(Tag::info().length(inst->value));
}

}  // namespace detail

// Splits a pointer to data member into its class and field type.
template <class M> struct member_class;
template <class C, class F> struct member_class<F C::*> {
    using type = C;
    using field = F;
};

template <auto F, class... P>
Function ctor(P&&... params) {
    using Args = typename detail::fn_traits<decltype(F)>::args;
    // The constructor has no docstring of its own; the class docstring's first line gives its
    // signature.
    return Function{"__new__", {}, {Param(std::forward<P>(params))...}, &detail::invoke_ctor<F>,
                    &detail::types_of<void, Args>::get};
}

// A static method: a routine like a module function's, e.g. one that builds the value.
template <auto F, class... P>
Function static_method(const char* name, std::string docstring, P&&... params) {
    return def<F>(name, std::move(docstring), std::forward<P>(params)...);
}

template <auto F, class... P>
Function method(const char* name, std::string docstring, P&&... params) {
    using Args = typename detail::method_traits<decltype(F)>::args;
    // Catches a parameter-description count that differs from the method's argument count at
    // compile time.
    static_assert(std::tuple_size_v<Args> == sizeof...(P), "one parameter description per method argument");
    using R = typename detail::method_traits<decltype(F)>::result;
    return Function{name, std::move(docstring), {Param(std::forward<P>(params))...}, &detail::invoke_method<F>,
                    &detail::types_of<R, Args>::get};
}

// Read access to a value's field or derived quantity: a shared borrow.
template <auto Get>
PyObject* getter(PyObject* self, void*) {
    using Tr = detail::method_traits<decltype(Get)>;
    using T = std::remove_const_t<typename Tr::self>;
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    BorrowGuard guard(inst->borrow, false);
    if (!guard.acquire()) return nullptr;
    return detail::guarded([&] { return to_py(std::invoke(Get, inst->value)); });
}

// Assignment converts like the constructor; a TypeError names the attribute.
template <auto Member>
int member_setter(PyObject* self, PyObject* value, void* closure) {
    using Field = typename member_class<decltype(Member)>::field;
    using T = typename member_class<decltype(Member)>::type;
    // The closure carries the attribute name, set by readwrite_member, for error messages.
    const char* name = static_cast<const char*>(closure);
    // A null value means `del obj.attr`.
    if (!value) {
        PyErr_Format(PyExc_AttributeError, "cannot delete attribute '%s'", name);
        return -1;
    }
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    // Exclusive and taken before conversion, so a conversion that calls back into this object
    // raises instead of seeing a half-done assignment.
    BorrowGuard guard(inst->borrow, true);
    if (!guard.acquire()) return -1;
    Loader<Field> loader;
    if (!loader.load(value)) {
        rename_type_error(name);
        return -1;
    }
    // Assigned only after the load succeeded, so a failed conversion leaves the field unchanged.
    inst->value.*Member = loader.get();
    return 0;
}

template <auto Member>
PyObject* member_getter(PyObject* self, void*) {
    using T = typename member_class<decltype(Member)>::type;
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    BorrowGuard guard(inst->borrow, false);
    if (!guard.acquire()) return nullptr;
    return detail::guarded([&] { return to_py(inst->value.*Member); });
}

template <auto Get>
PyGetSetDef readonly(const char* name, const char* docstring = nullptr) {
    using R = std::remove_cvref_t<typename detail::method_traits<decltype(Get)>::result>;
    // Records the result's Python type name under this getter's address for describe_class.
    register_getter_type(&getter<Get>, &describe::name<false, R>);
    return {name, &getter<Get>, nullptr, docstring, nullptr};
}

template <auto Member>
PyGetSetDef readonly_member(const char* name, const char* docstring = nullptr) {
    register_getter_type(&member_getter<Member>, &describe::name<false, typename member_class<decltype(Member)>::field>);
    return {name, &member_getter<Member>, nullptr, docstring, nullptr};
}

template <auto Member>
PyGetSetDef readwrite_member(const char* name, const char* docstring = nullptr) {
    register_getter_type(&member_getter<Member>, &describe::name<false, typename member_class<decltype(Member)>::field>);
    // The closure is the name, which member_setter reads for its messages.
    return {name, &member_getter<Member>, &member_setter<Member>, docstring, const_cast<char*>(name)};
}

// The type object of a class, created on first use and kept for the process.
template <class Tag>
PyTypeObject* class_type() {
    // Cached once created; after a failure it stays null and the next call tries again.
    static PyTypeObject* type = nullptr;
    if (type) return type;
    using T = typename Tag::value_type;
    const ClassInfo<T>& info = Tag::info();
    // Static because the type keeps pointers into these arrays for as long as it exists.
    static std::vector<PyMethodDef> methods;
    static std::vector<PyGetSetDef> props;
    // All kMaxMethods entry points are instantiated whatever the class uses; only the first
    // info.methods.size() are installed.
    static constexpr auto entries = detail::method_entries<Tag>(std::make_index_sequence<detail::kMaxMethods>{});
    static constexpr auto static_entries =
        detail::static_entries<Tag>(std::make_index_sequence<detail::kMaxStatics>{});
    if (info.methods.size() > detail::kMaxMethods || info.statics.size() > detail::kMaxStatics) {
        PyErr_SetString(PyExc_SystemError, "too many methods for one class");
        return nullptr;
    }
    // The cast through a plain function pointer stores a fastcall-with-keywords function in
    // PyMethodDef; the METH_FASTCALL | METH_KEYWORDS flags make CPython call it with its real
    // signature.
    auto as_cfunction = [](auto entry) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry)); };
    // A previous failed attempt may have filled the vector.
    methods.clear();
    for (std::size_t i = 0; i < info.methods.size(); ++i)
        methods.push_back({info.methods[i].name, as_cfunction(entries[i]), METH_FASTCALL | METH_KEYWORDS,
                           info.methods[i].docstring.c_str()});
    for (std::size_t i = 0; i < info.statics.size(); ++i)
        methods.push_back({info.statics[i].name, as_cfunction(static_entries[i]),
                           METH_FASTCALL | METH_KEYWORDS | METH_STATIC, info.statics[i].docstring.c_str()});
    // Only Saveable values get copy and pickle support.
    if constexpr (Saveable<T>) {
        methods.push_back({"__reduce__", &detail::reduce<Tag>, METH_NOARGS, "Copy and pickle support."});
        methods.push_back({"_restore", &detail::restore<Tag>, METH_O | METH_CLASS,
                           "_restore($cls, state, /)\n--\n\nA new instance from the state __reduce__ saved."});
    }
    // Both tables end with a null entry, as CPython requires.
    methods.push_back({nullptr, nullptr, 0, nullptr});
    props = info.properties;
    props.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    std::vector<PyType_Slot> slots = {
        {Py_tp_new, reinterpret_cast<void*>(&detail::tp_new<Tag>)},
        {Py_tp_dealloc, reinterpret_cast<void*>(&detail::dealloc<T>)},
        {Py_tp_doc, const_cast<char*>(info.docstring.c_str())},
        {Py_tp_methods, methods.data()},
        {Py_tp_getset, props.data()},
    };
    if (info.repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&detail::tp_repr<Tag>)});
    if (info.length) slots.push_back({Py_sq_length, reinterpret_cast<void*>(&detail::tp_len<Tag>)});
    // The type's doc and method docs point into info's strings, which therefore must outlive it.
    type = make_heap_type(info.name, static_cast<int>(sizeof(Instance<T>)), std::move(slots));
    // Only a type that was built is made known to describe_class.
    if (type) register_class_functions(type, info.ctor, info.methods);
    return type;
}

// No constructor callable from Python: the class is created by routines only.
inline Function no_ctor() { return Function{"__new__", {}, {}, nullptr}; }

// A new instance holding `value`, for routines that return an object.
template <class Tag>
PyObject* new_instance(typename Tag::value_type value) {
    using T = typename Tag::value_type;
    PyTypeObject* type = class_type<Tag>();
    if (!type) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    inst->borrow = 0;
    // Same setup as tp_new, but the value is moved in directly instead of going through a
    // constructor binding.
    new (&inst->value) T(std::move(value));
    inst->constructed = true;
    return self;
}

}  // namespace vorn::py
