/*
 * Process-wide registries the binding layer fills and later reads: class definitions by name, the
 * constructor and method bindings behind each Python type, and a type-name function per property
 * getter. describe_class joins the last two into a nested dict for the stub generator, so
 * registration has to happen before it is called. The file also builds module-qualified heap types
 * and flattens tuple/dict calls into the vectorcall layout the matcher reads.
 */
#include "python/object.hpp"

#include <deque>
#include <string_view>
#include <unordered_map>

namespace vorn::py {

namespace {
// A function-local static is built on its first call, so registrations that run during static
// initialization in other files find the map ready. Keys view ClassDef::name and must outlive the
// map.
std::unordered_map<std::string_view, const ClassDef*>& class_registry() {
    static std::unordered_map<std::string_view, const ClassDef*> map;
    return map;
}
// Pointers, not copies: the registered Function and vector must stay alive as long as the type can
// be described.
struct ClassFunctions {
    const Function* ctor;
    const std::vector<Function>* methods;
};
std::unordered_map<PyTypeObject*, ClassFunctions>& class_functions() {
    static std::unordered_map<PyTypeObject*, ClassFunctions> map;
    return map;
}
// Keyed by getter function pointer, so properties sharing one getter instantiation share one
// entry.
std::unordered_map<::getter, std::string (*)()>& getter_types() {
    static std::unordered_map<::getter, std::string (*)()> map;
    return map;
}

// Sets d[key] = value and steals value.
bool set_item(PyObject* d, const char* key, PyObject* value) {
    // A null value (a failed build) counts as failure, and value's reference is dropped either
    // way, so callers can pass a freshly built object inline.
    bool ok = value && PyDict_SetItemString(d, key, value) == 0;
    Py_XDECREF(value);
    return ok;
}
}  // namespace

void register_class_functions(PyTypeObject* type, const Function& ctor, const std::vector<Function>& methods) {
    // Registering the same type again replaces its entry.
    class_functions()[type] = {&ctor, &methods};
}

void register_getter_type(::getter get, std::string (*type)()) { getter_types()[get] = type; }

PyObject* describe_class(PyTypeObject* type) {
    PyObject* out = PyDict_New();
    PyObject* methods = PyDict_New();
    PyObject* props = PyDict_New();
    bool ok = out && methods && props;
    auto it = class_functions().find(type);
    if (ok && it != class_functions().end()) {
        const ClassFunctions& c = it->second;
        // A constructor with no invoke, meaning the class is not constructible from Python, is
        // described as None.
        ok = set_item(out, "new", c.ctor->invoke ? describe_function(*c.ctor) : Py_NewRef(Py_None));
        for (std::size_t i = 0; ok && i < c.methods->size(); ++i)
            ok = set_item(methods, (*c.methods)[i].name, describe_function((*c.methods)[i]));
    }
    // tp_getset ends at an entry with a null name; getters never registered read "Any".
    for (PyGetSetDef* g = type->tp_getset; ok && g && g->name; ++g) {
        auto t = getter_types().find(g->get);
        const std::string name = t == getter_types().end() ? "Any" : t->second();
        ok = set_item(props, g->name, Py_BuildValue("(sO)", name.c_str(), g->set ? Py_True : Py_False));
    }
    // set_item steals a reference, so each dict gets an extra one here; the local references are
    // dropped below on both paths.
    if (ok) ok = set_item(out, "methods", Py_NewRef(methods)) && set_item(out, "properties", Py_NewRef(props));
    Py_XDECREF(methods);
    Py_XDECREF(props);
    if (ok) return out;
    Py_XDECREF(out);
    return nullptr;
}

void register_classes(std::span<const ClassDef> rows, const char* file) {
    for (const ClassDef& c : rows) {
        // emplace keeps the first row when a name is registered twice.
        class_registry().emplace(c.name, &c);
        note_registered_from(c.name, file);
    }
}

const ClassDef* find_class(const char* name) {
    auto it = class_registry().find(name);
    return it == class_registry().end() ? nullptr : it->second;
}

PyTypeObject* make_heap_type(const char* name, int basicsize, std::vector<PyType_Slot> slots) {
    // The name handed to CPython must outlive the type: keep it for the process.
    // A deque never moves its elements, so earlier names stay where they are.
    static auto* names = new std::deque<std::string>();
    names->push_back(std::string("vorn_library.") + name);
    // PyType_FromSpec reads slots up to this {0, nullptr} terminator.
    slots.push_back({0, nullptr});
    PyType_Spec type_spec{names->back().c_str(), basicsize, 0, Py_TPFLAGS_DEFAULT, slots.data()};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type_spec));
}

bool match_tuple_dict(const Function& f, PyObject* args, PyObject* kwargs, PyObject** slots) {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    // Positional values first, then keyword values in dict order, each at nargs + k to line up
    // with kwnames[k].
    std::vector<PyObject*> flat(static_cast<std::size_t>(nargs + nkw));
    for (Py_ssize_t i = 0; i < nargs; ++i) flat[static_cast<std::size_t>(i)] = PyTuple_GET_ITEM(args, i);
    PyObject* kwnames = nullptr;
    if (nkw) {
        kwnames = PyTuple_New(nkw);
        if (!kwnames) return false;
        Py_ssize_t pos = 0, k = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            // PyTuple_SET_ITEM steals, so the key gets its own reference; the tuple drops it in
            // the Py_XDECREF below.
            PyTuple_SET_ITEM(kwnames, k, Py_NewRef(key));
            flat[static_cast<std::size_t>(nargs + k)] = value;
            ++k;
        }
    }
    // The argument objects stay alive: the tuple and dict own them for the call.
    bool ok = match_arguments(f, flat.data(), nargs, kwnames, slots);
    Py_XDECREF(kwnames);
    return ok;
}

}  // namespace vorn::py
