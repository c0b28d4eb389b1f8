#include "script/natives/email_natives.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "core/variable_text.h"
#include "db/schema.h"
#include "provisioning/languages.h"
#include "script/js_values.h"
#include "script/natives/account_arguments.h"
#include "script/natives/header_rules.h"
#include "system/email_services.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {

struct email_party {
    str name;
    str address;
};

bool parse_address(const str& text, email_party& party) {
    auto parse = email_hooks().parse_email_address;
    return parse && parse(text, party.name, party.address);
}

email_party party_of(duk_context* ctx, const char* key) {
    email_party party;
    duk_get_prop_string(ctx, 0, key);
    if (duk_is_object(ctx, -1)) {
        party.name = js_prop_str(ctx, -1, "name");
        party.address = js_prop_str(ctx, -1, "adr");
    }
    duk_pop(ctx);
    return party;
}

email_party default_sender(int32_t domain) {
    email_party party;
    str global = ctrl_read_registry(setting_email_global);
    str own = memory_table(table_id::domains).get(domain, str("email_from"));
    parse_address(global == "true" || global == "cloud" || own.empty() ? ctrl_read_registry(setting_email_from) : own,
                  party);
    return party;
}

email_party extension_recipient(int32_t account) {
    email_party party;
    party.name = account_display_name(account);
    str first = get_account_setting(account, str("email_address")).field_of_set(0, str(";\r\n"));
    for (char c : first.view())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') party.address += c;
    return party;
}

// The template's variables, the script's own replacing the built-in ones.
variable_map template_variables(duk_context* ctx, int32_t domain, int32_t account) {
    variable_map vars;
    db_table& domains = memory_table(table_id::domains);
    vars[str("lang")] = account_language(account);
    vars[str("dom-adr")] = domains.get(domain, str("name"));
    vars[str("dom-name")] = domains.get(domain, str("display"));
    if (account != 0) vars[str("ext")] = account_name(account);
    if (auto source = email_hooks().email_source_variables) source(domain, vars);
    duk_get_prop_string(ctx, 0, "vars");
    if (duk_is_object(ctx, -1)) {
        duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
        while (duk_next(ctx, -1, 1)) {
            str name = js_value_str(ctx, -2);
            if (!name.empty()) vars[name] = js_value_str(ctx, -1);
            duk_pop_2(ctx);
        }
        duk_pop(ctx);
    }
    duk_pop(ctx);
    return vars;
}

const char* type_of_ending(const str& id) {
    static const struct {
        const char* ending;
        const char* type;
    } types[] = {{".gif", "image/gif"},  {".jpg", "image/jpeg"}, {".png", "image/png"},
                 {".tif", "image/tiff"}, {".bmp", "image/bmp"},  {".css", "text/css"},
                 {".wav", "audio/wav"},  {".mp3", "audio/mpeg"}, {".svg", "image/svg+xml"}};
    for (const auto& t : types)
        if (id.right(4) == t.ending) return t.type;
    return "";
}

// Throws the TypeError for an attachment without content or with an id
// that could leave its header line.
std::vector<email_attachment> attachments_of(duk_context* ctx) {
    std::vector<email_attachment> list;
    duk_get_prop_string(ctx, 0, "attachments");
    if (duk_is_array(ctx, -1)) {
        auto count = static_cast<duk_uarridx_t>(duk_get_length(ctx, -1));
        for (duk_uarridx_t i = 0; i < count; ++i) {
            duk_get_prop_index(ctx, -1, i);
            if (duk_is_object(ctx, -1)) {
                str id = js_prop_str(ctx, -1, "id");
                if (has_line_break(id) || id.contains_char('<') || id.contains_char('>'))
                    duk_error(ctx, DUK_ERR_TYPE_ERROR, "attachment id refused");
                email_attachment a;
                a.content = js_prop_text_or_bytes(ctx, -1, "content");
                a.file_name = str("cid:%s", format_arg_str(id));
                a.content_type = js_prop_str(ctx, -1, "type");
                if (a.content_type.empty()) a.content_type = type_of_ending(id);
                list.push_back(a);
            }
            duk_pop(ctx);
        }
    }
    duk_pop(ctx);
    return list;
}

// Takes the first "Subject" header out of the list; empty when none.
str take_subject(email_header_list& headers) {
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it->name.equals_nocase("subject")) {
            str subject = it->value;
            headers.erase(it);
            return subject;
        }
    return str();
}

}  // namespace

duk_ret_t js_email(duk_context* ctx) {
    if (!duk_is_object(ctx, 0)) return 0;
    duk_get_prop_string(ctx, 0, "domain");
    int32_t domain = js_domain_argument(ctx, -1);
    duk_pop(ctx);
    int32_t account = 0;
    if (domain != 0) {
        duk_get_prop_string(ctx, 0, "user");
        account = js_account_argument(ctx, -1, domain);
        duk_pop(ctx);
    }
    email_party from = party_of(ctx, "from");
    if (from.address.empty()) from = default_sender(domain);
    email_party to = party_of(ctx, "to");
    if (!duk_has_prop_string(ctx, 0, "to") && account_is_extension(account)) to = extension_recipient(account);
    location_scope scope(str("system.email %s", format_arg_str(to.address)));
    email_header_list headers;
    str subject, html, text;
    if (duk_has_prop_string(ctx, 0, "template")) {
        str name = js_prop_str(ctx, 0, "template");
        variable_map vars = template_variables(ctx, domain, account);
        const email_services& mail = email_hooks();
        if (mail.template_file_text && mail.expand_email_template)
            html = mail.expand_email_template(mail.template_file_text(name, domain, account), domain, vars, name,
                                              headers);
        subject = take_subject(headers);
        if (subject.empty()) subject = html_title(html);
    } else {
        html = js_prop_str(ctx, 0, "html");
        text = js_prop_str(ctx, 0, "text");
        subject = js_prop_str(ctx, 0, "subject");
    }
    std::vector<email_attachment> attachments = attachments_of(ctx);
    for (const js_header& h : js_read_headers(ctx, 0, "header")) headers.push_back({h.name, h.value});
    auto normalize = email_hooks().normalize_email_address;
    str from_text = normalize ? normalize(str("%s<%s>", format_arg_str(from.name), format_arg_str(from.address))) : str();
    str to_text = normalize ? normalize(str("%s<%s>", format_arg_str(to.name), format_arg_str(to.address))) : str();
    if (from_text.empty() || to_text.empty() || subject.empty() || has_line_break(subject) || (html.empty() && text.empty())) {
        str line("Invalid arguments for sending email: from=%s to=%s subject=%s html=%d bytes text=%d bytes",
                 format_arg_str(from.address), format_arg_str(to.address), format_arg_str(subject),
                 format_arg_int(html.length()), format_arg_int(text.length()));
        log_domain_message(log_category::script, 5, domain, line.c_str());
        return 0;
    }
    email_set_header(str("Subject"), subject, headers, false);
    email_set_header(str("Content-Type"), str(html.empty() ? "text/plain" : "text/html"), headers, true);
    if (auto send = email_hooks().send_email) send(domain, from_text, to_text, html.empty() ? text : html, headers, attachments);
    return 0;
}

duk_ret_t js_parse_email_address(duk_context* ctx) {
    email_party party;
    if (!parse_address(js_value_str(ctx, 0), party) || party.address.empty()) {
        duk_push_false(ctx);
        return 1;
    }
    duk_push_object(ctx);
    js_set_prop_str(ctx, -1, "name", party.name);
    js_set_prop_str(ctx, -1, "adr", party.address);
    return 1;
}
