// Stand-in for the outbound HTTP client with its connections, time-outs and certificate checks.
#include "net/webclient.h"

#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"

namespace {
struct client_state {
    int32_t count = 0;
    webclient_request last;
};

client_state& webclient_state() {
    static no_destroy<client_state> s;
    return s.value;
}

void note_request(const webclient_request& request) {
    client_state& s = webclient_state();
    ++s.count;
    s.last = request;
    log_message(log_category::webclient, 5, "HTTP client: not available, %s %s%s not sent",
                format_arg_str(request.method), format_arg_str(request.host), format_arg_str(request.path));
}
}  // namespace

void webclient_get_url(int32_t, const str& context, const str& url, webclient_callback) {
    webclient_request r;
    r.method = str("GET");
    r.path = url;
    r.body = context;
    r.headers.emplace_back(str("Accept"), str("*/*"));
    note_request(r);
}

void webclient_send(const webclient_request& request, webclient_callback) { note_request(request); }

int32_t webclient_request_count() { return webclient_state().count; }
const webclient_request& webclient_last_request() { return webclient_state().last; }
