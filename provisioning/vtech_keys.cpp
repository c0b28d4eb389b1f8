// The VTech key writer ("pfk.N." settings, one block per key: the line, a
// feature word and the settings the feature needs) and the one-line
// writers: VTech quick dials and autodials and the Shandong phone book, one
// line per key from its number and parameter.
#include <map>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
// A key's feature word and its further settings, in name order.
struct vtech_feature {
    str word;
    std::map<str, str> settings;
};

struct fixed_feature {
    const char* type;
    const char* word;
};
constexpr fixed_feature fixed_features[] = {
    {"private", "line"}, {"ldap", "dir"}, {"dnd", "dnd"}, {"redirect", "cfwd all"}, {"redial", "redial"},
};

// The zone of a multicast paging group: its place among the domain's
// enabled paging groups in "multicast" mode.
int32_t multicast_zone(int32_t domain, int32_t target) {
    db_table& users = memory_table(table_id::users);
    db_table& hoots = memory_table(table_id::hoots);
    auto multicast = [&](int32_t group) {
        return hoots.get(users.get(group, str("id")).to_int(), str("mode")) == "multicast";
    };
    bool target_multicast = multicast(target);
    int32_t count = 0;
    for (int32_t group : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("hoots"))) {
        if (group == target) {
            if (target_multicast) break;
            continue;
        }
        if (multicast(group)) ++count;
    }
    return count + 1;
}

vtech_feature vtech_key(int32_t domain, const str& domain_text, const button& key) {
    vtech_feature f;
    const str& type = key.type;
    str at_domain = str("@") + domain_text;
    auto blf = [&](const str& target) {
        f.word = str("busy lamp field");
        f.settings[str("blf")] = target + at_domain;
    };
    for (const fixed_feature& k : fixed_features)
        if (type == k.type) {
            f.word = str(k.word);
            return f;
        }
    str address;
    if (watches_other_account(type) || type == "park")
        blf(key.parameter);
    else if (type == "prefix") {
        f.word = str("prefix dial");
        f.settings[str("prefix")] = key.parameter + str("%N");
    } else if (type == "page") {
        int32_t target = find_account(domain, key.parameter);
        if (target != 0 && multicast_page(domain, key, address)) {
            f.word = str("multicast page");
            f.settings[str("multicast_zone")] = str(multicast_zone(domain, target), 0);
        } else if (target != 0)
            blf(key.parameter);
    } else if (type == "speed") {
        f.word = str("quick dial");
        f.settings[str("quick_dial")] = key.parameter;
    } else if (type == "intercom")
        blf(domain_code(domain, "code_intercom") + key.parameter);
    else if (type == "vm")
        blf(domain_code(domain, "code_govm") + key.parameter);
    else if (type == "login")
        blf(domain_code(domain, "code_agent_toggle") + key.parameter);
    else if (type == "group")
        blf(domain_code(domain, "code_pickup"));
    else if (type == "cell")
        blf(domain_code(domain, "code_c3"));
    else if (type == "dtmf") {
        f.word = str("in call dtmf");
        f.settings[str("incall_dtmf")] = key.parameter;
    } else if (type == "vtech") {
        for (const str& item : split(key.parameter, ';')) {
            std::vector<str> fields = split(item, '=');
            if (fields.size() < 2) continue;
            if (fields[0] == "feature")
                f.word = fields[1];
            else
                f.settings[fields[0]] = fields[1];
        }
    } else
        f.word = str("unassigned");
    return f;
}

// One line per key from the template filled with the key's number and
// parameter.
str one_line_keys(int32_t account, const str& mac, const char* line) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> lines;
    for (const button& key : w.keys)
        if (usable_name(w.domain, key.number))
            lines.emplace_back(line, format_arg_str(key.number), format_arg_str(single_line(key.parameter)));
    return join(lines, '\n');
}
}  // namespace

str vtech_buttons(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    str domain_text = domain_name(w.domain);
    std::vector<str> blocks;
    for (const button& key : w.keys) {
        if (!usable_name(w.domain, key.number)) continue;
        vtech_feature f = vtech_key(w.domain, domain_text, key);
        str block("pfk.%s.account = %d\npfk.%s.feature = %s\n", format_arg_str(key.number),
                  format_arg_int64(int64_t{key.identity.to_int()} + 1), format_arg_str(key.number),
                  format_arg_str(single_line(f.word)));
        for (const auto& [name, value] : f.settings)
            block += str("pfk.%s.%s = %s\n", format_arg_str(key.number), format_arg_str(single_line(name)),
                         format_arg_str(single_line(value)));
        blocks.push_back(block);
    }
    return join(blocks, '\n');
}

str vtech_buttons2(int32_t account, const str& mac) {
    return one_line_keys(account, mac, "autodial_settings.cfg.autodial_%s=%s");
}
str vtech_buttons3(int32_t account, const str& mac) { return one_line_keys(account, mac, "pfk.%s.quick_dial = %s"); }
str shandong_buttons(int32_t account, const str& mac) { return one_line_keys(account, mac, "pb_num%s=%s\n"); }
