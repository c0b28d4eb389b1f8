// The Tuvo key writer: one <fkey idx= context= label= perm="RW"> element per
// key, its body a phone function ("line", "blf <sip:...>", "speed ...",
// "keyevent ...", ...).
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/format.h"
#include "core/split_join.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
str fkey(const button& key, const str& context, const str& label, const str& body) {
    return str("<fkey idx=\"%m\" context=\"%m\" label=\"%m\" perm=\"RW\">%m</fkey>", format_arg_str(key.number),
               format_arg_str(context), format_arg_str(label), format_arg_str(body));
}
// The percent-encoded text.
str enc(const str& text) { return str("%r", format_arg_str(text)); }

struct keyevent {
    const char* type;
    const char* body;
};
constexpr keyevent fixed_bodies[] = {
    {"private", "line"},
    {"ldap", "keyevent F_DIRECTORY_SEARCH"},
    {"dnd", "keyevent F_DND"},
    {"transfer", "keyevent F_TRANSFER"},
    {"hold", "keyevent F_HOLD"},
    {"mute", "keyevent F_MUTE"},
    {"redial", "keyevent F_REDIAL"},
    {"record", "keyevent F_REC"},
};

// The element of one key ("" when its target account is missing).
str tuvo_key(const button& key, const str& label, int32_t domain, const str& base_url) {
    const str& type = key.type;
    str context = key.identity.empty() ? str("active") : key.identity;
    for (const keyevent& k : fixed_bodies)
        if (type == k.type) return fkey(key, context, label, str(k.body));
    str at_domain = str("@") + domain_name(domain);
    str pickup = domain_code(domain, "code_pickup");
    if (type == "group") return tuvo_blf_fkey(key, context, label, enc(pickup) + at_domain);
    if (type == "login")
        return tuvo_blf_fkey(key, context, label,
                             enc(domain_code(domain, "code_agent_toggle")) + enc(key.parameter) + at_domain);
    if (type == "cell") return tuvo_blf_fkey(key, context, label, enc(domain_code(domain, "code_c3")) + at_domain);
    if (type == "speed") return fkey(key, context, label, str("speed ") + key.parameter);
    if (type == "minibrowser") return fkey(key, context, label, str("url %s/app/tuvo", format_arg_str(base_url)));
    if (type == "redirect")
        return fkey(key, context, label,
                    str("keyevent F_REDIRECT") + (key.parameter.empty() ? str() : str(":") + key.parameter));
    if (type == "url") return fkey(key, context, label, str("url ") + key.parameter);
    if (type == "dtmf") return fkey(key, context, label, str("dtmf ") + key.parameter);
    if (type == "tuvo") return fkey(key, context, label, key.parameter);
    bool watches = watches_other_account(type) || type == "park" || type == "page";
    if (!watches && type != "intercom" && type != "vm") return fkey(key, context, label, str("none"));
    int32_t target = find_account(domain, key.parameter);
    if (target == 0) return str();
    str name = enc(account_name(target));
    str address;
    if (multicast_page(domain, key, address)) return fkey(key, context, label, str("multicast ") + address);
    if (watches) return tuvo_blf_pickup_fkey(key, context, label, name + at_domain, pickup);
    const char* code = type == "intercom" ? "code_intercom" : "code_govm";
    return tuvo_blf_fkey(key, context, label, enc(domain_code(domain, code)) + name + at_domain);
}
}  // namespace

str tuvo_blf_fkey(const button& key, const str& context, const str& label, const str& target) {
    return fkey(key, context, label, str("blf <sip:%s;user=phone>", format_arg_str(target)));
}

str tuvo_blf_pickup_fkey(const button& key, const str& context, const str& label, const str& target,
                         const str& pickup) {
    return fkey(key, context, label, str("blf <sip:%s;user=phone>|%s", format_arg_str(target), format_arg_str(pickup)));
}

str tuvo_buttons(int32_t account, const str& mac, const str& base_url) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> elements;
    for (const button& key : w.keys) {
        if (key.type == "local") continue;
        elements.push_back(tuvo_key(key, button_label(account, w.domain, key), w.domain, base_url));
    }
    return join(elements, '\n');
}
