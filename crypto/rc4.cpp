#include "crypto/rc4.h"

void rc4_init(rc4_state& state, const str& key) {
    state.i = 0;
    state.j = 0;
    for (int x = 0; x < 256; ++x) state.s[x] = x;
    int n = key.length();
    int t = 0;
    for (int x = 0; x < 256; ++x) {
        int k = n == 0 ? 0 : key.at(x % n);
        t = (t + state.s[x] + k) & 255;
        int32_t tmp = state.s[x];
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
    int32_t i = state.i, j = state.j;
    int32_t* s = state.s;
    for (int x = 0; x < n; ++x) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        int32_t tmp = s[i];
        s[i] = s[j];
        s[j] = tmp;
        o[x] = static_cast<char>(static_cast<uint8_t>(in[x]) ^ static_cast<uint8_t>(s[(s[i] + s[j]) & 255]));
    }
    state.i = i;
    state.j = j;
    return out;
}
