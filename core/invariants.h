// Self-checks of the in-memory structures (id sets, row-page chains, value
// indexes).
//
// Each structure offers `check_invariants()`, which returns null when it is
// sound and otherwise says what is broken; tests and fuzz targets call it
// in every build.  With the build option CALVORN_INVARIANTS (on in the
// sanitizer build of the test command, off otherwise) the structures also
// check themselves after each change and stop the process at the first
// broken invariant, at the change that broke it.  The checks cost work in
// proportion to the structure (or to the part of it the change touched), so
// an optimised build leaves them out.
#pragma once

#ifdef CALVORN_INVARIANTS
constexpr bool invariant_checks = true;
#else
constexpr bool invariant_checks = false;
#endif

// Writes "<structure>: invariant broken: <what>" to standard error and
// aborts.  Only for a broken invariant of our own structures, never for bad
// input.
[[noreturn]] void invariant_failed(const char* structure, const char* what);

// After a change: aborts through invariant_failed when the checks are built
// in and `broken` (the result of a check_invariants) is not null.
inline void check_after_change(const char* structure, const char* broken) {
    if constexpr (invariant_checks) {
        if (broken) invariant_failed(structure, broken);
    }
}
