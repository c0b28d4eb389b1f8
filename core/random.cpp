#include "core/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

str random_bytes(int count) {
    if (count <= 0) return str();
    str out(nullptr, count);
    char* p = out.c_str_writable();
    int done = 0;
    while (done < count) {
        ssize_t n = getrandom(p + done, static_cast<size_t>(count - done), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Without a random source no key or token can be made safely.
            perror("getrandom");
            abort();
        }
        done += static_cast<int>(n);
    }
    return out;
}
