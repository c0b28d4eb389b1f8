#include "script/natives/random_natives.h"

#include <cstdint>

#include "core/random.h"
#include "script/js_values.h"

duk_ret_t js_random_bytes(duk_context* ctx) {
    int32_t count = duk_require_int(ctx, 0);
    if (duk_get_top(ctx) > 1) {
        duk_size_t size = 0;
        const char* alphabet = duk_require_lstring(ctx, 1, &size);
        if (count <= 0 || size == 0) {
            duk_push_string(ctx, "");
            return 1;
        }
        // Built in the engine's memory, so that its ceiling bounds the count.
        auto* text = static_cast<char*>(duk_push_fixed_buffer(ctx, static_cast<duk_size_t>(count)));
        for (int32_t i = 0; i < count; ++i)
            text[i] = alphabet[static_cast<uint32_t>(random_int()) % static_cast<uint32_t>(size)];
        duk_buffer_to_string(ctx, -1);
        return 1;
    }
    uint8_t* bytes = js_push_new_bytes(ctx, count);
    for (int32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(random_int());
    return 1;
}

duk_ret_t js_random(duk_context* ctx) {
    int32_t low = duk_require_int(ctx, 0);
    int32_t high = duk_require_int(ctx, 1);
    uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
    if (span == 0) {
        duk_push_int(ctx, 0);
        return 1;
    }
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) r |= (static_cast<uint32_t>(random_int()) & 0xff) << (8 * i);
    duk_push_int(ctx, static_cast<int32_t>(static_cast<uint32_t>(low) + r % span));
    return 1;
}
