// Decoding of messages 31 and 32 into the incoming-call record.
#include "calls/incoming_call_request.h"

#include "channel/item_tags.h"
#include "channel/message.h"

// Parses the address items while decoding, so readers get URIs and name-addresses instead of text.
// The three identity items are the exception and stay as received. Nothing is reset first, so the
// request must be newly built for each message.
void decode_incoming_call(const str& payload, incoming_call_request& request) {
    request.payload = payload;
    str rest = payload;
    int tag = 0;
    str value;
    while (msg_next_item(rest, tag, value)) {
        switch (tag) {
        case msg_tag::port: request.port = value; break;
        case msg_tag::call_id: request.call_id = value; break;
        // This item is a bare URI without display name or brackets, hence sip_uri, while the four
        // header items below go through name_addr.
        case msg_tag::called: request.called = sip_uri(value); break;
        case msg_tag::from: request.from = name_addr(value); break;
        case msg_tag::to: request.to = name_addr(value); break;
        case msg_tag::contact: request.contact = name_addr(value); break;
        case msg_tag::diversion: request.diversion = name_addr(value); break;
        case msg_tag::trunk: request.trunk = value; break;
        case msg_tag::replaces: request.replaces = value; break;
        case msg_tag::codec: request.codec = value; break;
        case msg_tag::preferred: request.preferred_identity = value; break;
        case msg_tag::asserted: request.asserted_identity = value; break;
        case msg_tag::remote_party: request.remote_party_id = value; break;
        case msg_tag::registration: request.registration = value; break;
        case msg_tag::source: request.source = value; break;
        case msg_tag::body: request.request_text = value; break;
        case msg_tag::address: request.source_address = value; break;
        case msg_tag::transport_port: request.source_port = value.to_int(); break;
        case msg_tag::privacy: request.privacy = value == "true"; break;
        // Unlike privacy just above, this keeps the text, so a reader has to compare it with
        // "true" and must not take a non-empty value as a yes.
        case msg_tag::auto_answer: request.auto_answer = value; break;
        // The one item that accumulates: each occurrence is appended, which keeps the entries in
        // message order.
        case msg_tag::history: request.history_info.push_back(value); break;
        case msg_tag::connection: request.connection = value; break;
        case msg_tag::user_agent: request.user_agent = value; break;
        default: break;
        }
    }
}
