// The two code paths of the public-key arithmetic (crypto/cpu_features.h):
// the checks against published vectors and OpenSSL run once on each.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "crypto/cpu_features.h"

// Runs `check` with the portable products forced, then with MULX, ADCX and
// ADOX where the CPU has them (saying so where it does not); failures name
// the path.  The instructions are back in use afterwards.
template <class F>
void on_each_public_key_path(F check) {
    for (bool portable : {true, false}) {
        if (!portable && !cpu_crypto().adx) {
            printf("this CPU lacks MULX, ADCX and ADOX: only the portable products ran\n");
            break;
        }
        SCOPED_TRACE(portable ? "portable products" : "MULX, ADCX and ADOX");
        public_key_force_portable(portable);
        check();
    }
    public_key_force_portable(false);
}
