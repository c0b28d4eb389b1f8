// The stop at a broken invariant.
#include "core/invariants.h"

#include <cstdio>
#include <cstdlib>

void invariant_failed(const char* structure, const char* what) {
    fprintf(stderr, "%s: invariant broken: %s\n", structure, what);
    fflush(stderr);
    abort();
}
