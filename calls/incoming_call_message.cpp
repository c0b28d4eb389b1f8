// Decoding of messages 31 and 32 into the incoming-call record.
#include "calls/incoming_call_message.h"

#include "channel/item_tags.h"
#include "channel/message.h"

// Writes into the record as it finds it and clears nothing first, so the caller must pass a newly
// built one: a reused record would keep old values for items the new message lacks, and its
// history list would grow with each decode.
void decode_incoming_call(const str& payload, incoming_call_record& record) {
    // The full text is kept apart from the copy that the loop reads, because a call held by the
    // lookup script is resumed later with this message.
    record.message = payload;
    str rest = payload;
    int tag = 0;
    str value;
    while (msg_next_item(rest, tag, value)) {
        switch (tag) {
        case msg_tag::port: record.port = value; break;
        case msg_tag::call_id: record.call_id = value; break;
        case msg_tag::called: record.called_uri = value; break;
        case msg_tag::from: record.from = value; break;
        case msg_tag::to: record.to = value; break;
        case msg_tag::contact: record.contact = value; break;
        case msg_tag::diversion: record.diversion = value; break;
        case msg_tag::trunk: record.trunk = value; break;
        case msg_tag::replaces: record.replaces = value; break;
        case msg_tag::codec: record.codec = value; break;
        // The identity items stay undecoded text here. Screening parses them when it needs a user
        // and may write a changed address back as text.
        case msg_tag::preferred: record.ppi = value; break;
        case msg_tag::asserted: record.pai = value; break;
        case msg_tag::remote_party: record.rpi = value; break;
        case msg_tag::registration: record.registration = value; break;
        case msg_tag::source: record.source = value; break;
        case msg_tag::body: record.packet = value; break;
        case msg_tag::address: record.source_address = value; break;
        case msg_tag::transport_port: record.source_port = value.to_int(); break;
        // The comparison itself is assigned, so a later privacy item with another value turns the
        // flag off again.
        case msg_tag::privacy: record.privacy_id = value == "true"; break;
        case msg_tag::auto_answer: record.auto_answer = value == "true"; break;
        case msg_tag::history: record.history.push_back(value); break;
        case msg_tag::connection: record.connection = value; break;
        case msg_tag::user_agent: record.user_agent = value; break;
        default: break;
        }
    }
}
