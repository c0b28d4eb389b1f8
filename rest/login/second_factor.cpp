/*
 * Issues and checks the short-lived secrets kept in the account setting web_recover. The two
 * senders write three blank-separated fields, and the third tells how the second is to be read: a
 * sending time for "2nd", an expiry for "reset". check_second_factor reads only the "2nd" form and
 * empties the setting once a code is accepted.
 */
#include "rest/login/second_factor.h"

#include <set>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/password_rules.h"
#include "apps/notices/account_notices.h"
#include "apps/address_maps.h"
#include "apps/notices/credential_notices.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/random.h"
#include "core/split_join.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "rest/login/login_names.h"
#include "system/registry.h"

namespace {
constexpr uint64_t code_wait_ms = 5000;
constexpr uint64_t code_life_ms = 600000;
constexpr int strong_length = 16;
constexpr size_t strong_distinct = 8;

bool email_possible() { return !ctrl_read_registry(setting_email_smtp).empty() || ctrl_read_registry(setting_email_global) == "cloud"; }

bool has_cell_phone(int32_t account) {
    return !memory_table(table_id::cells).select(str("user"), str(account, 0)).empty();
}

bool strong_character(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!' || c == '$' ||
           c == '+' || c == '#' || c == '*' || c == '_' || c == '-';
}
}  // namespace

// A match in the e-mail address map wins; only without one is the text split into name and domain.
// An unknown domain gives 0 without looking for the account.
int32_t code_account(const str& user, const str& host) {
    if (int32_t account = email_to_account(user, host_without_port(host))) return account;
    str local, domain_part;
    split_login_name(user, host, local, domain_part);
    int32_t domain = find_domain(domain_part);
    return domain == 0 ? 0 : find_account(domain, local);
}

bool send_two_step_code(http_request&, const str& user, const str& host, const str& channel, const str& proof) {
    if (!(channel == "email") && !(channel == "sms")) return false;
    int32_t account = code_account(user, host);
    if (account == 0) return false;
    str web_pass = get_account_setting(account, str("web_pass"));
    // Without the test for an empty password, the MD5 digest of the empty text would be a valid
    // proof for an account that has none.
    if (web_pass.empty() || !secret_equals(md5_hex(web_pass), proof)) return false;
    // The zero padding keeps the length fixed: 42 is sent and stored as "000042", and the later
    // comparison is on that text.
    str code("%06d", format_arg_int(random_range(0, 1000000)));
    if (!deliver_two_step_code(account, code, channel)) return false;
    set_account_settings(account, str("web_recover"),
                         str("%s %s 2nd", format_arg_str(code), format_arg_str(format_seconds_ms(now_ms()))));
    return true;
}

bool send_password_reset_code(http_request&, const str& user, const str& host) {
    int32_t duration = ctrl_read_registry(setting_recovery_duration).to_int();
    if (duration <= 0) return false;
    int32_t account = code_account(user, host);
    if (account == 0) return true;
    str password = random_token16();
    // Unlike the code above, the stored time is the end of validity: with a duration of 900, a
    // password sent at second 1000 is stored with 1900.
    uint64_t expiry = now_ms();
    add_seconds_ms(expiry, duration);
    if (send_password_reset_email(account, password))
        set_account_settings(account, str("web_recover"),
                             str("%s %s reset", format_arg_str(password), format_arg_str(format_seconds_ms(expiry))));
    return true;
}

bool strong_web_password(const str& password) {
    if (password.length() != strong_length) return false;
    std::set<int> distinct;
    for (int i = 0; i < password.length(); ++i) {
        if (!strong_character(password.at(i))) return false;
        distinct.insert(password.at(i));
    }
    // At least nine different characters are needed: "abcdefghabcdefgh" has eight and fails,
    // "abcdefghabcdefgi" has nine and passes.
    return distinct.size() > strong_distinct;
}

bool check_second_factor(int32_t account, const str& code) {
    // The exemptions come before the code is looked at, so a login that needs no second factor
    // leaves a pending code unused.
    if (ctrl_read_registry(setting_two_step_auth).trim_set(whitespace_str).empty()) return true;
    if (strong_web_password(get_account_setting(account, str("web_pass")))) return true;
    if (code.empty()) return false;
    std::vector<str> fields = split(get_account_setting(account, str("web_recover")), ' ');
    // The field count also turns away an empty setting and the single word "true", before
    // fields[2] is read.
    if (fields.size() <= 2 || !(fields[2] == "2nd") || !secret_equals(fields[0], code)) return false;
    uint64_t stamp = parse_seconds_ms(fields[1]);
    uint64_t t = now_ms();
    // A code stamped at second 1000 passes after 1005 and before 1600. One entered at 1003 fails
    // but stays stored, so it can be entered again later.
    if (!(t > stamp + code_wait_ms && t < stamp + code_life_ms)) return false;
    log_domain_message(log_category::webserver, 7, account_domain(account), "Using 2nd factor for user %s",
                       format_arg_str(account_name(account)));
    set_account_settings(account, str("web_recover"), str());
    return true;
}

str second_factor_channels(int32_t account) {
    std::vector<str> out;
    // Words other than the two channels drop out, and the result is empty when no listed channel
    // can reach the account. session_login answers this text when the code is missing or wrong.
    for (const str& word : split_words(ctrl_read_registry(setting_two_step_auth), ' ')) {
        if (word == "email" && email_possible() && !get_account_setting(account, str("email_address")).empty())
            out.push_back(word);
        else if (word == "sms" && !ctrl_read_registry(setting_sms_provider).empty() && has_cell_phone(account))
            out.push_back(word);
    }
    return join(out, ' ');
}

// With an empty code the second check passes only through its exemptions, so no pending code is
// used up. It reads the stored web password, not the argument, so both checks concern one password
// only when the two are equal.
bool web_pass_registers(int32_t account, const str& web_pass) {
    return password_strength(web_pass) && check_second_factor(account, str());
}
