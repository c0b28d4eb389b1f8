// Log levels, paging messages and call ports from the web (see the
// header).
#include "web/classic/maintenance_forms.h"

#include "accounts/domain_log_levels.h"
#include "apps/paging/stored_pages.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "web/classic/form_permissions.h"
#include "web/http/web_sessions.h"

// The domain comes from the session's properties, not from the form, so a submitted parameter
// cannot send the write to another domain. Names that are not log words are passed over, and the
// map's key order fixes the order of the pairs in the text.
void save_domain_log_levels(const std::map<str, str>& params, const http_session& session) {
    const int32_t domain = form_value(session.properties, "domain").to_int();
    db_table& domains = memory_table(table_id::domains);
    if (domain <= 0 || !domains.exists(domain)) return;
    str text;
    for (const auto& [name, value] : params)
        if (words_contain(str(log_level_words), name, ' '))
            text += str(" %s=%s", format_arg_str(name), format_arg_str(value));
    // Each pair was added with a blank before it, so media 5 and sip 3 give " media=5 sip=3" and
    // the first blank goes here. With no matching parameter the stored text becomes empty.
    text = text.trim_set(whitespace_str);
    domains.set(domain, str("log_level"), text, db_write::notify);
    apply_log_levels(domain, text, false);
}

void delete_paging_message(int32_t account, int32_t message) {
    db_table& messages = memory_table(table_id::messages);
    // The row must exist before its "user" is read, and that user must be the caller, so one
    // account cannot stop another's announcement.
    if (account == 0 || message == 0 || !messages.exists(message) ||
        messages.get(message, str("user")).to_int() != account)
        return;
    stop_page_from_web(account, message);
}

void clear_call_port(const str& index) {
    const str port = index.trim_set(whitespace_str);
    if (port.empty() || !port.is_integer()) return;
    log_message(log_category::general, 0, "Web interface triggered clearing of call port %d",
                format_arg_int(port.to_int()));
    // The range test comes after the log line, so "-3" is logged but posts nothing.
    if (port.to_int() >= 0) post_delete_callport(port.to_int());
}
