#include "system/registry.h"

#include "core/no_destroy.h"

namespace {
str* values() {
    static no_destroy<str[setting_count]> v;
    return v.value;
}
}  // namespace

void ctrl_read_registry(int index, str& out) {
    if (index < 0 || index >= setting_count) {
        out.clear();
        return;
    }
    out = values()[index];
}

void ctrl_write_registry(int index, const str& value) {
    if (index < 0 || index >= setting_count) return;
    values()[index] = value;
    if (index == setting_thread_level) {
        str text(value);
        text += nul_str;
        apply_thread_level(text.c_str());
    }
}
