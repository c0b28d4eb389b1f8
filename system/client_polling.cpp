/*
 * Wraps the fill and serve functions of the two outbound clients as poll source rows, which the
 * main loop calls before and after its poll.
 */
#include "system/client_polling.h"

#include "net/plain_client.h"
#include "net/webclient.h"
#include "system/location_scope.h"

namespace {
void web_client_rows_fill(poll_set& set) { webclient_poll_fill(set); }

void web_client_rows_serve(poll_set& set, uint64_t) {
    // The scope lives until the function returns and so covers the whole serving call.
    location_scope scope("Web client");
    webclient_poll_serve(set);
}

void plain_client_rows_fill(poll_set& set) { plain_client_poll_fill(set); }

void plain_client_rows_serve(poll_set& set, uint64_t) {
    location_scope scope("Plain client");
    plain_client_poll_serve(set);
}
}  // namespace

poll_source_row web_client_poll_row() {
    poll_source_row row;
    row.fill = web_client_rows_fill;
    row.serve = web_client_rows_serve;
    return row;
}

poll_source_row plain_client_poll_row() {
    poll_source_row row;
    row.fill = plain_client_rows_fill;
    row.serve = plain_client_rows_serve;
    return row;
}
