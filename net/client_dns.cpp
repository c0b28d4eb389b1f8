#include "net/client_dns.h"

#include <vector>

#include "core/callback.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/timer.h"
#include "net/dns_resolver.h"
#include "net/plain_client.h"
#include "net/webclient.h"

namespace {

client_dns_services installed_client_dns;

// Lookups that the resolver finished for the direct road, waiting for the
// control timer queue; guarded by dns_mutex (the resolver's callbacks run
// with it held).
struct client_dns_delivery {
    str tag;
    str record_type;
    str name;
};
struct client_dns_direct_state {
    std::vector<client_dns_delivery> ready;
    timeout wake;
};
client_dns_direct_state& client_dns_direct() {
    static no_destroy<client_dns_direct_state> s;
    return s.value;
}

dns_record_type client_dns_type(const str& record_type) {
    return record_type == "aaaa" ? dns_record_type::aaaa : dns_record_type::a;
}

void client_dns_resolved(const str& tag, const str& type_and_name);

// Under dns_mutex: true with the answer when the cache knows the name (an
// empty answer: it does not resolve); otherwise a request is started whose
// completion comes back through client_dns_resolved.
bool client_dns_lookup(const str& name, const str& tag, const str& record_type, str& answer) {
    dns_record_type type = client_dns_type(record_type);
    str target = server_dns_resolver.dns_canonical_name(name);
    if (server_dns_resolver.cache_lookup(target, type, answer, false)) return true;
    server_dns_resolver.request_dns(target, type,
                                    callback_argument(client_dns_resolved, tag, record_type + str(" ") + name));
    return false;
}

// Control timer queue, under ctrl_run_mutex: reads each finished name from
// the cache and hands the answer over.
void client_dns_deliver() {
    std::vector<client_dns_delivery> ready;
    std::vector<client_dns_delivery> known;
    std::vector<str> answers;
    {
        named_lock hold(dns_mutex, "client_dns_deliver", 1);
        ready.swap(client_dns_direct().ready);
        for (const client_dns_delivery& d : ready) {
            str answer;
            // A CNAME whose target is not known yet: one more step.
            if (!client_dns_lookup(d.name, d.tag, d.record_type, answer)) continue;
            known.push_back(d);
            answers.push_back(answer);
        }
    }
    for (size_t i = 0; i < known.size(); ++i)
        dispatch_client_dns_answer(known[i].tag, known[i].record_type, known[i].name, answers[i]);
}

// The resolver's callback (any thread, dns_mutex held): a = the tag, b = the
// record type, a blank and the name.
void client_dns_resolved(const str& tag, const str& type_and_name) {
    client_dns_direct_state& s = client_dns_direct();
    s.ready.push_back({tag, type_and_name.field(0, ' '), type_and_name.from_field(1, ' ')});
    s.wake.callback(http_thread_queue, 0, callback_argument(client_dns_deliver));
}

}  // namespace

client_dns_services& client_dns_services_to_install() { return installed_client_dns; }

void request_client_dns(const str& name, const str& tag, const str& record_type) {
    if (installed_client_dns.post_dns_request) {
        installed_client_dns.post_dns_request(name, tag, record_type);
        return;
    }
    named_lock hold(dns_mutex, "request_client_dns", 1);
    str answer;
    // Known at once: delivered from the control timer queue all the same,
    // so that the client never sees its answer inside its own request.
    if (client_dns_lookup(name, tag, record_type, answer)) client_dns_resolved(tag, record_type + str(" ") + name);
}

bool dispatch_client_dns_answer(const str& tag, const str& record_type, const str& name, const str& answer) {
    str kind = tag.field(0, ' ');
    str key = tag.from_field(1, ' ');
    if (kind == "wc") {
        if (webclients().find(key) == webclients().end()) return false;
        webclient::on_dns_answer(key, record_type, name, answer);
        return true;
    }
    if (kind == "pc") {
        if (plain_clients().find(key) == plain_clients().end()) return false;
        plain_client::on_dns_answer(key, record_type, name, answer);
        return true;
    }
    return false;
}

void name_client_dns_callbacks() {
    register_callback_name(client_dns_deliver, "client_dns_deliver");
    register_callback_name(client_dns_resolved, "client_dns_resolved");
}
