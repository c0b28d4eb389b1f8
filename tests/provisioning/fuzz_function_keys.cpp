// Fuzz target for stored function keys, which users and administrators
// enter.  Input: a device's button list JSON, which is also the template's
// keys and its model defaults; the resolved list goes through every key
// writer and the template's JSON form.  Beyond not crashing: the Yealink
// text has exactly seven lines per key (six settings and the empty line
// between keys), the VTech autodial text one line per key whose number can
// name a setting, no line writer's text holds a carriage return, and the
// Panasonic text form has only whole key blocks of four CR LF lines.
#include <cstdint>
#include <cstdlib>

#include "../fuzz_scratch.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "provisioning/function_keys.h"
#include "provisioning/key_resolution.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {

int32_t domain = 0, account = 0, device = 0, templ = 0;
const str mac("0004F2ABCDEF");

void set_up() {
    init_tables();
    create_domain({str("pbx.test")});
    domain = find_domain_exact(str("pbx.test"));
    account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    int32_t row = memory_table(table_id::extensions).new_row(false);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    device = memory_table(table_id::macs).new_row(false);
    templ = memory_table(table_id::btmpl).new_row(false);
    db_table& macs = memory_table(table_id::macs);
    macs.set(device, str("adr"), mac, db_write::none);
    macs.set(device, str("templ"), str(templ, 0), db_write::none);
    macs.set(device, str("vendor"), str("v"), db_write::none);
    macs.set(device, str("model"), str("m"), db_write::none);
}

int count(const str& text, char c) {
    int n = 0;
    for (int i = 0; i < text.length(); ++i) n += text.at(i) == c;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_fuzz_scratch("function_keys");
    if (size > 16384 || !ready) return 0;
    static bool tables = false;
    if (!tables) {
        set_up();
        tables = true;
    }
    str input(data, static_cast<int>(size));
    load_account_buttons(device, input);
    load_button_profile(templ, input);
    set_model_button_defaults(domain, templ, input);
    button_list keys;
    load_model_buttons(domain, account, mac, keys);
    int written = 0, named = 0;
    for (const button& key : keys) {
        written += !(key.type == "local");
        named += usable_name(domain, key.number);
    }
    str yealink = yealink_buttons(account, mac, str("T38G"));
    if (count(yealink, '\n') != (written ? 7 * written - 1 : 0)) abort();
    str autodial = vtech_buttons2(account, mac);
    if (count(autodial, '\n') != (named ? named - 1 : 0)) abort();
    for (const str& text : {yealink, avaya_buttons(account, mac, str()), aastra_buttons(account, mac), autodial,
                            vtech_buttons(account, mac), vtech_buttons3(account, mac), shandong_buttons(account, mac)})
        if (text.contains_char('\r')) abort();
    tuvo_buttons(account, mac, str("http://h"));
    ale_buttons(account, mac, str());
    spa_buttons(account, mac);
    htek_buttons(account, mac);
    auerswald_buttons(account, mac);
    maxwell_buttons(account, mac);
    grandstream_buttons(account, mac);
    grandstream2_buttons(account, mac);
    secret_ranges secrets;
    str fanvil = fanvil2_buttons(account, mac, str("g"), str("https://h"), secrets);
    for (const auto& [at, length] : secrets)
        if (at < 0 || length <= 0 || at + length > fanvil.length()) abort();
    if (fanvil1_buttons(account, mac, str("g")).contains_char('\r')) abort();
    str panasonic = panasonic_buttons(account, mac, str("UT1X"));
    if (count(panasonic, '\r') % 4 != 0) abort();
    for (int i = 0; i < panasonic.length(); ++i)
        if (panasonic.at(i) == '\r' && (i + 1 == panasonic.length() || panasonic.at(i + 1) != '\n')) abort();
    panasonic_buttons(account, mac, str("Flex"));
    panasonic_buttons(account, mac, str());
    polycom_buttons(account, mac);
    polycom_adrbook(account, mac);
    template_buttons_json(domain, account, templ, mac);
    load_account_buttons(device, str());
    return 0;
}
