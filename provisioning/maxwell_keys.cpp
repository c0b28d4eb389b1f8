// The Maxwell key writer: one <param> line per key property (type, label,
// line and the number, URL or digits to use).
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/format.h"
#include "core/split_join.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writer_rules.h"
#include "provisioning/key_writers.h"

namespace {
// The Maxwell type code and the further properties of a key; false when
// the key writes nothing.
bool maxwell_key(int32_t domain, const button& key, const char*& code, std::vector<std::pair<const char*, str>>& more) {
    // Each branch appends the properties specific to its type, so `more` must be empty on entry.
    // The caller writes the type, label and line itself.
    const str& type = key.type;
    auto code_of = [&](const char* column) { return domain_code(domain, column); };
    // Stays in force for the group, login, cell, redirect, intercom, voice-mail and watching keys
    // below; the other accepted types replace it.
    code = "4";
    if (type == "private") {
        code = "0";
        return true;
    }
    // A group key dials the pickup code alone, so it needs no target account.
    if (type == "group") {
        more.emplace_back("PhoneNumber", code_of("code_pickup"));
        return true;
    }
    if (type == "speed" || type == "url" || type == "dtmf") {
        // The code and the property name are chosen by the same tests and must stay in step:
        // "speed" gives "3" with PhoneNumber, "url" gives "8" with URL, and "dtmf" gives "7" with
        // DTMFCode.
        code = type == "speed" ? "3" : type == "url" ? "8" : "7";
        more.emplace_back(type == "speed" ? "PhoneNumber" : type == "url" ? "URL" : "DTMFCode", key.parameter);
        return true;
    }
    if (type == "login" || type == "cell" || type == "redirect") {
        const char* column = type == "login" ? "code_agent_toggle" : type == "cell" ? "code_c3" : "code_cfat";
        // A cell key dials just its code, while login and redirect append the parameter.
        more.emplace_back("PhoneNumber", code_of(column) + (type == "cell" ? str() : key.parameter));
        return true;
    }
    // Park and page are added here because watches_other_account leaves them out.
    bool watched = watches_other_account(type) || type == "page" || type == "park";
    if (!watched && type != "intercom" && type != "vm") return false;
    int32_t target = find_account(domain, key.parameter);
    // A parameter that names no account drops the whole key, so not even its type line is written.
    if (target == 0) return false;
    str name = account_name(target);
    if (type == "intercom" || type == "vm") {
        more.emplace_back("PhoneNumber", code_of(type == "intercom" ? "code_intercom" : "code_govm") + name);
        return true;
    }
    more.emplace_back("PhoneNumber", name);
    // With the pickup code "*87" a watched extension gets "*87|" and a park key gets "*87".
    more.emplace_back("CallPickupCode", code_of("code_pickup") + (type == "park" ? str() : str("|")));
    return true;
}
}  // namespace

str maxwell_key_param(const char* property, const button& key, const str& value) {
    // The property goes in through %s, so pass a fixed name; the number and value, which come from
    // the key, use %m.
    return str("<param name=\"PhoneUI.Keys.FunctionKeys.%m.%s\" value=\"%m\"/>", format_arg_str(key.number),
               format_arg_cstr(property), format_arg_str(value));
}

str maxwell_buttons(int32_t account, const str& mac) {
    writer_keys w = writer_key_list(account, mac);
    std::vector<str> lines;
    for (const button& key : w.keys) {
        if (key.type == "local") continue;
        const char* code = nullptr;
        // Declared inside the loop so that one key's properties don't carry over to the next.
        std::vector<std::pair<const char*, str>> more;
        if (!maxwell_key(w.domain, key, code, more)) continue;
        lines.push_back(maxwell_key_param("Type", key, str(code)));
        lines.push_back(maxwell_key_param("DisplayName", key, button_label(account, w.domain, key)));
        // The file counts lines from 0 and the key from 1: identity "3" writes "2", and identity
        // "0" is raised to 1 and writes "0".
        lines.push_back(maxwell_key_param("Connection", key, str(key_line(key, 1) - 1, 0)));
        for (const auto& [property, value] : more) lines.push_back(maxwell_key_param(property, key, value));
    }
    return join(lines, '\n');
}
