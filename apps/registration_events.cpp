// Stand-in for the voicemail notifications' delivery of events to single registrations.
#include "apps/registration_events.h"

#include "channel/ctrl_posters.h"
#include "db/schema.h"

// Records an event's content type and body on one registration's row, then posts a NOTIFY in the
// dialog of the row's call id; web and SOAP contacts leave before anything is written.
void post_to_http_registration(int32_t, int32_t registration, const str& event, const str& content_type,
                               const str& body) {
    db_table& rows = memory_table(table_id::registrations);
    if (!rows.exists(registration)) return;
    str contact = rows.get(registration, str("contact"));
    // The bracket is dropped first, so a contact beginning "<HTTP:" also yields "http".
    str scheme = (contact.at(0) == '<' ? contact.mid(1) : contact).field(0, ':').to_lower();
    if (scheme == "http" || scheme == "https" || scheme == "soap" || scheme == "soaps") return;
    rows.set(registration, str("ct"), content_type, db_write::none);
    rows.set(registration, str("body"), body, db_write::notify);
    post_send_notify(rows.get(registration, str("callid")), event, content_type, body);
}
