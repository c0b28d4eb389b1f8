/*
 * Turns stored call data into text for people: parties, dates, clock times and durations. The
 * party functions parse an address and choose between display name, number and host, depending on
 * whether the address belongs to the given domain. The date functions take their style from a
 * system setting or else the domain's country code, and cut the fields out of the local time text.
 * Missing hooks and unusable times end in a fixed word or the empty text.
 */
#include "accounts/caller_texts.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"

namespace {

// Domain 0 never matches, whatever the host lookup returns.
bool belongs_to(const sip_uri& uri, int32_t domain) {
    return domain != 0 && find_domain(uri.host_lowercase()) == domain;
}

bool marked_phone(const sip_uri& uri) { return uri.get_parameter(str("user")).equals_nocase(str("phone")); }

str country_code(int32_t domain) { return memory_table(table_id::domains).get(domain, str("country_code")); }

str clock_text(const str& style, const str& hour, const str& minute, const str& second, bool with_seconds) {
    // Any style other than "12" gets the 24-hour clock, with the digits passed on as they came.
    if (style != "12")
        return with_seconds ? str("%s:%s:%s", format_arg_str(hour), format_arg_str(minute), format_arg_str(second))
                            : str("%s:%s", format_arg_str(hour), format_arg_str(minute));
    int32_t h = hour.to_int();
    // Hours 0 and 12 both leave remainder 0 and must show as 12; 13 shows as 1. The half of the
    // day comes from the unreduced hour.
    int32_t shown = h % 12 == 0 ? 12 : h % 12;
    const char* half = h < 12 ? "A" : "P";
    return with_seconds ? str("%d:%s:%s%s", format_arg_int(shown), format_arg_str(minute), format_arg_str(second),
                              format_arg_str(str(half)))
                        : str("%d:%s%s", format_arg_int(shown), format_arg_str(minute), format_arg_str(str(half)));
}

}  // namespace

str text_with_detail(const str& text, const str& detail) {
    return detail.empty() ? text : str("%s (%s)", format_arg_str(text), format_arg_str(detail));
}

str address_user(const str& address) { return name_addr(address).uri().get_user(); }

// A display name takes precedence, and the label is then not used. Without one, the label is added
// only to a local or phone-marked number; other callers appear as number and host.
str describe_caller(const str& address, int32_t domain, const str& label) {
    name_addr a(address);
    const sip_uri& uri = a.uri();
    str user = uri.get_user();
    str number = call_format_number_display(domain, user);
    bool local = belongs_to(uri, domain);
    str host = uri.host_lowercase();
    if (!a.display_name().empty()) {
        str detail = local ? number : str("%s@%s", format_arg_str(number), format_arg_str(host));
        // A phone that sends its number as its display name is shown once, not as "200 (200)".
        return a.display_name() == detail ? detail : text_with_detail(a.display_name(), detail);
    }
    // This comes after the display name test, so a caller with a name but no user part keeps that
    // name.
    if (user.empty()) return anonymous_caller_text(domain);
    if (marked_phone(uri) || local) return text_with_detail(number, label);
    return str("%s@%s", format_arg_str(number), format_arg_str(host));
}

str recording_party_text(const str& address, int32_t domain) {
    name_addr a(address);
    const sip_uri& uri = a.uri();
    str user = uri.get_user();
    if (marked_phone(uri) || belongs_to(uri, domain)) return call_to_local_number(domain, user);
    return str("%s@%s", format_arg_str(user), format_arg_str(domain_name(domain)));
}

str format_call_time(int32_t domain, const str& time, const str& zone, bool with_year, bool with_seconds) {
    // Milliseconds are dropped before the conversion. The result is read as four blank-separated
    // fields: year, month, day and clock.
    str text = format_local_time(static_cast<uint32_t>(parse_seconds_ms(time) / 1000), zone);
    str year = text.field(0, ' '), month = text.field(1, ' '), day = text.field(2, ' ');
    str clock = text.field(3, ' ');
    // A text without a clock, or below without seconds, gives the empty text even when the caller
    // wants no seconds shown.
    if (clock.empty()) return str();
    str hour = clock.field(0, ':'), minute = clock.field(1, ':'), second = clock.field(2, ':');
    if (second.empty()) return str();
    str time_style = report_time_style(domain), date_style = report_date_style(domain);
    str shown = clock_text(time_style, hour, minute, second, with_seconds);
    bool us = date_style == "us";
    // For the fields 2024, 03 and 05, "us" gives 03/05/2024, "uk" 05/03/2024 and any other style
    // 05.03.2024; the year and its separator are left out on request.
    const str& first = us ? month : day;
    const str& second_part = us ? day : month;
    const char* separator = us || date_style == "uk" ? "/" : ".";
    str date = str("%s%s%s", format_arg_str(first), format_arg_str(str(separator)), format_arg_str(second_part));
    if (with_year) date = str("%s%s%s", format_arg_str(date), format_arg_str(str(separator)), format_arg_str(year));
    return str("%s %s", format_arg_str(date), format_arg_str(shown));
}

str report_time_style(int32_t domain) {
    str style;
    ctrl_read_registry(setting_timeformat, style);
    // A stored style is returned unchecked; the country code counts only when the setting is
    // empty.
    return style.empty() ? str(country_code(domain) == "1" ? "12" : "24") : style;
}

str report_date_style(int32_t domain) {
    str style;
    ctrl_read_registry(setting_dateformat, style);
    if (!style.empty()) return style;
    str code = country_code(domain);
    // An empty or unlisted country code falls through to "row".
    return str(code == "1" ? "us" : code == "61" || code == "44" ? "uk" : "row");
}

str format_clock_time(bool twelve_hour, int32_t hour, int32_t minute) {
    // The 24-hour form pads the hour with a blank, not a zero, so midnight is " 0:00"; the
    // twelve-hour form has no padding.
    if (!twelve_hour) return str("%2d:%02d", format_arg_int(hour), format_arg_int(minute));
    return str("%d:%02d%s", format_arg_int(hour % 12 == 0 ? 12 : hour % 12), format_arg_int(minute),
               format_arg_cstr(hour < 12 ? "A" : "P"));
}

str format_report_date(int32_t domain, const str& date_key) {
    str style = report_date_style(domain);
    // The key is cut by position: four characters of year, two of month, two of day.
    str year = date_key.left(4), month = date_key.substr(4, 2), day = date_key.substr(6, 2);
    if (style == "us") return str("%s/%s/%s", format_arg_str(month), format_arg_str(day), format_arg_str(year));
    return str(style == "uk" ? "%s/%s/%s" : "%s.%s.%s", format_arg_str(day), format_arg_str(month),
               format_arg_str(year));
}

str format_hour_minute(const str& zone, uint64_t time_ms) {
    str text = format_local_time(static_cast<uint32_t>(time_ms / 1000), zone);
    str clock = text.field(3, ' ');
    // Converting the hour to a number removes its leading zero, so "09:05:30" becomes "9:05".
    return str("%d:%s", format_arg_int(clock.field(0, ':').to_int()), format_arg_str(clock.field(1, ':')));
}

str format_duration(const str& seconds) {
    if (seconds.empty()) return seconds;
    int64_t n = seconds.to_int64();
    // A negative duration counts as zero and gives "00:00".
    if (n < 0) n = 0;
    // For 3725 seconds, hours are 1, the remaining 125 give 2 minutes, and rest is 5, so the text
    // is "1:02:05".
    int64_t hours = n / 3600, minutes = n % 3600 / 60, rest = n % 60;
    str tail("%02d:%02d", format_arg_int(static_cast<int32_t>(minutes)), format_arg_int(static_cast<int32_t>(rest)));
    return hours > 0 ? str("%d:%s", format_arg_long(hours), format_arg_str(tail)) : tail;
}

str describe_party(int32_t domain, const str& address) {
    name_addr a(address);
    const sip_uri& uri = a.uri();
    str user = uri.get_user();
    str host = uri.host_lowercase();
    // The host is compared with the domain's name itself, whereas describe_caller looks the host
    // up. The user part is shown as stored, not in dialling form.
    str part = marked_phone(uri) || host == domain_name(domain)
                   ? user
                   : str("%s@%s", format_arg_str(user), format_arg_str(host));
    const str& name = a.display_name();
    if (name.empty()) return part;
    return name == part ? name : str("%s (%s)", format_arg_str(name), format_arg_str(part));
}

str anonymous_caller_text(int32_t domain) {
    const call_state_services& s = call_state_hooks();
    str text;
    // Both hooks must be installed before either is called; otherwise the text stays empty and the
    // fixed word is used.
    if (s.translate_text && s.domain_language)
        text = s.translate_text(str("usr_core_files"), str("anonymous"), s.domain_language(domain));
    return text.empty() ? str("Unknown") : text;
}
