/*
 * `rc4_init` permutes the 256 byte values by the key, and `rc4_crypt` goes on swapping them while
 * it draws one key-stream byte per data byte, so calls on one state must follow the order of the
 * stream.
 */
#include "crypto/rc4.h"

void rc4_init(rc4_state& state, const str& key) {
    state.i = 0;
    state.j = 0;
    for (int x = 0; x < 256; ++x) state.s[x] = static_cast<uint8_t>(x);
    int n = key.length();
    uint8_t t = 0;
    for (int x = 0; x < 256; ++x) {
        uint8_t k = n == 0 ? 0 : static_cast<uint8_t>(key.at(x % n));
        t = static_cast<uint8_t>(t + state.s[x] + k);
        uint8_t tmp = state.s[x];
        state.s[x] = state.s[t];
        state.s[t] = tmp;
    }
}

str rc4_crypt(rc4_state& state, const str& data) {
    int n = data.length();
    if (n == 0) return str();
    str out(nullptr, n);
    char* o = out.c_str_writable();
    const char* in = data.c_str();
    uint8_t i = state.i, j = state.j;
    uint8_t* s = state.s;
    for (int x = 0; x < n; ++x) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        uint8_t tmp = s[i];
        s[i] = s[j];
        s[j] = tmp;
        // The index sum wraps at 256: s[i] = 200 and s[j] = 100 pick s[44].
        o[x] = static_cast<char>(static_cast<uint8_t>(in[x]) ^ s[static_cast<uint8_t>(s[i] + s[j])]);
    }
    state.i = i;
    state.j = j;
    return out;
}
