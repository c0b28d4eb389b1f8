// Storage for a process-wide object that is built once and never destroyed.
//
// The threads of the process are never joined, so objects that every thread
// uses (the string lock, the shared constant strings) must outlive the static
// destructors that run at exit.  A constexpr-constructible T placed in a
// constinit no_destroy exists before any static constructor runs.
#pragma once

#include <utility>

template <class T>
union no_destroy {
    template <class... A>
    constexpr explicit no_destroy(A&&... a) : value(std::forward<A>(a)...) {}
    ~no_destroy() {}
    T value;
};
