// The server half's resolver as a service for the control half's clients.
#include "channel/dns_service.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/reports.h"
#include "channel/srv_commands.h"
#include "core/format.h"
#include "net/dns_resolver.h"

namespace {
// Only the lookup uses the mapped type. The text itself goes back to the requester, so "mx" is
// looked up as an A record but answered with the type "mx".
dns_record_type dns_service_type(const str& text) {
    if (text == "srv") return dns_record_type::srv;
    if (text == "aaaa") return dns_record_type::aaaa;
    if (text == "naptr") return dns_record_type::naptr;
    return dns_record_type::a;
}

// Posts the cached answer; false when nothing is cached yet.
bool dns_service_answer(const str& name, const str& type_text, const str& requester) {
    // The cache is searched under the canonical name and mapped type, the same pair
    // dns_service_query asks with; if the two differed, the completion would miss the entry its
    // query made. The report carries the name as the requester wrote it.
    dns_resolver& r = server_dns_resolver;
    str answer;
    if (!r.cache_lookup(r.dns_canonical_name(name), dns_service_type(type_text), answer, false)) return false;
    report_dns_answer(name, type_text, answer, requester);
    return true;
}

// The callback carries texts, so type and name are joined by a blank and the counter is written in
// decimal. The type text must hold no blank, because the completion splits at the first one.
void dns_service_query(const str& name, const str& type_text, const str& requester, int32_t tries) {
    dns_resolver& r = server_dns_resolver;
    r.request_dns(r.dns_canonical_name(name), dns_service_type(type_text),
                  callback_argument(soap_dns_result_available, type_text + str(" ") + name, requester,
                                    str("%d", format_arg_int(tries))));
}
}  // namespace

void soap_dns_lookup(const str& payload) {
    msg_fields f(payload);
    str name = f.text(msg_tag::dns_name);
    str type_text = f.has(msg_tag::dns_type) ? f.text(msg_tag::dns_type) : str("a");
    str requester = f.text(msg_tag::dns_requester);
    if (dns_service_answer(name, type_text, requester)) return;
    dns_service_query(name, type_text, requester, 1);
}

void soap_dns_result_available(const str& key, const str& requester, const str& tries) {
    int blank = key.find_char(' ');
    str type_text = blank < 0 ? key : key.left(blank);
    str name = blank < 0 ? str() : key.mid(blank + 1);
    if (dns_service_answer(name, type_text, requester)) return;
    int32_t n = tries.to_int();
    // With a limit of 3, the first query carries 1, and completions carrying 1, 2 and 3 start
    // queries carrying 2, 3 and 4. The completion carrying 4 answers with an empty text, so a name
    // costs at most four queries.
    if (n > dns_service_requery_limit) {
        report_dns_answer(name, type_text, str(), requester);
        return;
    }
    dns_service_query(name, type_text, requester, n + 1);
}

// The requester must start with a kind word known to dispatch_dns_response, then a blank and the
// client's key, because that function routes the returning answer by it.
void post_dns_request(const str& name, const str& requester, const str& record_type) {
    msg_writer w(name.length() + requester.length() + 32);
    w.open(static_cast<int>(srv_command::soap_dns_lookup));
    w.text(msg_tag::dns_name, name);
    w.text(msg_tag::dns_type, record_type);
    w.text(msg_tag::dns_requester, requester);
    pbxsrv_post(w.take());
}
