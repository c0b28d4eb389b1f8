#include "accounts/account_settings.h"

#include "calls/capture_setting.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The kinds that keep their settings in a table of their own, in the order
// they are tried.
constexpr const char* kind_tables[] = {"extensions", "attendants", "callingcards", "hunts",       "hoots",  "srvflags",
                                       "ivrnodes",   "alerts",     "acds",         "conferences", "orbits"};

// An extension's capture setting: "true" while it is on; a setting that has
// run out is cleared at once.
str extension_capture(db_table& extensions, int32_t row) {
    str value = extensions.get(row, str("pcap"));
    if (pcap_setting_active(value)) return str("true");
    if (!value.empty() && extensions.exists(row)) extensions.set(row, str("pcap"), str(), db_write::notify);
    return str();
}

// The first non-empty of the domain column, the system setting and "en".
str language(int32_t domain, const char* column, int setting) {
    str value = memory_table(table_id::domains).get(domain, str(column));
    if (!value.empty()) return value;
    ctrl_read_registry(setting, value);
    return value.empty() ? str("en") : value;
}

}  // namespace

str get_account_setting(int32_t account, const str& column) {
    db_table& users = memory_table(table_id::users);
    int32_t row = users.get(account, str("id")).to_int();
    str type = users.get(account, str("type"));
    for (const char* kind : kind_tables) {
        if (type != kind) continue;
        db_table& table = table_by_name(type);
        if (table.column_index(column) < 0) break;
        if (type == "extensions" && column == "pcap") return extension_capture(table, row);
        return table.get(row, column);
    }
    if (users.column_index(column) >= 0) return users.get(account, column);
    return str();
}

str get_account_audio_language(int32_t account, int32_t domain) {
    if (account != 0) {
        str value = get_account_setting(account, str("lang_audio"));
        if (!value.empty()) return value;
    }
    return get_domain_audio_language(domain);
}

str get_domain_audio_language(int32_t domain) { return language(domain, "lang_audio", setting_language_audio); }

str get_domain_tones_language(int32_t domain) { return language(domain, "lang_tones", setting_language_tones); }
