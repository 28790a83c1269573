/* The same calls (10^6, or the count given second; 0 measures the set-up) of a one-line function through the CPython API in C:
 * the function compiled once, then per call an argument tuple of one float,
 * the call, the result as a double.  With a thread count T > 1, T threads
 * each make the calls, taking the interpreter lock per call (as worker
 * threads must). */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static PyObject *fn;
static long calls = 1000000;

static void *run(void *perCall) {
    double s = 0;
    /* A worker keeps its interpreter state from its first call on. */
    if (perCall) {
        PyGILState_Ensure();
        PyEval_SaveThread();
    }
    for (long i = 1; i <= calls; i++) {
        PyGILState_STATE st = 0;
        if (perCall) st = PyGILState_Ensure();
        PyObject *args = Py_BuildValue("(d)", (double)i);
        PyObject *r = PyObject_Call(fn, args, NULL);
        s += PyFloat_AsDouble(r);
        Py_DECREF(r);
        Py_DECREF(args);
        if (perCall) PyGILState_Release(st);
    }
    printf("s=%.0f\n", s);
    return NULL;
}

int main(int argc, char **argv) {
    int threads = argc > 1 ? atoi(argv[1]) : 1;
    if (argc > 2) calls = atol(argv[2]);
    Py_InitializeEx(0);
    PyObject *ns = PyDict_New();
    PyDict_SetItemString(ns, "__builtins__", PyEval_GetBuiltins());
    PyObject *r = PyRun_String("def f(x):\n    return x * 2.0 + 1.0\n", Py_file_input, ns, ns);
    Py_XDECREF(r);
    fn = PyDict_GetItemString(ns, "f");
    if (threads <= 1) {
        run(NULL);
        return 0;
    }
    PyThreadState *main = PyEval_SaveThread();
    pthread_t t[64];
    for (int k = 0; k < threads && k < 64; k++) pthread_create(&t[k], NULL, run, (void *)1);
    for (int k = 0; k < threads && k < 64; k++) pthread_join(t[k], NULL);
    PyEval_RestoreThread(main);
    return 0;
}
