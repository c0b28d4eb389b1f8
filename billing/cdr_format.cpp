#include "billing/cdr_format.h"

#include <string_view>

#include "accounts/account_names.h"
#include "accounts/caller_texts.h"
#include "billing/cdr_times.h"
#include "core/format.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

enum class cdr_variable : uint8_t {
    dollar,
    primary_call_id,
    call_id,
    call_type,
    domain,
    lang,
    sip_from,
    sip_to,
    calling,
    called,
    ivr_user,
    ivr_user_name,
    ivr_ext,
    ivr_ext_name,
    trunk,
    account,
    charge,
    charge_name,
    redirect_dest,
    start_time,
    talk_duration,
    ring_duration,
    hold_duration,
    wait_duration,
    cmc,
    record_location,
    start_date_time,
    date,
    time,
    extension,
    extension_name,
    direction,
    remote_call_id,
    duration,
    extn_duration,
    sip_referred_by,
    referred_by,
};

struct cdr_variable_row {
    char letter;  // 0: the variable has only its name
    std::string_view name;
    cdr_variable variable;
};

// In lookup order: the first row whose letter or name matches.
constexpr cdr_variable_row variables[] = {
    {'$', "$", cdr_variable::dollar},
    {0, "primary_call_id", cdr_variable::primary_call_id},
    {'i', "call_id", cdr_variable::call_id},
    {'v', "call_type", cdr_variable::call_type},
    {'m', "domain", cdr_variable::domain},
    {'l', "lang", cdr_variable::lang},
    {'f', "sip_from", cdr_variable::sip_from},
    {'t', "sip_to", cdr_variable::sip_to},
    {'F', "calling", cdr_variable::calling},
    {'T', "called", cdr_variable::called},
    {'I', "ivr_user", cdr_variable::ivr_user},
    {0, "ivr_user_name", cdr_variable::ivr_user_name},
    {0, "ivr_ext", cdr_variable::ivr_ext},
    {0, "ivr_ext_name", cdr_variable::ivr_ext_name},
    {'x', "trunk", cdr_variable::trunk},
    {'R', "account", cdr_variable::account},
    {'g', "charge", cdr_variable::charge},
    {0, "charge_name", cdr_variable::charge_name},
    {'r', "redirect_dest", cdr_variable::redirect_dest},
    {'S', "start_time", cdr_variable::start_time},
    {'C', "talk_duration", cdr_variable::talk_duration},
    {'A', "ring_duration", cdr_variable::ring_duration},
    {'E', "hold_duration", cdr_variable::hold_duration},
    {'W', "wait_duration", cdr_variable::wait_duration},
    {'M', "cmc", cdr_variable::cmc},
    {0, "record_location", cdr_variable::record_location},
    {'w', "start_date_time", cdr_variable::start_date_time},
    {'b', "date", cdr_variable::date},
    {'B', "time", cdr_variable::time},
    {'e', "extension", cdr_variable::extension},
    {0, "extension_name", cdr_variable::extension_name},
    {'o', "direction", cdr_variable::direction},
    {'c', "remote_call_id", cdr_variable::remote_call_id},
    {'d', "duration", cdr_variable::duration},
    {'s', "extn_duration", cdr_variable::extn_duration},
    {0, "sip_referred_by", cdr_variable::sip_referred_by},
    {0, "referred_by", cdr_variable::referred_by},
};
static_assert(std::size(variables) == static_cast<size_t>(cdr_variable::referred_by) + 1);

const cdr_variable_row* find_variable(char letter, std::string_view name) {
    for (const cdr_variable_row& row : variables)
        if ((letter != 0 && row.letter == letter) || (!name.empty() && row.name == name)) return &row;
    return nullptr;
}

str account_id_display(const str& account) {
    return account.empty() ? str() : account_display_name(account.to_int());
}

str variable_value(cdr_variable v, const leg_cdr& r) {
    switch (v) {
    case cdr_variable::dollar: return str("$");
    case cdr_variable::primary_call_id: return r.primary_call_id;
    case cdr_variable::call_id: return r.call_id;
    case cdr_variable::call_type: return r.call_type;
    case cdr_variable::domain: return domain_name(r.domain);
    case cdr_variable::lang: return r.language;
    case cdr_variable::sip_from: return r.from;
    case cdr_variable::sip_to: return r.to;
    case cdr_variable::calling: return cdr_party_user(r.domain, r.from, false);
    case cdr_variable::called: return cdr_party_user(r.domain, r.to, false);
    case cdr_variable::ivr_user: return cdr_account_name(r.ivr_user);
    case cdr_variable::ivr_user_name: return account_id_display(r.ivr_user);
    case cdr_variable::ivr_ext: return cdr_account_name(r.ivr_extension);
    case cdr_variable::ivr_ext_name: return account_id_display(r.ivr_extension);
    case cdr_variable::trunk:
        return r.trunk.empty() ? str() : memory_table(table_id::trunks).get(r.trunk.to_int(), str("name"));
    case cdr_variable::account: return r.charged_account.empty() ? str() : account_address(r.charged_account.to_int());
    case cdr_variable::charge: return cdr_account_name(r.charged_account);
    case cdr_variable::charge_name: return account_id_display(r.charged_account);
    case cdr_variable::redirect_dest: return r.remote;
    case cdr_variable::start_time: return r.call_start;
    case cdr_variable::talk_duration: return str(r.duration, 0);
    case cdr_variable::ring_duration: return cdr_rounded_seconds(r.ring_ms);
    case cdr_variable::hold_duration: return cdr_rounded_seconds(r.hold_ms);
    case cdr_variable::wait_duration: return cdr_rounded_seconds(r.wait_ms);
    case cdr_variable::cmc: return r.cmc;
    case cdr_variable::record_location: return join(r.recording_files, ' ');
    case cdr_variable::start_date_time: return cdr_compact_time(r.call_start.to_unsigned(), system_timezone());
    case cdr_variable::date: return cdr_compact_time(r.call_start.to_unsigned(), system_timezone()).left(8);
    case cdr_variable::time: return cdr_compact_time(r.call_start.to_unsigned(), system_timezone()).mid(8);
    case cdr_variable::extension: return r.extension == 0 ? str() : account_name(r.extension);
    case cdr_variable::extension_name: return r.extension == 0 ? str() : account_display_name(r.extension);
    case cdr_variable::direction: return str(r.direction_word == "in" ? "I" : "O");
    case cdr_variable::remote_call_id:
        return cdr_party_user(r.domain, r.direction_word == "in" ? r.from : r.to, false);
    case cdr_variable::duration: return str(r.duration, 0);
    case cdr_variable::extn_duration: return str(r.duration - cdr_rounded_seconds(r.hold_ms).to_int(), 0);
    case cdr_variable::sip_referred_by: return r.referred_by;
    // Empty for a call nobody transferred (not the word for anonymous).
    case cdr_variable::referred_by:
        return r.referred_by.empty() ? str() : cdr_party_user(r.domain, r.referred_by, false);
    }
    return str();
}

// "$" and the dates are printed whatever width they were given.
bool takes_width(cdr_variable v) {
    return v != cdr_variable::dollar && v != cdr_variable::start_date_time && v != cdr_variable::date &&
           v != cdr_variable::time;
}

}  // namespace

str cdr_account_name(const str& account) { return account.empty() ? str() : account_name(account.to_int()); }

str pad_cdr_field(const str& value, int32_t width) {
    if (width <= 0) return value;
    str padded(' ', width);
    padded += value;
    return padded.right(width);
}

str cdr_party_user(int32_t domain, const str& address, bool with_host) {
    if (!address.empty()) {
        name_addr a(address);
        str user = a.uri().get_user();
        if (!user.empty())
            return with_host ? str("%s@%s", format_arg_str(user), format_arg_str(a.uri().host_lowercase()))
                             : user;
    }
    return anonymous_caller_text(domain);
}

str cdr_rounded_seconds(const str& milliseconds) {
    if (milliseconds.empty()) return str();
    return str((milliseconds.to_int64() + 500) / 1000, 0);
}

str expand_cdr_format(const str& format, const leg_cdr& record) {
    std::string_view rest = format.view();
    str out;
    for (;;) {
        size_t dollar = rest.find('$');
        if (dollar == std::string_view::npos) {
            out.append(rest.data(), static_cast<int>(rest.size()));
            return out;
        }
        out.append(rest.data(), static_cast<int>(dollar));
        size_t at = dollar + 1;
        int32_t width = 0;
        while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9' && width < 100000)
            width = width * 10 + (rest[at++] - '0');
        while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9') ++at;
        char selector = at < rest.size() ? rest[at] : 0;
        std::string_view name;
        size_t next = at + 1;
        if (selector == '(') {
            size_t close = rest.find(')', at + 1);
            if (close != std::string_view::npos) {
                name = rest.substr(at + 1, close - at - 1);
                next = close + 1;
            }
            selector = 0;
        }
        const cdr_variable_row* row = nullptr;
        if (selector == '$' || name == "$")
            row = &variables[0];
        else if (selector != 0 || !name.empty())
            row = find_variable(selector, name);
        if (row) {
            // A value never breaks the line (a caller's display name could
            // otherwise add a record of its own).
            str value = variable_value(row->variable, record).replace_all(str("\r"), str(" ")).replace_all(
                str("\n"), str(" "));
            out += takes_width(row->variable) ? pad_cdr_field(value, width) : value;
        }
        rest = next <= rest.size() ? rest.substr(next) : std::string_view();
    }
}
