#include "media/ringtone_header.h"

#include "core/log.h"
#include "core/regex.h"

ringtone_services& ringtone_services_to_install() {
    static ringtone_services services;
    return services;
}

void add_ringtone_header(sip_message& invite, const str& name, const str& user_agent, const str& web_addresses) {
    const ringtone_services& s = ringtone_services_to_install();
    std::vector<ringtone_vendor> entries;
    const ringtone_vendor* match = nullptr;
    if (s.find_ringtone && s.expand_placeholders && s.find_ringtone(name, entries)) {
        for (const ringtone_vendor& entry : entries)
            if (entry.ua.empty() || !regex_apply_flag(user_agent, entry.ua, true).empty()) {
                match = &entry;
                break;
            }
    }
    if (match == nullptr) {
        log_message(log_category::sip, 3, str("Could not find ringtone in ringtones.xml %s", format_arg_str(name)));
        return;
    }
    if (match->text.empty()) return;
    std::map<str, str> values;
    values[str("from-uri")] = invite.from().uri().to_string();
    values[str("to-uri")] = invite.to().uri().to_string();
    values[str("domain")] = invite.to().uri().host_lowercase();
    values[str("http-adr")] = web_addresses.field(0, ' ');
    values[str("https-adr")] = web_addresses.field(1, ' ');
    str value = s.expand_placeholders(match->text, values);
    if (match->kind == "call-info")
        invite.add_header(str("Call-Info"), str(), value);
    else if (match->kind == "answer-mode")
        invite.add_header(str("Answer-Mode"), str(), value);
    else
        invite.add_header(str("Alert-Info"), str(), value);
}
