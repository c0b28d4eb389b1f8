#include "system/registry.h"

#include "core/log.h"
#include "core/no_destroy.h"
#include "db/row_file.h"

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

namespace {
// Settings whose change takes effect at once.
void apply_setting(int index, const str& value) {
    switch (index) {
        case setting_log_filename:
            set_log_file(value);
            return;
        case setting_log_length:
            set_log_length(value.to_int());
            return;
        case setting_log_duration:
            set_log_duration(value, false);
            return;
        case setting_log_keep:
            set_log_keep(value.to_int());
            return;
        case setting_syslog_server_ip:
            set_syslog_server(value);
            return;
        case setting_thread_level: {
            str text(value);
            text += nul_str;
            apply_thread_level(text.c_str());
            return;
        }
        default:
            break;
    }
    int32_t category = log_category_of_setting(index);
    if (category >= 0) set_log_level(static_cast<log_category>(category), value);
}
}  // namespace

namespace {
void (*setting_poster)(const str& name, const str& value) = nullptr;
}  // namespace

void ctrl_write_registry(int index, const str& value) {
    if (index < 0 || index >= setting_count) return;
    if (!values()[index].equals(value)) {
        values()[index] = value;
        apply_setting(index, value);
    }
    // The server half's copy hears of every write, changed or not.
    if (setting_poster) setting_poster(setting_name(index), values()[index]);
}

void set_setting_poster(void (*poster)(const str& name, const str& value)) { setting_poster = poster; }

void install_registry_readers() { set_db_setting_reader(ctrl_read_registry); }
