// Stand-in for the caller texts, dates and durations of the accounts.
#include "accounts/caller_texts.h"

#include "accounts/account_names.h"
#include "core/date_text.h"
#include "core/format.h"
#include "sip/name_addr.h"

str describe_caller(const str& address, int32_t domain) {
    name_addr parsed(address);
    str user = parsed.uri().get_user();
    str host = parsed.uri().host_lowercase();
    str detail = user;
    if (!user.empty() && !host.empty() && (domain == 0 || !(host == domain_name(domain).to_lower())))
        detail = str("%s@%s", format_arg_str(user), format_arg_str(host));
    const str& display = parsed.display_name();
    if (display.empty()) return user.empty() ? str("Unknown") : detail;
    if (display == detail || detail.empty()) return display;
    return str("%s (%s)", format_arg_str(display), format_arg_str(detail));
}

str format_call_time(const str& time, const str& zone, bool with_seconds) {
    str local = format_local_time(static_cast<uint32_t>(time.to_int64()), zone);
    str year = local.field(0, ' '), month = local.field(1, ' '), day = local.field(2, ' '), clock = local.field(3, ' ');
    if (clock.field(2, ':').empty()) return str();
    if (!with_seconds) clock = clock.left(clock.find_last(str(":")));
    return str("%s.%s.%s %s", format_arg_str(day), format_arg_str(month), format_arg_str(year), format_arg_str(clock));
}
