#include "script/natives/table_natives.h"

#include <cstring>

#include "core/id_set.h"
#include "core/log.h"
#include "db/schema.h"
#include "script/js_values.h"
#include "system/location_scope.h"

namespace {

// The table the handle names: one of the two pointers, or neither.
struct table_handle {
    db_table* memory = nullptr;
    disk_table* disk = nullptr;
    str name;
    bool found() const { return memory || disk; }
};

table_handle this_table(duk_context* ctx) {
    table_handle t;
    duk_push_this(ctx);
    if (duk_is_object(ctx, -1)) t.name = js_prop_str(ctx, -1, "name");
    duk_pop(ctx);
    if (is_table_name(t.name)) {
        db_table& table = table_by_name(t.name);
        if (table.name() == t.name) t.memory = &table;
    } else if (is_disk_table_name(t.name)) {
        t.disk = &disk_table_by_name(t.name);
    }
    return t;
}

void push_ids(duk_context* ctx, const id_set& ids) {
    duk_idx_t array = duk_push_array(ctx);
    duk_uarridx_t i = 0;
    for (int id : ids) {
        duk_push_int(ctx, id);
        duk_put_prop_index(ctx, array, i++);
    }
}

duk_ret_t set_cell(duk_context* ctx, bool save) {
    table_handle t = this_table(ctx);
    int id = duk_get_int(ctx, 0);
    str column = js_value_str(ctx, 1);
    str value = js_value_str(ctx, 2);
    if (t.memory && id != 0 && t.memory->column_index(column) >= 0)
        t.memory->set(id, column, value, save ? db_write::notify : db_write::none);
    else if (t.disk && id != 0 && t.disk->column_index(column) >= 0)
        t.disk->set(id, column, value, save);
    duk_push_this(ctx);
    return 1;
}

}  // namespace

duk_ret_t js_table_add_row(duk_context* ctx) {
    table_handle t = this_table(ctx);
    bool save = duk_get_boolean(ctx, 0) != 0;
    int id = t.memory ? t.memory->new_row(save) : t.disk ? t.disk->new_row(save) : 0;
    duk_push_int(ctx, id);
    return 1;
}

duk_ret_t js_table_remove_row(duk_context* ctx) {
    table_handle t = this_table(ctx);
    int id = duk_get_int(ctx, 0);
    if (t.memory) t.memory->delete_row(id);
    if (t.disk) t.disk->delete_row(id);
    return 0;
}

duk_ret_t js_table_get(duk_context* ctx) {
    table_handle t = this_table(ctx);
    int id = duk_get_int(ctx, 0);
    str column = js_value_str(ctx, 1);
    js_push_str(ctx, t.memory ? t.memory->get(id, column) : t.disk ? t.disk->get(id, column) : str());
    return 1;
}

duk_ret_t js_table_has(duk_context* ctx) {
    table_handle t = this_table(ctx);
    int id = duk_get_int(ctx, 0);
    duk_push_boolean(ctx, t.memory ? id > 0 && t.memory->exists(id) : t.disk && t.disk->exists(id));
    return 1;
}

duk_ret_t js_table_set(duk_context* ctx) { return set_cell(ctx, !duk_is_boolean(ctx, 3) || duk_get_boolean(ctx, 3)); }

duk_ret_t js_table_set_temp(duk_context* ctx) { return set_cell(ctx, false); }

duk_ret_t js_table_count(duk_context* ctx) {
    duk_idx_t n = duk_get_top(ctx);
    table_handle t = this_table(ctx);
    location_scope scope(str("system.tableCount %s", format_arg_str(t.name)));
    auto a = [ctx](duk_idx_t i) { return js_value_str(ctx, i); };
    int count = 0;
    if (t.memory) {
        if (n == 0) count = static_cast<int>(t.memory->row_count());
        if (n == 2) count = t.memory->count(a(0), a(1));
        if (n == 4) count = t.memory->count(a(0), a(1), a(2), a(3));
    } else if (t.disk) {
        if (n == 0) count = static_cast<int>(t.disk->size());
        if (n == 2) count = t.disk->count(a(0), a(1));
    }
    duk_push_int(ctx, count);
    return 1;
}

duk_ret_t js_table_search(duk_context* ctx) {
    duk_idx_t n = duk_get_top(ctx);
    table_handle t = this_table(ctx);
    location_scope scope(str("system.tableSearch %s", format_arg_str(t.name)));
    auto a = [ctx](duk_idx_t i) { return js_value_str(ctx, i); };
    id_set ids;
    if (t.memory) {
        if (n == 0) ids = t.memory->all_rows();
        if (n == 2) ids = t.memory->select(a(0), a(1));
        if (n == 4) ids = t.memory->select2(a(0), a(1), a(2), a(3));
        if (n == 6) ids = t.memory->select3(a(0), a(1), a(2), a(3), a(4), a(5));
    } else if (t.disk) {
        if (n == 0) ids = t.disk->all_rows();
        if (n == 2) ids = t.disk->select(a(0), a(1));
        if (n == 4) ids = t.disk->select2(a(0), a(1), a(2), a(3));
        if (n == 6) ids = t.disk->select3(a(0), a(1), a(2), a(3), a(4), a(5));
    }
    push_ids(ctx, ids);
    return 1;
}

bool below_limit(const str& value, const str& limit) {
    str v = value;
    str l = limit;
    for (int width = 4;; width = 2) {
        if (v.length() < width || l.length() < width) return true;
        int order = memcmp(v.right(width).c_str(), l.right(width).c_str(), static_cast<size_t>(width));
        if (order != 0) return order < 0;
        if (v.length() <= width || l.length() <= width) return false;
        v = v.left(v.length() - width);
        l = l.left(l.length() - width);
    }
}

duk_ret_t js_drop_stats(duk_context* ctx) {
    str name = js_value_str(ctx, 0);
    str column = js_value_str(ctx, 1);
    str limit = js_value_str(ctx, 2);
    disk_table& table = disk_table_by_name(name);
    int dropped = 0;
    while (dropped < js_drop_stats_limit && table.size() > 0) {
        int id = table.first();
        if (!below_limit(table.get(id, column), limit)) break;
        table.delete_row(id);
        ++dropped;
    }
    if (dropped > 0)
        log_message(log_category::general, 8, "Dropped %d records in table %s", format_arg_int(dropped),
                    format_arg_str(name));
    return 0;
}
