// The SPA, Avaya and Aastra key writers: the key's function spelled out in
// words; SPA as XML elements named by key index, Avaya as SET PHONEKEY
// lines, Aastra as "N name: value" lines.
#include "core/escape.h"
#include "core/format.h"
#include "core/split_join.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
bool watched_or_paged(const str& type) { return watches_other_account(type) || type == "park" || type == "page"; }

// The SPA function string of a key ("" for a key without function).
str spa_function(int32_t domain, const button& key) {
    const str& type = key.type;
    const char* function = "blf+cp+sd";
    str sub, ext;
    auto coded = [&](const char* column, bool with_parameter) {
        sub = ext = domain_code(domain, column) + (with_parameter ? key.parameter : str());
    };
    if (watched_or_paged(type))
        sub = ext = key.parameter;
    else if (type == "intercom")
        coded("code_intercom", true);
    else if (type == "vm")
        coded("code_govm", true);
    else if (type == "group")
        sub = domain_code(domain, "code_pickup");
    else if (type == "speed") {
        function = "sd";
        ext = key.parameter;
    } else if (type == "login")
        coded("code_agent_toggle", true);
    else if (type == "redirect")
        coded("code_cfat", true);
    else if (type == "dnd")
        coded("code_dndt", false);
    else if (type == "cell")
        coded("code_c3", false);
    else
        return str();
    str text("fnc=%s", format_arg_cstr(function));
    if (!sub.empty()) text += str(";sub=%s@$PROXY", format_arg_str(sub));
    if (!ext.empty()) text += str(";ext=%s@$PROXY", format_arg_str(ext));
    return text;
}

// The Aastra kind and value of a key.
void aastra_kind(int32_t domain, const button& key, str& kind, str& value) {
    const str& type = key.type;
    value = key.parameter;
    if (type == "private")
        kind = str("line");
    else if (watched_or_paged(type) || type == "cell")
        kind = str("blf");
    else if (type == "speed")
        kind = str("speeddial");
    else if (type == "dnd")
        kind = str("dnd");
    else if (type == "intercom" || type == "vm" || type == "login" || type == "group") {
        kind = str("blf");
        const char* column = type == "intercom" ? "code_intercom"
                             : type == "vm"     ? "code_govm"
                             : type == "login"  ? "code_agent_toggle"
                                                : "code_pickup";
        value = domain_code(domain, column) + (type == "group" ? str() : key.parameter);
    }
}
}  // namespace

str spa_buttons(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> texts;
    for (const button& key : w.keys) {
        str function = xml_escape(spa_function(w.domain, key));
        str extension = key.type != "private" ? str("Disabled") : key.identity.empty() ? str("1") : key.identity;
        str label = button_label(account, w.domain, key);
        str k = xml_escape(key.number.field(0, '-')), u = xml_escape(key.number.field(1, '-'));
        if (!u.empty()) {
            if (!label.empty()) function += str(";nme=%m", format_arg_str(label));
            texts.emplace_back("<Unit_%s_Key_%s_ ua=\"na\">%s</Unit_%s_Key_%s_>\n", format_arg_str(u),
                               format_arg_str(k), format_arg_str(function), format_arg_str(u), format_arg_str(k));
            continue;
        }
        texts.emplace_back(
            "<Extension_%s_ ua=\"na\">%m</Extension_%s_>\n<Short_Name_%s_ ua=\"na\">%m</Short_Name_%s_>\n"
            "<Share_Call_Appearance_%s_ ua=\"na\">private</Share_Call_Appearance_%s_>\n"
            "<Extended_Function_%s_ ua=\"na\">%s</Extended_Function_%s_>\n",
            format_arg_str(k), format_arg_str(extension), format_arg_str(k), format_arg_str(k), format_arg_str(label),
            format_arg_str(k), format_arg_str(k), format_arg_str(k), format_arg_str(k), format_arg_str(function),
            format_arg_str(k));
    }
    return join(texts, '\n');
}

str avaya_safe_text(const str& text) {
    str out;
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) != '"' && text.at(i) != ';') out += static_cast<char>(text.at(i));
    return out;
}

str avaya_buttons(int32_t account, const str& mac, const str&) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> lines;
    for (const button& key : w.keys) {
        const str& type = key.type;
        str label = avaya_safe_text(button_label(account, w.domain, key));
        str parameter = avaya_safe_text(key.parameter);
        str value;
        if (type == "private")
            value = str("key=%s;type=line;name=primary;attr1=1;label=%s;forced", format_arg_str(key.number),
                        format_arg_str(label));
        else if (watches_other_account(type) || type == "park")
            value = str("key=%s;type=feature;name=blf;attr1=%s;label=%s;forced", format_arg_str(key.number),
                        format_arg_str(parameter), format_arg_str(label));
        else if (type == "speed")
            value = str("key=%s;type=autodial;name=autodial;attr1=%s;label=%s;forced", format_arg_str(key.number),
                        format_arg_str(parameter), format_arg_str(label));
        else if (type == "avaya")
            value = str("key=%s;%s;label=%s;forced", format_arg_str(key.number), format_arg_str(key.parameter),
                        format_arg_str(label));
        else
            continue;
        lines.push_back(single_line(str("SET PHONEKEY \"%s\"", format_arg_str(value))));
    }
    return join(lines, '\n');
}

str aastra_buttons(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> texts;
    for (const button& key : w.keys) {
        if (key.type == "local") continue;
        str kind, value;
        aastra_kind(w.domain, key, kind, value);
        str n = single_line(key.number);
        texts.emplace_back("%s type: %s\n%s label: %s\n%s value: %s\n%s line: %d\n", format_arg_str(n),
                           format_arg_str(kind), format_arg_str(n),
                           format_arg_str(single_line(button_label(account, w.domain, key))), format_arg_str(n),
                           format_arg_str(single_line(value)), format_arg_str(n), format_arg_int(key_line(key, 1)));
    }
    return join(texts, '\n');
}
