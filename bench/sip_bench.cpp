// SIP message parsing against libosip2 and sofia-sip, on the messages of a
// call and a registration: REGISTER, INVITE with a 1 KB SDP body, 180, 200
// with SDP, BYE, OPTIONS, NOTIFY and a 401 challenge.
//
// Two modes: "parse" builds the message object from the bytes and drops it;
// "read" also reads what the receive path reads of every message: the
// Request-URI's user and host, the From, To and Contact URIs, the top Via's
// sent-by and branch, Call-ID and CSeq.  With the lock live; ours and each
// peer's batches alternate (bench_compare.h); ratios ours / sofia-sip and
// ours / libosip2 (below 1: ours is faster).  The peers are C libraries that
// allocate from the C library themselves.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/bench_compare.h"
#include "core/named_mutex.h"
#include "sip/sip_message.h"

#ifdef CALVORN_HAVE_OSIP2
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#endif
#ifdef CALVORN_HAVE_SOFIA_SIP
#include <sofia-sip/msg.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_protos.h>
#endif

namespace {

// Ends every line with CRLF, the last one too. A list that closes with an empty string therefore
// yields the blank line that ends the headers: "Content-Length: 0" and "" become "Content-Length:
// 0\r\n\r\n". Lists handed to with_body as the head must leave that empty string out.
std::string crlf(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* l : lines) out += std::string(l) + "\r\n";
    return out;
}

std::string with_body(const std::string& head, const std::string& body) {
    // The length is taken from the body itself, so a body can be edited without touching a header.
    // The NOTIFY body, for example, has lines of 21, 40 and 24 characters plus three CRLF, which
    // gives Content-Length: 91. The blank line is added here, after the last header.
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// An SDP offer of about 1 KB: audio with five codecs, DTMF and SRTP keys,
// and a video description.
std::string sdp_offer() {
    // The order matters: the c= line before the first m= holds for the whole session, and each a=
    // line after an m= belongs to that media section.
    return crlf({"v=0",
                 "o=alice 2890844526 2890844527 IN IP4 198.51.100.17",
                 "s=call",
                 "c=IN IP4 198.51.100.17",
                 "b=AS:1024",
                 "t=0 0",
                 "m=audio 49170 RTP/SAVP 0 8 9 18 111 101",
                 "a=rtpmap:0 PCMU/8000",
                 "a=rtpmap:8 PCMA/8000",
                 "a=rtpmap:9 G722/8000",
                 "a=rtpmap:18 G729/8000",
                 "a=fmtp:18 annexb=no",
                 "a=rtpmap:111 opus/48000/2",
                 "a=fmtp:111 minptime=10;useinbandfec=1",
                 "a=rtpmap:101 telephone-event/8000",
                 "a=fmtp:101 0-16",
                 "a=ptime:20",
                 "a=maxptime:40",
                 "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:32",
                 "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:32",
                 "a=rtcp:49171 IN IP4 198.51.100.17",
                 "a=rtcp-mux",
                 "a=sendrecv",
                 "a=ssrc:3735928559 cname:4f7c2b1d9e8a6c3b@example.com",
                 "m=video 51372 RTP/AVP 96 97",
                 "a=rtpmap:96 H264/90000",
                 "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1",
                 "a=rtpmap:97 VP8/90000",
                 "a=rtcp-fb:96 nack",
                 "a=rtcp-fb:96 nack pli",
                 "a=rtcp-fb:96 ccm fir",
                 "a=rtcp-fb:97 nack",
                 "a=rtcp-fb:97 nack pli",
                 "a=sendrecv",
                 "a=ssrc:3735928560 cname:4f7c2b1d9e8a6c3b@example.com"});
}

std::string sdp_answer() {
    return crlf({"v=0", "o=bob 2808844564 2808844564 IN IP4 203.0.113.5", "s=-", "c=IN IP4 203.0.113.5", "t=0 0",
                 "m=audio 40000 RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000",
                 "a=fmtp:101 0-16", "a=ptime:20", "a=sendrecv"});
}

const std::string& message(int which) {
    // Built once, on the first call, which bm_sip_parse makes before its timed batches; the
    // references stay valid until the program ends. The index runs from 0 to 7 in the order of
    // message_names. The INVITE, 180, 200 and BYE belong to one call: they share the Call-ID and
    // the From tag 1a2b3c4d, and the To tag 9f8e7d6c appears from the 180 on. The 401 has CSeq 1
    // and the REGISTER, which carries credentials for its nonce, has CSeq 2.
    static const std::string messages[] = {
        crlf({"REGISTER sip:pbx.example.com SIP/2.0",
              "Via: SIP/2.0/UDP 198.51.100.17:5060;branch=z9hG4bK-524287-1---a7f3d2c1b0e9f8a7;rport",
              "Max-Forwards: 70",
              "Contact: <sip:201@198.51.100.17:5060;rinstance=8f1d2c3b4a596877;transport=UDP>;"
              "+sip.instance=\"<urn:uuid:8f1d2c3b-4a59-4687-9e0f-1a2b3c4d5e6f>\";reg-id=1",
              "To: <sip:201@pbx.example.com>", "From: <sip:201@pbx.example.com>;tag=6d7e8f90",
              "Call-ID: ZmE3ODk2ZDBjYjFhNDM1OWFlNTc0ZTk4MjRhNWMxYmQ", "CSeq: 2 REGISTER", "Expires: 3600",
              "Allow: INVITE, ACK, CANCEL, BYE, NOTIFY, REFER, MESSAGE, OPTIONS, INFO, SUBSCRIBE",
              "Supported: replaces, norefersub, extended-refer, timer, outbound, path, X-cisco-serviceuri",
              "User-Agent: Softphone release 5.1.2 stamp 99999",
              "Authorization: Digest username=\"201\",realm=\"pbx.example.com\",nonce=\"5f1e2d3c4b5a6978\","
              "uri=\"sip:pbx.example.com\",response=\"0123456789abcdef0123456789abcdef\",algorithm=MD5",
              "Allow-Events: presence, kpml, talk", "Content-Length: 0", ""}),
        with_body(
            crlf({"INVITE sip:202@pbx.example.com SIP/2.0",
                  "Via: SIP/2.0/UDP 198.51.100.17:5060;branch=z9hG4bK-524287-1---1d2c3b4a59687766;rport",
                  "Max-Forwards: 70", "Contact: <sip:201@198.51.100.17:5060;transport=UDP>",
                  "To: <sip:202@pbx.example.com>", "From: \"Alice Example\" <sip:201@pbx.example.com>;tag=1a2b3c4d",
                  "Call-ID: 5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d@198.51.100.17", "CSeq: 1 INVITE",
                  "Allow: INVITE, ACK, CANCEL, BYE, NOTIFY, REFER, MESSAGE, OPTIONS, INFO, SUBSCRIBE",
                  "Content-Type: application/sdp", "Supported: replaces, norefersub, extended-refer, timer",
                  "User-Agent: Softphone release 5.1.2 stamp 99999", "Allow-Events: presence, kpml, talk"}),
            sdp_offer()),
        crlf({"SIP/2.0 180 Ringing",
              "Via: SIP/2.0/UDP 198.51.100.17:5060;branch=z9hG4bK-524287-1---1d2c3b4a59687766;rport=5060;"
              "received=198.51.100.17",
              "Record-Route: <sip:203.0.113.1;lr>", "Contact: <sip:202@203.0.113.5:5062>",
              "To: <sip:202@pbx.example.com>;tag=9f8e7d6c",
              "From: \"Alice Example\" <sip:201@pbx.example.com>;tag=1a2b3c4d",
              "Call-ID: 5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d@198.51.100.17", "CSeq: 1 INVITE", "Server: PBX/1.0",
              "Content-Length: 0", ""}),
        with_body(crlf({"SIP/2.0 200 OK",
                        "Via: SIP/2.0/UDP 198.51.100.17:5060;branch=z9hG4bK-524287-1---1d2c3b4a59687766;"
                        "rport=5060;received=198.51.100.17",
                        "Record-Route: <sip:203.0.113.1;lr>", "Contact: <sip:202@203.0.113.5:5062>",
                        "To: <sip:202@pbx.example.com>;tag=9f8e7d6c",
                        "From: \"Alice Example\" <sip:201@pbx.example.com>;tag=1a2b3c4d",
                        "Call-ID: 5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d@198.51.100.17", "CSeq: 1 INVITE",
                        "Allow: INVITE, ACK, CANCEL, BYE, NOTIFY, REFER, OPTIONS", "Supported: replaces, timer",
                        "Server: PBX/1.0", "Content-Type: application/sdp"}),
                  sdp_answer()),
        crlf({"BYE sip:202@203.0.113.5:5062 SIP/2.0",
              "Via: SIP/2.0/UDP 198.51.100.17:5060;branch=z9hG4bK-524287-1---5e6f7a8b9c0d1e2f;rport",
              "Max-Forwards: 70", "Route: <sip:203.0.113.1;lr>", "Contact: <sip:201@198.51.100.17:5060>",
              "To: <sip:202@pbx.example.com>;tag=9f8e7d6c",
              "From: \"Alice Example\" <sip:201@pbx.example.com>;tag=1a2b3c4d",
              "Call-ID: 5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d@198.51.100.17", "CSeq: 2 BYE",
              "User-Agent: Softphone release 5.1.2 stamp 99999", "Content-Length: 0", ""}),
        crlf({"OPTIONS sip:201@198.51.100.17:5060 SIP/2.0",
              "Via: SIP/2.0/UDP 203.0.113.1:5060;branch=z9hG4bK-8a7b6c5d4e3f;rport",
              "From: <sip:ping@pbx.example.com>;tag=77aa88bb", "To: <sip:201@198.51.100.17:5060>",
              "Call-ID: 3f2e1d0c9b8a7968@203.0.113.1", "CSeq: 4711 OPTIONS", "Max-Forwards: 70",
              "Accept: application/sdp", "Content-Length: 0", ""}),
        with_body(crlf({"NOTIFY sip:201@198.51.100.17:5060 SIP/2.0",
                        "Via: SIP/2.0/UDP 203.0.113.1:5060;branch=z9hG4bK-1f2e3d4c5b6a;rport",
                        "From: <sip:201@pbx.example.com>;tag=55cc66dd",
                        "To: <sip:201@pbx.example.com>;tag=6d7e8f90",
                        "Call-ID: 0a1b2c3d4e5f@203.0.113.1", "CSeq: 12 NOTIFY", "Max-Forwards: 70",
                        "Contact: <sip:pbx.example.com:5060>", "Event: message-summary",
                        "Subscription-State: active;expires=3600",
                        "Content-Type: application/simple-message-summary"}),
                  crlf({"Messages-Waiting: yes", "Message-Account: sip:201@pbx.example.com",
                        "Voice-Message: 2/8 (0/2)"})),
        crlf({"SIP/2.0 401 Unauthorized",
              "Via: SIP/2.0/UDP 198.51.100.17:5060;branch=z9hG4bK-524287-1---a7f3d2c1b0e9f8a7;rport=5060;"
              "received=198.51.100.17",
              "From: <sip:201@pbx.example.com>;tag=6d7e8f90", "To: <sip:201@pbx.example.com>;tag=a1b2c3d4",
              "Call-ID: ZmE3ODk2ZDBjYjFhNDM1OWFlNTc0ZTk4MjRhNWMxYmQ", "CSeq: 1 REGISTER",
              "WWW-Authenticate: Digest realm=\"pbx.example.com\",nonce=\"5f1e2d3c4b5a6978\",algorithm=MD5,qop=\"auth\"",
              "Server: PBX/1.0", "Content-Length: 0", ""}),
    };
    return messages[which];
}

// What the receive path reads, summed so nothing is optimised away.
size_t read_ours(const sip_message& m) {
    // The three readers must ask for the same fields, or the read mode compares unequal work; a
    // field added here belongs in read_osip and read_sofia too. Only ours asks for hosts in lower
    // case.
    size_t n = 0;
    if (m.is_request) n += m.request_uri.get_user().length() + m.request_uri.host_lowercase().length();
    n += m.from().uri().get_user().length() + m.from().uri().host_lowercase().length() + m.from().tag().length();
    n += m.to().uri().get_user().length() + m.to().uri().host_lowercase().length();
    // The OPTIONS and the 401 carry no Contact, so the first element may be read only after this
    // check.
    if (!m.contact().empty()) n += m.contact()[0].uri().host_lowercase().length();
    // The top Via's sent-by (host and port) and branch, as the receive path
    // reads them.
    sip_via_view via = m.top_via();
    // sent_by covers host and port in one view, while the peers keep two strings, so the sums may
    // differ between libraries for the same message. They only keep the work alive and are not
    // compared.
    n += via.sent_by.size() + via.branch.size();
    // Call-ID and CSeq as views of the text (no str is made for them).
    n += m.call_id_view().size() + m.cseq() + m.cseq_method_view().size();
    return n;
}

#ifdef CALVORN_HAVE_OSIP2
// libosip2 leaves parts that are absent as null pointers, such as the user name in
// sip:pbx.example.com, and strlen must not be given one.
size_t len(const char* p) { return p ? strlen(p) : 0; }

size_t read_osip(osip_message_t* m) {
    size_t n = 0;
    if (m->req_uri) n += len(m->req_uri->username) + len(m->req_uri->host);
    if (m->from && m->from->url) n += len(m->from->url->username) + len(m->from->url->host);
    osip_generic_param_t* tag = nullptr;
    if (m->from && osip_from_get_tag(m->from, &tag) == 0 && tag) n += len(tag->gvalue);
    if (m->to && m->to->url) n += len(m->to->url->username) + len(m->to->url->host);
    osip_contact_t* contact = nullptr;
    // This getter returns the position it found, so success is 0 or more and a negative value
    // means there is no such header. Position 0 is the first Contact.
    if (osip_message_get_contact(m, 0, &contact) >= 0 && contact && contact->url) n += len(contact->url->host);
    osip_via_t* via = nullptr;
    // Position 0 is the topmost Via, the one read_ours takes with top_via. port is null when the
    // header names none, which len counts as 0.
    if (osip_message_get_via(m, 0, &via) >= 0 && via) {
        n += len(via->host) + len(via->port);
        osip_generic_param_t* branch = nullptr;
        if (osip_via_param_get_byname(via, const_cast<char*>("branch"), &branch) == 0 && branch)
            n += len(branch->gvalue);
    }
    if (osip_call_id_t* id = osip_message_get_call_id(m)) n += len(id->number) + len(id->host);
    if (m->cseq) n += static_cast<size_t>(atoi(m->cseq->number)) + len(m->cseq->method);
    return n;
}
#endif

#ifdef CALVORN_HAVE_SOFIA_SIP
size_t slen(const char* p) { return p ? strlen(p) : 0; }

size_t read_sofia(msg_t* msg) {
    // The returned structure belongs to the message, so nothing from it may be used after
    // msg_destroy. Its header fields point at the first header of each kind, hence sip_via is the
    // top Via.
    sip_t* sip = sip_object(msg);
    size_t n = 0;
    if (!sip) return 0;
    // rq_url, a_url and m_url are arrays of one element in sofia-sip's structures, so checking the
    // header pointer is enough; the strings inside may still be null, which slen handles.
    if (sip->sip_request) n += slen(sip->sip_request->rq_url->url_user) + slen(sip->sip_request->rq_url->url_host);
    if (sip->sip_from) {
        n += slen(sip->sip_from->a_url->url_user) + slen(sip->sip_from->a_url->url_host);
        n += slen(sip->sip_from->a_tag);
    }
    if (sip->sip_to) n += slen(sip->sip_to->a_url->url_user) + slen(sip->sip_to->a_url->url_host);
    if (sip->sip_contact) n += slen(sip->sip_contact->m_url->url_host);
    if (sip->sip_via) n += slen(sip->sip_via->v_host) + slen(sip->sip_via->v_port) + slen(sip->sip_via->v_branch);
    if (sip->sip_call_id) n += slen(sip->sip_call_id->i_id);
    if (sip->sip_cseq) n += sip->sip_cseq->cs_seq + slen(sip->sip_cseq->cs_method_name);
    return n;
}
#endif

// Has to keep the order of the array in message(), since one index selects both; message_count
// below is the length of the two and bounds the cases that are registered.
const char* const message_names[] = {"REGISTER", "INVITE", "180", "200", "BYE", "OPTIONS", "NOTIFY", "401"};
constexpr int message_count = 8;

void bm_sip_parse(benchmark::State& state) {
    const std::string& bytes = message(static_cast<int>(state.range(1)));
    const bool read = state.range(2) != 0;
    // Made once, outside the batches, so that ours is not charged for turning the bytes into a
    // str; the peers are given the bytes directly.
    str text(bytes.data(), static_cast<int>(bytes.size()));
#ifdef CALVORN_HAVE_OSIP2
    // A static initialiser runs once per process, however many cases call this function, and it
    // has run before the first osip_message_parse. The comma expression only supplies a value to
    // store.
    static bool osip_ready = (parser_init(), true);
    (void)osip_ready;
#endif
    size_t sink = 0;
    auto ours = [&] {
        // m is destroyed when the lambda returns, so the cost of releasing the message is part of
        // the measurement, as it is for the peers with msg_destroy and osip_message_free.
        sip_message m = sip_message::parse_text(text);
        sink += read ? read_ours(m) : m.method.length();
    };
#ifdef CALVORN_HAVE_SOFIA_SIP
    auto sofia = [&] {
        msg_t* msg = msg_make(sip_default_mclass(), 0, bytes.data(), static_cast<ssize_t>(bytes.size()));
        if (msg) {
            sink += read ? read_sofia(msg) : 1;
            msg_destroy(msg);
        }
    };
#endif
#ifdef CALVORN_HAVE_OSIP2
    auto osip = [&] {
        osip_message_t* m = nullptr;
        // osip_message_init allocates the message, and osip_message_free below runs whether or not
        // the parse succeeded, so a rejected message is released too.
        osip_message_init(&m);
        if (osip_message_parse(m, bytes.data(), bytes.size()) == 0) sink += read ? read_osip(m) : 1;
        osip_message_free(m);
    };
#endif
    std::string what = std::string("SIP ") + message_names[state.range(1)] + (read ? " parse+read" : " parse");
#if defined(CALVORN_HAVE_SOFIA_SIP) && defined(CALVORN_HAVE_OSIP2)
    // sofia and osip exist only when their library is compiled in, so each combination needs its
    // own call. With a single peer, a null name and an empty lambda fill the place of the second.
    bench::compare_batches(state, what.c_str(), 16, ours, "sofia", sofia, "osip", osip);
#elif defined(CALVORN_HAVE_SOFIA_SIP)
    bench::compare_batches(state, what.c_str(), 16, ours, "sofia", sofia, nullptr, [] {});
#elif defined(CALVORN_HAVE_OSIP2)
    bench::compare_batches(state, what.c_str(), 16, ours, "osip", osip, nullptr, [] {});
#endif
    benchmark::DoNotOptimize(sink);
}

// Arguments: lock 1, the message (0 REGISTER, 1 INVITE with SDP, 2 180,
// 3 200 with SDP, 4 BYE, 5 OPTIONS, 6 NOTIFY, 7 401), 0 parse only or
// 1 parse and read.
void sip_messages(benchmark::internal::Benchmark* b) {
    b->ArgNames({"lock", "message", "read"})->Setup(bench::lock_setup)->Teardown(bench::lock_teardown);
    // Eight messages times two modes register sixteen cases. The values are read back by position,
    // range(1) being the message and range(2) the mode, so ArgNames and Args must keep the same
    // order.
    for (int m = 0; m < message_count; ++m)
        for (int read = 0; read < 2; ++read) b->Args({1, m, read});
}
BENCHMARK(bm_sip_parse)->Apply(sip_messages);

}  // namespace
