// The template values of the device's accounts: the account's number and
// names, its domain's values, generic parameters, languages and setting
// lookups ("enum"), the fields of an address-book entry (inside an
// address-book loop the current account is the entry's row), the
// multicast paging groups the account belongs to, and the function-key
// blocks, each the text of one vendor's key writer.
//
// "starcode" copies any column of the domain; an enciphered one (a
// password) is recorded as a secret, so masked copies do not show it.
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/address_book_names.h"
#include "accounts/registration_credentials.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "provisioning/description_translations.h"
#include "provisioning/dialplans.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writers.h"
#include "provisioning/languages.h"
#include "provisioning/number_display.h"
#include "provisioning/number_formats.h"
#include "provisioning/provisioning_addresses.h"
#include "provisioning/template_value_tags.h"

namespace {

str domain_column(int32_t domain, const char* column) {
    return memory_table(table_id::domains).get(domain, str(column));
}

void tag_account(template_state& t) {
    str name = account_name(t.account);
    if (t.word(1) == "display")
        name = format_number_display(t.current_domain(), name);
    else if (t.word(1) == "local")
        name = to_local_number(t.current_domain(), name);
    t.append_escaped(name);
}

void tag_display_name(template_state& t) {
    int32_t extension = find_extension_by_cfr(t.current_domain(), account_name(t.account));
    t.append_escaped(account_display_name(extension != 0 ? extension : t.account));
}

void tag_id(template_state& t) { t.append_escaped(str(t.account, 0)); }

void tag_domain(template_state& t) { t.append_escaped(domain_name(t.current_domain())); }

void tag_domain_alias(template_state& t) {
    int32_t domain = t.current_domain();
    str name = domain_name(domain);
    const db_table& aliases = memory_table(table_id::domain_alias);
    for (int row : aliases.select(str("domain"), str(domain, 0))) {
        str alias = aliases.get(row, str("name"));
        if (alias != name) return t.append_escaped(alias);
    }
    t.append_escaped(name);
}

void tag_mwicallback(template_state& t) {
    t.append_escaped(domain_column(t.current_domain(), "mb_prefix") + account_name(t.account));
}

void tag_starcode(template_state& t) {
    const db_table& domains = memory_table(table_id::domains);
    str column = t.word(1);
    if (domains.column_index(column) < 0) return;
    str value = domains.get(t.current_domain(), column);
    if (domains.is_encrypted(column) && !value.empty()) t.secrets[t.out.length()] = value.length();
    t.out += value;
}

void user_column(template_state& t, const char* column) {
    t.append_escaped(memory_table(table_id::users).get(t.account, str(column)));
}
void tag_parameter1(template_state& t) { user_column(t, "param1"); }
void tag_parameter2(template_state& t) { user_column(t, "param2"); }
void tag_parameter3(template_state& t) { user_column(t, "param3"); }

void tag_lines(template_state& t) {
    int32_t count = 0;
    count_private_lines(t.account, t.request_value(str("mac")), count);
    t.append_escaped(str(count, 0));
}

void tag_dialplan(template_state& t) {
    int32_t domain = t.current_domain();
    str plan = domain_column(domain, "dp");
    if (!plan.empty()) t.append_escaped(get_dialplan(domain, plan, t.word(1)));
}

// Each blank of the domain's list becomes the separator of word 1, so two
// blanks in a row leave an empty element.
void tag_emergency_numbers(template_state& t) {
    str separator = t.word(1).empty() ? str(" ") : t.word(1);
    std::vector<str> numbers = split(domain_column(t.current_domain(), "e911"), ' ');
    str out;
    for (size_t i = 0; i < numbers.size(); ++i) out += (i ? separator : str()) + numbers[i];
    t.out += out;
}

void tag_language(template_state& t) { t.append_escaped(account_language(t.account)); }

void tag_lng(template_state& t) {
    std::vector<str> parts = split(t.word(1), '#');
    if (parts.size() < 2) return;
    t.append_escaped(translated_file_text(parts[0], parts[1], account_language(t.account)));
}

// The setting of the account or its domain mapped to a vendor's word: the
// first mapping word value=word whose value matches, else word 3.
void tag_enum(template_state& t) {
    if (t.account == 0) return;
    str scope = t.word(1).to_lower(), name = t.word(2).to_lower(), value;
    int32_t domain = t.current_domain();
    if (scope == "extension") {
        if (name == "lang_web")
            value = account_language(t.account);
        else if (name == "lang_audio")
            value = get_account_audio_language(t.account, domain);
        else
            value = get_account_setting(t.account, name);
    } else if (scope == "domain") {
        if (name == "lang_web")
            value = domain_language(domain);
        else if (name == "lang_audio")
            value = get_domain_audio_language(domain);
        else if (name == "lang_tones")
            value = get_domain_tones_language(domain);
        else if (memory_table(table_id::domains).column_index(name) >= 0)
            value = memory_table(table_id::domains).get(domain, name);
    } else {
        return;
    }
    for (size_t i = 4; i < t.words.size(); ++i) {
        std::vector<str> fields = split(t.words[i], '=');
        if (fields.size() < 2 || url_decode_form(fields[0], false) != value) continue;
        return t.append_escaped(url_decode_form(fields[1], false));
    }
    t.append_escaped(t.word(3));
}

void entry_column(template_state& t, const char* column) {
    t.append_escaped(memory_table(table_id::adrbook).get(t.account, str(column)));
}
void tag_adrbook_first_name(template_state& t) { entry_column(t, "first"); }
void tag_adrbook_last_name(template_state& t) { entry_column(t, "name"); }
void tag_adrbook_name(template_state& t) { t.append_escaped(address_book_display_name(t.account)); }
void tag_adrbook_number(template_state& t) { entry_column(t, "number"); }
// The speed-dial code without its star: "*5" gives "5".
void tag_adrbook_speed(template_state& t) {
    str speed = memory_table(table_id::adrbook).get(t.account, str("speed"));
    if (!speed.empty()) t.append_escaped(speed.mid(1));
}

template <int32_t kind>
void multicast(template_state& t) {
    t.out += multicast_paging_value(t.account, t.word(1).to_int(), kind, t.word(2));
}

str mac(template_state& t) { return t.request_value(str("mac")); }
str model(template_state& t) { return t.request_value(str("model")).to_upper(); }
// "scheme://host" of the provisioning request.
str base_url(template_state& t) {
    return str("%s://%s", format_arg_str(str(t.request_value(str("https")) == "true" ? "https" : "http")),
               format_arg_str(t.request_value(str("http_host"))));
}

template <str (*writer)(int32_t, const str&)>
void keys(template_state& t) {
    t.out += writer(t.account, mac(t));
}
template <str (*writer)(int32_t, const str&, const str&)>
void keys_by_model(template_state& t) {
    t.out += writer(t.account, mac(t), model(t));
}
template <str (*writer)(int32_t, const str&, const str&)>
void keys_by_word(template_state& t) {
    t.out += writer(t.account, mac(t), t.word(1));
}
void tuvo_keys(template_state& t) { t.out += tuvo_buttons(t.account, mac(t), base_url(t)); }
void fanvil2_keys(template_state& t) {
    secret_ranges inner;
    str text = fanvil2_buttons(t.account, mac(t), t.word(1), base_url(t), inner);
    t.append_nested(text, inner);
}

// Drops repeated "name = value" settings from the output so far, moving
// the secret ranges with the text.
void tag_post_process_yealink(template_state& t) { t.out = filter_duplicate_parameters(t.domain, t.out, t.secrets); }

constexpr value_tag_row rows[] = {
    {"account", tag_gate::output_account, tag_account},
    {"display-name", tag_gate::output_account, tag_display_name},
    {"id", tag_gate::output_account, tag_id},
    {"domain", tag_gate::output_account, tag_domain},
    {"domain-alias", tag_gate::output_account, tag_domain_alias},
    {"mwicallback", tag_gate::output_account, tag_mwicallback},
    {"starcode", tag_gate::output_account, tag_starcode},
    {"parameter1", tag_gate::output_account, tag_parameter1},
    {"parameter2", tag_gate::output_account, tag_parameter2},
    {"parameter3", tag_gate::output_account, tag_parameter3},
    {"lines", tag_gate::output_account, tag_lines},
    {"dialplan", tag_gate::output_account, tag_dialplan},
    {"emergency-numbers", tag_gate::output_account, tag_emergency_numbers},
    {"language", tag_gate::output_account, tag_language},
    {"lng", tag_gate::output_account, tag_lng},
    {"multicast-adr", tag_gate::output_account, multicast<0>},
    {"multicast-port", tag_gate::output_account, multicast<1>},
    {"multicast-adrport", tag_gate::output_account, multicast<2>},
    {"multicast-size", tag_gate::output_account, multicast<3>},
    {"multicast-name", tag_gate::output_account, multicast<4>},
    {"multicast-number", tag_gate::output_account, multicast<5>},
    {"enum", tag_gate::output, tag_enum},
    {"adrbook-first-name", tag_gate::output, tag_adrbook_first_name},
    {"adrbook-last-name", tag_gate::output, tag_adrbook_last_name},
    {"adrbook-name", tag_gate::output, tag_adrbook_name},
    {"adrbook-speed", tag_gate::output, tag_adrbook_speed},
    {"adrbook-number", tag_gate::output, tag_adrbook_number},
    {"spa-buttons", tag_gate::output_account, keys<spa_buttons>},
    {"auerswald-buttons", tag_gate::output_account, keys<auerswald_buttons>},
    {"yealink-buttons", tag_gate::output_account, keys_by_model<yealink_buttons>},
    {"avaya-buttons", tag_gate::output_account, keys_by_model<avaya_buttons>},
    {"ale-buttons", tag_gate::output_account, keys_by_model<ale_buttons>},
    {"aastra-buttons", tag_gate::output_account, keys<aastra_buttons>},
    {"shandong-buttons", tag_gate::output_account, keys<shandong_buttons>},
    {"vtech-buttons", tag_gate::output_account, keys<vtech_buttons>},
    {"vtech-buttons2", tag_gate::output_account, keys<vtech_buttons2>},
    {"vtech-buttons3", tag_gate::output_account, keys<vtech_buttons3>},
    {"htek-buttons", tag_gate::output_account, keys<htek_buttons>},
    {"tuvo-buttons", tag_gate::output_account, tuvo_keys},
    {"maxwell-buttons", tag_gate::output_account, keys<maxwell_buttons>},
    {"fanvil1-buttons", tag_gate::output_account, keys_by_word<fanvil1_buttons>},
    {"fanvil2-buttons", tag_gate::output_account, fanvil2_keys},
    {"grandstream-buttons", tag_gate::output_account, keys<grandstream_buttons>},
    {"grandstream2-buttons", tag_gate::output_account, keys<grandstream2_buttons>},
    {"panasonic-buttons", tag_gate::output_account, keys_by_word<panasonic_buttons>},
    {"polycom-buttons", tag_gate::output_account, keys<polycom_buttons>},
    {"polycom-adrbook", tag_gate::output_account, keys<polycom_adrbook>},
    {"post-process-yealink", tag_gate::output, tag_post_process_yealink},
};

}  // namespace

std::span<const value_tag_row> account_value_tags() { return rows; }
