/*
 * Turns Python arguments into core values and core results back into Python objects. The loaders
 * read a series from an exact list, an exact tuple, a one-dimensional numeric buffer or any other
 * sequence, read integers through __index__, and read floats, bools and str; on failure they
 * return false and leave the Python error set. The to_py overloads build fresh lists, floats, ints
 * and str. raise maps a VornError to ValueError, and rename_type_error rewraps a pending TypeError
 * under the parameter's name. Converting an element can run Python code, so the loops hold
 * references and re-read sizes as they go.
 */
#include "python/convert.hpp"

#include <algorithm>
#include <cstring>

namespace vorn::py {

namespace {

// Element-wise copy of a one-dimensional buffer of any real numeric format.
template <class T>
void copy_strided(const Py_buffer& view, double* out) {
    const char* p = static_cast<const char*>(view.buf);
    // A null strides array means C-contiguous, so the step is one item. memcpy reads each item
    // without assuming the buffer is aligned for T.
    const Py_ssize_t stride = view.strides ? view.strides[0] : view.itemsize;
    for (Py_ssize_t i = 0; i < view.shape[0]; ++i, p += stride) {
        T x;
        std::memcpy(&x, p, sizeof(T));
        out[i] = static_cast<double>(x);
    }
}

// Returns true when the buffer was one-dimensional and of a format we read;
// false leaves no error set and the caller takes the sequence path.
bool load_buffer(PyObject* obj, Series& out) {
    Py_buffer view;
    // PyBUF_RECORDS_RO asks for format, shape and strides, so strided views are accepted. A
    // refusal is cleared so the caller can fall back to iteration.
    if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    // Under the buffer protocol, a null format means unsigned bytes.
    const char* fmt = view.format ? view.format : "B";
    // Only one prefix is stripped. '>' or '!' stays in place and fails the single-character test
    // below, so such buffers take the sequence path.
    if (*fmt == '@' || *fmt == '=' || *fmt == '<') ++fmt;  // native byte order on every supported target
    // Only a bare type code qualifies. Struct formats such as "2d" or "dd" are rejected here.
    bool ok = view.ndim == 1 && fmt[0] != '\0' && fmt[1] == '\0';
    if (ok) {
        const std::size_t n = static_cast<std::size_t>(view.shape[0]);
        const Py_ssize_t size = view.itemsize;
        out.resize(n);
        double* dst = out.data();
        const bool contiguous = !view.strides || view.strides[0] == size;
        switch (fmt[0]) {
            case 'd':
                // The itemsize is checked against the code because a buffer's declared size
                // decides how its bytes are read. A bulk memcpy is used only when the items are
                // packed.
                if (size != 8) { ok = false; break; }
                if (contiguous) {
                    if (n) std::memcpy(dst, view.buf, n * sizeof(double));
                } else {
                    copy_strided<double>(view, dst);
                }
                break;
            case 'f':
                if (size != 4) { ok = false; break; }
                copy_strided<float>(view, dst);
                break;
            // Signed codes dispatch on itemsize, not on the letter, so an 'l' of 4 or 8 bytes is
            // read either way. Values above 2^53 round when stored as double.
            case 'b': case 'h': case 'i': case 'l': case 'q': case 'n':
                if (size == 1) copy_strided<std::int8_t>(view, dst);
                else if (size == 2) copy_strided<std::int16_t>(view, dst);
                else if (size == 4) copy_strided<std::int32_t>(view, dst);
                else if (size == 8) copy_strided<std::int64_t>(view, dst);
                else ok = false;
                break;
            case 'B': case 'H': case 'I': case 'L': case 'Q': case 'N': case '?':
                if (size == 1) copy_strided<std::uint8_t>(view, dst);
                else if (size == 2) copy_strided<std::uint16_t>(view, dst);
                else if (size == 4) copy_strided<std::uint32_t>(view, dst);
                else if (size == 8) copy_strided<std::uint64_t>(view, dst);
                else ok = false;
                // Bool bytes are normalised, so a stored byte of 2 becomes 1.0.
                if (ok && fmt[0] == '?')
                    for (std::size_t i = 0; i < n; ++i) dst[i] = dst[i] != 0.0 ? 1.0 : 0.0;
                break;
            default:
                ok = false;
        }
        // out was already resized to n. Without clearing it, the sequence path's push_back would
        // append after n stale values.
        if (!ok) out.clear();
    }
    PyBuffer_Release(&view);
    return ok;
}

}  // namespace

// On success the view stays held and the caller must release it. Only format 'd' with itemsize 8
// and a stride of 8 (or null strides) is accepted; any other buffer is released here.
bool borrow_float64(PyObject* obj, Py_buffer& view) {
    if (!PyObject_CheckBuffer(obj) || PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    const char* fmt = view.format ? view.format : "B";
    if (*fmt == '@' || *fmt == '=' || *fmt == '<') ++fmt;
    const bool ok = view.ndim == 1 && fmt[0] == 'd' && fmt[1] == '\0' && view.itemsize == 8 &&
                    (!view.strides || view.strides[0] == 8);
    if (!ok) PyBuffer_Release(&view);
    return ok;
}

namespace {

inline bool element(PyObject* item, double& out) {
    // Exact floats are read directly, with no call into Python.
    if (PyFloat_CheckExact(item)) {
        out = PyFloat_AS_DOUBLE(item);
        return true;
    }
    // __float__ may run arbitrary code, including code that mutates the
    // container: keep the element alive across the call.
    Py_INCREF(item);
    out = PyFloat_AsDouble(item);
    Py_DECREF(item);
    // -1.0 is a legitimate value, so only a pending error marks failure.
    return !(out == -1.0 && PyErr_Occurred());
}

}  // namespace

bool load_series(PyObject* obj, Series& out) {
    out.clear();
    // str passes PySequence_Check, so it is rejected by name before the sequence path can take it.
    if (PyUnicode_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "expected a sequence of numbers, got str");
        return false;
    }
    if (PyList_CheckExact(obj)) {
        // Re-read the size every step: an element's __float__ may resize the list.
        Py_ssize_t n = PyList_GET_SIZE(obj);
        out.resize(static_cast<std::size_t>(n));
        Py_ssize_t i = 0;
        for (; i < PyList_GET_SIZE(obj); ++i) {
            double d;
            if (!element(PyList_GET_ITEM(obj, i), d)) return false;
            // n tracks out's length. If a list of 3 grows by two during the first __float__, i = 3
            // and 4 push_back, giving 5.
            if (i < n) out[static_cast<std::size_t>(i)] = d;
            else out.push_back(d), ++n;
        }
        // This trims out when the list shrank: a list that drops to 1 item stops at i = 1, and out
        // keeps 1 value.
        out.resize(static_cast<std::size_t>(i));
        return true;
    }
    // A tuple cannot change size, so n is read once and items are written in place.
    if (PyTuple_CheckExact(obj)) {
        const Py_ssize_t n = PyTuple_GET_SIZE(obj);
        out.resize(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!element(PyTuple_GET_ITEM(obj, i), out[static_cast<std::size_t>(i)])) return false;
        return true;
    }
    // Buffers are tried before generic iteration, so a numpy array is copied in bulk rather than
    // item by item.
    if (PyObject_CheckBuffer(obj) && load_buffer(obj, out)) return true;
    if (!PySequence_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "expected a sequence of numbers, got %.200s", Py_TYPE(obj)->tp_name);
        return false;
    }
    // A failing __length_hint__ is cleared and treated as 0. A claim of 10^12 still reserves only
    // 1,048,576 doubles.
    Py_ssize_t hint = PyObject_LengthHint(obj, 0);
    if (hint < 0) {
        PyErr_Clear();
        hint = 0;
    }
    // A length is the object's claim, not a promise: it may size the first allocation only up to a bound.
    out.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(hint, Py_ssize_t{1} << 20)));
    PyObject* it = PyObject_GetIter(obj);
    if (!it) return false;
    // PyIter_Next returns null both at exhaustion and on error, and the final PyErr_Occurred tells
    // the two apart.
    while (PyObject* item = PyIter_Next(it)) {
        double d;
        bool ok = element(item, d);
        Py_DECREF(item);
        if (!ok) {
            Py_DECREF(it);
            return false;
        }
        out.push_back(d);
    }
    Py_DECREF(it);
    return !PyErr_Occurred();
}

bool load_u64(PyObject* obj, std::uint64_t& out) {
    // __index__ only: a float is a TypeError, a negative int an OverflowError.
    PyObject* idx = PyNumber_Index(obj);
    if (!idx) return false;
    out = PyLong_AsUnsignedLongLong(idx);
    Py_DECREF(idx);
    // 2^64-1 is a valid value, so the -1 sentinel needs the error check.
    return !(out == static_cast<std::uint64_t>(-1) && PyErr_Occurred());
}

bool load_i64(PyObject* obj, std::int64_t& out) {
    PyObject* idx = PyNumber_Index(obj);
    if (!idx) return false;
    // Values outside the int64 range raise OverflowError here.
    out = PyLong_AsLongLong(idx);
    Py_DECREF(idx);
    return !(out == -1 && PyErr_Occurred());
}

bool load_i64_sequence(PyObject* obj, std::vector<std::int64_t>& out) {
    out.clear();
    // str is refused even though it is iterable.
    if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "expected a sequence of integers, got %.200s", Py_TYPE(obj)->tp_name);
        return false;
    }
    // Iterate rather than index: an element's __index__ may change the sequence.
    PyObject* it = PyObject_GetIter(obj);
    if (!it) return false;
    while (PyObject* item = PyIter_Next(it)) {
        std::int64_t v = 0;
        const bool ok = load_i64(item, v);
        Py_DECREF(item);
        if (!ok) {
            Py_DECREF(it);
            return false;
        }
        out.push_back(v);
    }
    Py_DECREF(it);
    return !PyErr_Occurred();
}

bool load_f64(PyObject* obj, double& out) {
    if (PyFloat_CheckExact(obj)) {
        out = PyFloat_AS_DOUBLE(obj);
        return true;
    }
    // Ints and objects with __float__ go through here, so 3 becomes 3.0. -1.0 needs the error
    // check to tell a value from a failure.
    out = PyFloat_AsDouble(obj);
    return !(out == -1.0 && PyErr_Occurred());
}

bool load_flag(PyObject* obj, bool& out) {
    // Only real bools pass this test. An int 1 falls through and ends in TypeError.
    if (PyBool_Check(obj)) {
        out = obj == Py_True;
        return true;
    }
    // NumPy's bool scalar, recognised by its type name so NumPy stays optional.
    const char* name = Py_TYPE(obj)->tp_name;
    // Both spellings of numpy's bool type name are matched.
    if (std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0) {
        int t = PyObject_IsTrue(obj);
        if (t < 0) return false;
        out = t != 0;
        return true;
    }
    PyErr_Format(PyExc_TypeError, "expected bool, got %.200s", Py_TYPE(obj)->tp_name);
    return false;
}

bool load_text(PyObject* obj, std::string& out) {
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "expected str, got %.200s", Py_TYPE(obj)->tp_name);
        return false;
    }
    Py_ssize_t n = 0;
    // This fails for strings holding lone surrogates. Assigning with an explicit length keeps any
    // embedded NULs.
    const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
    if (!s) return false;
    out.assign(s, static_cast<std::size_t>(n));
    return true;
}

bool check_tuple_size(PyObject* obj, std::size_t n) {
    // Tuple subclasses pass, but a list of the right length is rejected.
    if (PyTuple_Check(obj) && static_cast<std::size_t>(PyTuple_GET_SIZE(obj)) == n) return true;
    if (PyTuple_Check(obj))
        PyErr_Format(PyExc_TypeError, "expected a tuple of %zu items, got %zd", n, PyTuple_GET_SIZE(obj));
    else
        PyErr_Format(PyExc_TypeError, "expected a tuple of %zu items, got %.200s", n, Py_TYPE(obj)->tp_name);
    return false;
}

PyObject* sequence_of(PyObject* obj) {
    if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "expected a sequence, got %.200s", Py_TYPE(obj)->tp_name);
        return nullptr;
    }
    // The result is a new reference to a list or tuple, which the caller must release.
    return PySequence_Fast(obj, "expected a sequence");
}

PyObject* to_py(const Series& v) {
    const Py_ssize_t n = static_cast<Py_ssize_t>(v.size());
    PyObject* list = PyList_New(n);
    if (!list) return nullptr;
    // Floats are immutable: a run of equal values (warm-up NaN, pattern and
    // signal series of 0.0) shares one object instead of allocating each.
    // Bit patterns are compared so -0.0 and 0.0 stay distinct.
    PyObject* prev = nullptr;
    std::uint64_t prev_bits = 0;
    PyObject* zero = nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const double x = v[static_cast<std::size_t>(i)];
        std::uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        PyObject* f;
        if (prev && bits == prev_bits) {
            f = Py_NewRef(prev);
        } else if (bits == 0 && zero) {
            f = Py_NewRef(zero);
        } else {
            f = PyFloat_FromDouble(x);
            if (!f) {
                Py_DECREF(list);
                return nullptr;
            }
            // This is a borrowed pointer; the list owns the object and keeps it alive for the rest
            // of the loop.
            if (bits == 0) zero = f;
        }
        PyList_SET_ITEM(list, i, f);
        prev = f;
        prev_bits = bits;
    }
    return list;
}

PyObject* to_py(const std::vector<std::int64_t>& v) {
    const Py_ssize_t n = static_cast<Py_ssize_t>(v.size());
    PyObject* list = PyList_New(n);
    if (!list) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* o = PyLong_FromLongLong(v[static_cast<std::size_t>(i)]);
        if (!o) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, o);
    }
    return list;
}

PyObject* to_py(double v) { return PyFloat_FromDouble(v); }
PyObject* to_py(bool v) { return PyBool_FromLong(v); }
PyObject* to_py(std::int64_t v) { return PyLong_FromLongLong(v); }
PyObject* to_py(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
PyObject* to_py(int v) { return PyLong_FromLong(v); }
PyObject* to_py(const std::string& v) {
    // "replace" turns invalid UTF-8 into U+FFFD instead of failing the conversion.
    return PyUnicode_DecodeUTF8(v.data(), static_cast<Py_ssize_t>(v.size()), "replace");
}
PyObject* to_py(std::monostate) { Py_RETURN_NONE; }

PyObject* raise(const VornError& e) {
    std::string msg = e.message();
    PyObject* text = PyUnicode_DecodeUTF8(msg.data(), static_cast<Py_ssize_t>(msg.size()), "replace");
    if (text) {
        PyErr_SetObject(PyExc_ValueError, text);
        Py_DECREF(text);
    }
    // The result is always null, so callers can return it directly as their error result.
    return nullptr;
}

void rename_type_error(const char* param) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // Normalising ensures value is an exception instance for %S formatting and for setting the
    // cause.
    PyErr_NormalizeException(&type, &value, &tb);
    // The traceback is attached to the instance so the chained cause keeps it after tb is
    // released.
    if (tb) PyException_SetTraceback(value, tb);
    // %S uses str(value). A TypeError "expected bool, got int" on the parameter adjust becomes
    // "argument 'adjust': expected bool, got int".
    PyObject* msg = PyUnicode_FromFormat("argument '%s': %S", param, value);
    PyObject* outer = msg ? PyObject_CallOneArg(PyExc_TypeError, msg) : nullptr;
    Py_XDECREF(msg);
    // If building the new exception failed, that failure is the pending error instead of the
    // original.
    if (outer) {
        PyException_SetCause(outer, Py_NewRef(value));  // steals the new reference
        PyErr_SetObject(PyExc_TypeError, outer);
        Py_DECREF(outer);
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
}

}  // namespace vorn::py
