/*
 * Binds Python calls to registered rows and keeps the registry that the bind tables fill. dispatch
 * strips the vectorcall flag and matches positional and keyword arguments to a Function's
 * parameter list in match_arguments. It then hands the filled slots to the row's invoke. Matching
 * errors copy CPython's own TypeError wording. describe_function reports each row's parameters,
 * types and defaults, and the registry maps each name to its row and to the file that registered
 * it.
 */
#include "python/call.hpp"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace vorn::py {

// Writes the signature line, then "\n--\n\n", then the text. This is the layout CPython reads as
// __text_signature__, so inspect.signature can show the parameters.
std::string doc(const char* signature, const char* text) {
    std::string out(signature);
    out += "\n--\n\n";
    out += text;
    return out;
}

namespace {

// A function-local static is created on first use, so registrars in other translation units can
// add rows during static initialisation regardless of the order of that initialisation. Keys view
// f.name without copying it, so each name must outlive the map.
std::unordered_map<std::string_view, const Function*>& registry() {
    static std::unordered_map<std::string_view, const Function*> map;
    return map;
}

std::size_t required_count(const Function& f) {
    std::size_t n = 0;
    for (const Param& p : f.params)
        if (!p.omittable) ++n;
    return n;
}

// Example: 3 parameters, 1 required, 5 given produce "takes from 1 to 3 positional arguments but 5
// were given". When every parameter is required the message names a single count.
void too_many_positional(const Function& f, Py_ssize_t given) {
    const std::size_t max = f.params.size();
    const std::size_t min = required_count(f);
    if (min == max)
        PyErr_Format(PyExc_TypeError, "%s() takes %zu positional argument%s but %zd %s given", f.name, max,
                     max == 1 ? "" : "s", given, given == 1 ? "was" : "were");
    else
        PyErr_Format(PyExc_TypeError, "%s() takes from %zu to %zu positional arguments but %zd %s given", f.name,
                     min, max, given, given == 1 ? "was" : "were");
}

// Lists every absent required parameter, not just the first. Two names read "'a' and 'b'"; three
// read "'a', 'b', and 'c'".
void missing(const Function& f, PyObject** slots) {
    std::vector<const char*> names;
    for (std::size_t i = 0; i < f.params.size(); ++i)
        if (!slots[i] && !f.params[i].omittable) names.push_back(f.params[i].name);
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) list += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        list += "'";
        list += names[i];
        list += "'";
    }
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional argument%s: %s", f.name, names.size(),
                 names.size() == 1 ? "" : "s", list.c_str());
}

}  // namespace

// slots must hold f.params.size() entries. Positional arguments fill them first. Keyword values
// follow the positional ones in args, at nargs + k. An omittable parameter with no value is left
// as nullptr for invoke to handle.
bool match_arguments(const Function& f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** slots) {
    const std::size_t np = f.params.size();
    if (static_cast<std::size_t>(nargs) > np) {
        too_many_positional(f, nargs);
        return false;
    }
    for (std::size_t i = 0; i < np; ++i) slots[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;
    if (kwnames) {
        const Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nk; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            Py_ssize_t len = 0;
            const char* kname = PyUnicode_AsUTF8AndSize(key, &len);
            // A name that cannot be encoded (a lone surrogate) matches no parameter.
            if (!kname) PyErr_Clear();
            // Starting at np skips the search, so an unencodable name falls through to the
            // unexpected-keyword error.
            std::size_t j = kname ? 0 : np;
            for (; j < np; ++j)
                if (std::strlen(f.params[j].name) == static_cast<std::size_t>(len) &&
                    std::memcmp(f.params[j].name, kname, static_cast<std::size_t>(len)) == 0)
                    break;
            if (j == np) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", f.name, key);
                return false;
            }
            // A slot already filled, by position or by an earlier keyword, means the argument was
            // given twice.
            if (slots[j]) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", f.name,
                             f.params[j].name);
                return false;
            }
            slots[j] = args[nargs + k];
        }
    }
    // Runs only after all keywords are placed, since a keyword may supply a required parameter
    // that was not passed by position.
    for (std::size_t i = 0; i < np; ++i) {
        if (!slots[i] && !f.params[i].omittable) {
            missing(f, slots);
            return false;
        }
    }
    return true;
}

PyObject* dispatch(const Function& f, PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   Results results) {
    // Strips the PY_VECTORCALL_ARGUMENTS_OFFSET flag bit so nargs is the plain positional count.
    nargs = PyVectorcall_NARGS(nargs);
    // Up to 16 parameters use stack slots. Wider rows switch to a heap vector that lives until
    // invoke returns.
    constexpr std::size_t kInline = 16;
    PyObject* inline_slots[kInline];
    std::vector<PyObject*> heap_slots;
    PyObject** slots = inline_slots;
    if (f.params.size() > kInline) {
        heap_slots.resize(f.params.size());
        slots = heap_slots.data();
    }
    if (!match_arguments(f, args, nargs, kwnames, slots)) return nullptr;
    return f.invoke(f, self, slots, results);
}

namespace {
// Returns a new reference, so the caller can release it the same way for every tag. A None tag is
// reported as Ellipsis.
PyObject* default_object(const Param& p) {
    switch (p.value.tag) {
        case Default::U64: return PyLong_FromUnsignedLongLong(p.value.u);
        case Default::I64: return PyLong_FromLongLong(p.value.i);
        case Default::F64: return PyFloat_FromDouble(p.value.d);
        case Default::Bool: return PyBool_FromLong(p.value.b);
        case Default::Str: return PyUnicode_FromString(p.value.s);
        case Default::None: break;
    }
    return Py_NewRef(Py_Ellipsis);
}
}  // namespace

PyObject* describe_function(const Function& f) {
    // types()[0] is the result type and parameter i uses entry i + 1; any missing entry reads
    // "Any".
    const std::vector<std::string> types = f.types ? f.types() : std::vector<std::string>{};
    auto type_at = [&](std::size_t i) { return i < types.size() ? types[i].c_str() : "Any"; };
    PyObject* params = PyList_New(0);
    if (!params) return nullptr;
    for (std::size_t i = 0; i < f.params.size(); ++i) {
        const Param& p = f.params[i];
        PyObject* dflt = default_object(p);
        PyObject* item = dflt ? Py_BuildValue("(ssOOO)", p.name, type_at(i + 1), p.omittable ? Py_True : Py_False,
                                              p.nullable ? Py_True : Py_False, dflt)
                              : nullptr;
        // Py_BuildValue's "O" took its own reference, so this drops the one returned by
        // default_object.
        Py_XDECREF(dflt);
        if (!item || PyList_Append(params, item) < 0) {
            Py_XDECREF(item);
            Py_DECREF(params);
            return nullptr;
        }
        Py_DECREF(item);
    }
    // Rows binding the same routine share their entry point: aliases show as one id.
    return Py_BuildValue("{sNsssK}", "params", params, "result", type_at(0), "routine",
                         static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(f.invoke)));
}

namespace {
std::unordered_map<std::string_view, const char*>& files() {
    static std::unordered_map<std::string_view, const char*> map;
    return map;
}
}  // namespace

// A later registration of the same name overwrites the recorded file.
void note_registered_from(const char* name, const char* file) { files()[name] = file; }

// Returns an empty string for a name that was never registered.
const char* registered_from(const char* name) {
    auto it = files().find(name);
    return it == files().end() ? "" : it->second;
}

// emplace keeps the first row under a duplicate name, while note_registered_from records the last
// file, so the two maps can disagree for such a name.
void register_functions(std::span<const Function> rows, const char* file) {
    for (const Function& f : rows) {
        registry().emplace(f.name, &f);
        note_registered_from(f.name, file);
    }
}

// The order follows unordered_map iteration and is unspecified.
std::vector<const Function*> registered_functions() {
    std::vector<const Function*> out;
    out.reserve(registry().size());
    for (const auto& [name, f] : registry()) out.push_back(f);
    return out;
}

// Returns nullptr when no row carries the name.
const Function* find_function(const char* name) {
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

}  // namespace vorn::py
