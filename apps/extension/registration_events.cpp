// Events for single registrations (see the header).
#include "apps/extension/registration_events.h"

#include "apps/mailbox/message_waiting.h"
#include "channel/ctrl_posters.h"
#include "db/schema.h"
#include "net/webclient.h"

void post_to_http_registration(int32_t domain, int32_t registration, const str& event, const str& content_type,
                               const str& body) {
    db_table& rows = memory_table(table_id::registrations);
    if (!rows.exists(registration)) return;
    str contact = rows.get(registration, str("contact"));
    str url = contact.at(0) == '<' ? contact.mid(1).field(0, '>') : contact;
    str scheme = url.field(0, ':').to_lower();
    if (scheme == "soap" || scheme == "soaps") return;
    if (scheme == "http" || scheme == "https") {
        str web_scheme, host, path;
        split_url(url, web_scheme, host, path);
        if (host.empty()) return;
        http_header_list headers;
        if (!content_type.empty()) headers = http_header_list(str("Content-Type"), content_type);
        webclient::send(domain, str(domain, 0), web_scheme, host, path, str("POST"), body, headers,
                        mailbox_web_callback, 1);
        return;
    }
    // A dialog document changes with every call of the watched account and
    // goes to each of its watchers: it is kept in the row without rewriting
    // the row's file each time (the file gets it with the row's next write,
    // at the latest the subscription's refresh).  After a restart no call
    // of the stored document exists any more, so the file's copy is no
    // truer for being written at every change.
    rows.set(registration, str("ct"), content_type, db_write::none);
    rows.set(registration, str("body"), body, event == "dialog" ? db_write::none : db_write::notify);
    post_send_notify(rows.get(registration, str("callid")), event, content_type, body);
}
