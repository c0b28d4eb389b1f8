// The Fanvil key writers: the keys of one key group (the third word of the
// key's number) as <name index=...> elements or as three "prefixN Property
// :value" lines each, with a type code, a value, a title and an icon.
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
struct fanvil_key {
    int32_t code = 0;
    str value, title, icon;
    // Where the device password sits in the value (-1: none), and its length.
    int32_t secret_at = -1, secret_length = 0;
};

// The phone-browser URL: the MAC and the device's password as user and
// password at the provisioning host.
void phone_browser(const str& mac, const str& base_url, fanvil_key& k) {
    int32_t row = memory_table(table_id::macs).find(str("adr"), mac);
    if (row <= 0) return;
    str scheme, rest;
    for (const char* s : {"https://", "http://"})
        if (base_url.left(str(s).length()) == s) {
            scheme = str(s);
            rest = base_url.mid(scheme.length());
            break;
        }
    str password = memory_table(table_id::macs).get(row, str("pass"));
    k.value = scheme + mac + str(":");
    k.secret_at = k.value.length();
    k.secret_length = password.length();
    k.value += password + str("@") + rest + str("/app/fanvil");
}

// The key's values; `xml` selects the element form, else the text form.
fanvil_key fanvil_values(int32_t account, int32_t domain, const button& key, bool xml, const str& mac,
                         const str& base_url) {
    fanvil_key k;
    const str& type = key.type;
    k.value = xml ? key.parameter : str();
    k.title = button_label(account, domain, key);
    if (xml) k.icon = str("Green");
    str line = xml ? str(key_line(key, 1), 0) : key.identity.empty() ? str("1") : key.identity;
    str pickup = domain_code(domain, "code_pickup");
    auto set = [&](int32_t code, const str& value) {
        k.code = code;
        k.value = value;
    };
    auto at_line = [&](const str& target, const char* tail) { return target + str("@") + line + str(tail); };
    bool watched = watches_other_account(type) || (!xml && type == "park");
    bool needs_target = watched || type == "page" || type == "intercom" || type == "vm" || (xml && type == "park");
    int32_t target = needs_target ? find_account(domain, key.parameter) : 0;
    str name = account_name(target), address;
    if (type == "private")
        set(2, xml ? str("SIP") + line : str());
    else if (type == "dtmf")
        set(4, key.parameter);
    else if (type == "group")
        set(1, at_line(pickup, "/bc"));
    else if (type == "speed")
        set(1, at_line(key.parameter, "/f"));
    else if (type == "ldap")
        set(3, xml ? str("F_LDAPCONTACTS:") + line : str("F_LDAP@") + line);
    else if (type == "record")
        set(3, str(xml ? "F_RECORD" : "F_REC"));
    else if (xml && type == "login")
        set(1, at_line(domain_code(domain, "code_agent_toggle") + key.parameter, "/c"));
    else if (xml && type == "minibrowser") {
        k.code = 21;
        phone_browser(mac, base_url, k);
    } else if (type == "fanvil") {
        for (const str& item : split(key.parameter, ';')) {
            int eq = item.find_char('=');
            if (eq < 1) continue;
            str field = item.left(eq), setting = item.mid(eq + 1);
            if (field == "type")
                k.code = setting.to_int();
            else if (field == "value")
                k.value = setting;
            else if (field == "title")
                k.title = setting;
            else if (field == "icon" && xml)
                k.icon = setting;
        }
    } else if (target == 0)
        return k;
    else if (type == "page" && multicast_page(domain, key, address))
        set(14, address + str(xml ? "/PCMU" : "/0"));
    else if (type == "page")
        set(1, at_line(name, "/bc") + pickup);
    else if (watched)
        set(1, at_line(name, xml ? "/bb" : "/bc") + pickup);
    else if (type == "park")
        set(1, at_line(name, "/c"));
    else if (type == "intercom" || type == "vm")
        set(1, at_line(domain_code(domain, type == "intercom" ? "code_intercom" : "code_govm") + name, "/bc"));
    return k;
}

// The keys of the group with their first two number fields.
template <class F>
void group_keys(const writer_keys& w, const str& group, F&& each) {
    for (const button& key : w.keys) {
        std::vector<str> fields = split(key.number, ' ');
        if (fields.size() <= 2 || fields[2] != group || key.type == "local") continue;
        each(key, fields[0], fields[1]);
    }
}
}  // namespace

str fanvil2_buttons(int32_t account, const str& mac, const str& group, const str& base_url, secret_ranges& secrets) {
    writer_keys w = writer_key_list(account, mac);
    str out;
    bool first = true;
    group_keys(w, group, [&](const button& key, const str& name, const str& index) {
        if (name.empty() || !usable_name(w.domain, name)) return;
        fanvil_key k = fanvil_values(account, w.domain, key, true, mac, base_url);
        if (!first) out += str("\n");
        first = false;
        out += str("<%s index=\"%m\">\n <Type>%d</Type>\n <Value>", format_arg_str(name), format_arg_str(index),
                   format_arg_int(k.code));
        if (k.secret_at >= 0) {
            str before("%m", format_arg_str(k.value.left(k.secret_at)));
            str secret("%m", format_arg_str(k.value.substr(k.secret_at, k.secret_length)));
            if (!secret.empty()) secrets[out.length() + before.length()] = secret.length();
        }
        out += str("%m</Value>\n <Title>%m</Title>\n <ICON>%m</ICON>\n</%s>\n", format_arg_str(k.value),
                   format_arg_str(k.title), format_arg_str(k.icon), format_arg_str(name));
    });
    return out;
}

str fanvil1_buttons(int32_t account, const str& mac, const str& group) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> texts;
    group_keys(w, group, [&](const button& key, const str& prefix, const str& index) {
        if (!usable_name(w.domain, prefix + index)) return;
        fanvil_key k = fanvil_values(account, w.domain, key, false, mac, str());
        str n = prefix + index;
        texts.emplace_back("%s Type         :%d\n%s Value        :%s\n%s Title        :%s", format_arg_str(n),
                           format_arg_int(k.code), format_arg_str(n), format_arg_str(single_line(k.value)),
                           format_arg_str(n), format_arg_str(single_line(k.title.replace_all(str(":"), str()))));
    });
    return join(texts, '\n');
}
