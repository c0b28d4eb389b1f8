/*
 * Turns a domain's settings text into calls on the log, word by word in the order of the text, so
 * a key given twice is applied twice and the later value is set last. apply_log_levels cuts each
 * word at "=" and apply_word picks the setter by key. A category the text does not name is not
 * touched here.
 */
#include "accounts/domain_log_levels.h"

#include <string_view>

#include "channel/server_settings.h"
#include "core/log.h"
#include "core/split_join.h"
#include "sip/packet_log.h"

namespace {

struct category_key {
    std::string_view key;
    log_category category;
};

// Two keys differ from their enumerators: "register" sets reg and "tftp" sets prov.
constexpr category_key category_keys[] = {
    {"general", log_category::general}, {"sip", log_category::sip},     {"media", log_category::media},
    {"app", log_category::app},         {"email", log_category::email}, {"webserver", log_category::webserver},
    {"register", log_category::reg},    {"snmp", log_category::snmp},   {"trunk", log_category::trunk},
    {"soap", log_category::soap},       {"tftp", log_category::prov},   {"webclient", log_category::webclient},
    {"pstn", log_category::pstn},       {"tls", log_category::tls},     {"ldap", log_category::ldap},
    {"config", log_category::config},
};

// The in-memory log of a domain keeps at most this many messages, and a
// negative length (which would keep every message) counts as none.
constexpr int32_t longest_domain_log = 500;

// A category key returns at once; a key that matches nothing is ignored without a message.
void apply_word(int32_t domain, const str& key, const str& value, bool stopped) {
    for (const category_key& k : category_keys)
        if (key.view() == k.key) return set_domain_log_level(domain, k.category, value);
    if (key == "length") {
        int32_t length = value.to_int();
        // Clamps to 0..500: -5 becomes 0, 120 stays and 800 becomes 500.
        set_domain_log_length(domain, length < 0 ? 0 : length > longest_domain_log ? longest_domain_log : length);
    } else if (key == "duration") {
        set_domain_log_duration(domain, value, stopped);
    }
}

}  // namespace

void apply_log_levels(int32_t domain, const str& text, bool stopped) {
    for (const str& word : split_words(text, ' ')) {
        int equals = word.find_char('=');
        // "sip=3" has "=" at 3 and gives "sip" and "3"; a bare word is a key with an empty value.
        if (equals < 0)
            apply_word(domain, word, str(), stopped);
        else
            apply_word(domain, word.left(equals), word.mid(equals + 1), stopped);
    }
    erase_sip_log_filter(domain);
    post_sip_filter(domain, text);
}
