// Tables of native objects that scripts address by a numeric id (hash
// states, canvases): the id of `this` for their methods, and new ids.
// They hold memory that the engine's heap ceiling does not see, so each
// table has a cap of its own.  Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/random.h"
#include "duktape.h"

// The entry named by this.id; null when `this` has no "id" or the table
// no entry of that id.
template <class T>
T* js_this_entry(duk_context* ctx, std::map<int32_t, T>& table) {
    duk_push_this(ctx);
    bool has_id = duk_is_object(ctx, -1) && duk_has_prop_string(ctx, -1, "id");
    int32_t id = 0;
    if (has_id) {
        duk_get_prop_string(ctx, -1, "id");
        id = duk_get_int(ctx, -1);
        duk_pop(ctx);
    }
    duk_pop(ctx);
    if (!has_id) return nullptr;
    auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

// A new entry under an id drawn at random from 0 to 2^30 - 1 and
// incremented past the ids in use; -1 when the table holds `limit`
// entries.
template <class T>
int32_t js_new_entry(std::map<int32_t, T>& table, size_t limit) {
    if (table.size() >= limit) return -1;
    int32_t id = random_range(0, 1 << 30);
    while (table.contains(id)) id = id == INT32_MAX ? 0 : id + 1;
    table.emplace(id, T());
    return id;
}
