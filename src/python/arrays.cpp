// vorn._native: the module functions again, with array results. It lives in
// the same shared object as vorn_library under its own init function, loaded by
// vorn under the name "vorn._native", so vorn_library itself is unchanged and
// no function is registered twice.
#include "python/call.hpp"

#include <cstring>

namespace vorn::py {
namespace {

// Owns one result vector; numpy views its memory through the buffer protocol.
struct Buffer {
    PyObject_HEAD
    Series* doubles;
    std::vector<std::int64_t>* ints;
    void* data;
    Py_ssize_t shape[1];
    Py_ssize_t strides[1];
    char format[2];
};

PyTypeObject* buffer_type = nullptr;
double empty_data = 0.0;  // a valid address for zero-length views

int buffer_get(PyObject* obj, Py_buffer* view, int flags) {
    auto* b = reinterpret_cast<Buffer*>(obj);
    view->obj = Py_NewRef(obj);
    view->buf = b->data;
    view->itemsize = b->strides[0];
    view->len = b->shape[0] * b->strides[0];
    view->readonly = 0;
    view->format = (flags & PyBUF_FORMAT) ? b->format : nullptr;
    view->ndim = 1;
    view->shape = (flags & PyBUF_ND) ? b->shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? b->strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    return 0;
}

void buffer_dealloc(PyObject* obj) {
    auto* b = reinterpret_cast<Buffer*>(obj);
    delete b->doubles;
    delete b->ints;
    PyTypeObject* tp = Py_TYPE(obj);
    tp->tp_free(obj);
    Py_DECREF(tp);
}

PyType_Slot buffer_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&buffer_dealloc)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(&buffer_get)},
    {Py_tp_doc, const_cast<char*>("A result series owned for numpy (read it with numpy.asarray).")},
    {0, nullptr},
};
// Only results are Buffers: an empty one made from Python would hold nothing to free.
PyType_Spec buffer_spec = {"vorn._native.Buffer", sizeof(Buffer), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                           buffer_slots};

template <class V>
PyObject* make_buffer(V&& v, char fmt) {
    if (!buffer_type) {
        PyErr_SetString(PyExc_SystemError, "vorn._native is not initialised");
        return nullptr;
    }
    auto* b = PyObject_New(Buffer, buffer_type);
    if (!b) return nullptr;
    b->doubles = nullptr;
    b->ints = nullptr;
    b->shape[0] = static_cast<Py_ssize_t>(v.size());
    b->strides[0] = sizeof(typename std::remove_cvref_t<V>::value_type);
    b->format[0] = fmt;
    b->format[1] = '\0';
    b->data = &empty_data;
    try {
        auto* owned = new std::remove_cvref_t<V>(std::move(v));
        if (!owned->empty()) b->data = owned->data();
        if constexpr (std::is_same_v<std::remove_cvref_t<V>, Series>) b->doubles = owned;
        else b->ints = owned;
    } catch (...) {
        Py_DECREF(b);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(b);
}

PyObject* call_arrays(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    auto* f = static_cast<const Function*>(PyCapsule_GetPointer(capsule, "vorn._native.function"));
    if (!f) return nullptr;
    return dispatch(*f, nullptr, args, nargs, kwnames, Results::Arrays);
}

PyModuleDef native_def = {PyModuleDef_HEAD_INIT, "vorn._native", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
PyObject* cached = nullptr;
std::int64_t cached_interpreter = -1;

bool add_twin(PyObject* module, PyObject* modname, const Function& f) {
    // Lives as long as the process, like the row it points to.
    auto* def = new PyMethodDef{f.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_arrays)),
                                METH_FASTCALL | METH_KEYWORDS, nullptr};
    PyObject* capsule = PyCapsule_New(const_cast<Function*>(&f), "vorn._native.function", nullptr);
    PyObject* fn = capsule ? PyCFunction_NewEx(def, capsule, modname) : nullptr;
    Py_XDECREF(capsule);
    const bool ok = fn && PyModule_AddObjectRef(module, f.name, fn) == 0;
    Py_XDECREF(fn);
    return ok;
}

PyObject* create() {
    if (!buffer_type) {
        buffer_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&buffer_spec));
        if (!buffer_type) return nullptr;
    }
    PyObject* module = PyModule_Create(&native_def);
    if (!module) return nullptr;
    PyObject* modname = PyModule_GetNameObject(module);
    bool ok = modname && PyModule_AddObjectRef(module, "Buffer", reinterpret_cast<PyObject*>(buffer_type)) == 0;
    for (const Function* f : registered_functions()) {
        if (!ok) break;
        ok = add_twin(module, modname, *f);
    }
    Py_XDECREF(modname);
    if (!ok) Py_CLEAR(module);
    return module;
}

}  // namespace

PyObject* buffer_of(Series&& v) { return make_buffer(std::move(v), 'd'); }
PyObject* buffer_of(std::vector<std::int64_t>&& v) { return make_buffer(std::move(v), 'q'); }

}  // namespace vorn::py

PyMODINIT_FUNC PyInit__native(void) {
    const std::int64_t interp = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interp < 0) return nullptr;
    if (vorn::py::cached) {
        if (interp != vorn::py::cached_interpreter) {
            PyErr_SetString(PyExc_ImportError, "vorn._native serves one interpreter per process");
            return nullptr;
        }
        return Py_NewRef(vorn::py::cached);
    }
    PyObject* module = vorn::py::create();
    if (!module) return nullptr;
    vorn::py::cached = Py_NewRef(module);
    vorn::py::cached_interpreter = interp;
    return module;
}
