// The documents of an ended leg for web services and e-mail: the SOAP and
// JSON documents (optional elements, durations, escaping of a caller's
// "&" and "<", the installation digest) and the e-mail body with its alert
// line, as the leg CDR targets queue them.
#include "billing/leg_cdr_documents.h"

#include "../apps/notice_fakes.h"
#include "billing/cdr_targets.h"
#include "cdr_world.h"
#include "core/json.h"
#include "net/webclient.h"

namespace {

// Supplies one answered leg and a reader for single SOAP elements; the tests vary the leg and
// compare the documents built from it.
struct leg_documents : cdr_world {
    // Connect and end are small numbers close to 1970 while the start lies in 2024, so a time
    // taken from the wrong member shows at once. End less connect is 3725.65 seconds, matching the
    // stored duration of 3725. The MOS is in tenths, so 29 means 2.9.
    leg_cdr answered() {
        leg_cdr r;
        r.call = call;
        r.domain = domain;
        r.primary_call_id = str("call-1@pbx");
        r.call_id = str("leg@pbx");
        r.direction = str("O");
        r.from = str("\"A&B <x>\" <sip:201@sales>");
        r.to = str("<sip:4930123456@sales>");
        r.call_type = str("extcall");
        r.remote = str("4930123456");
        r.local = str("201");
        r.trunk = str(trunk, 0);
        r.trunk_name = str("carrier");
        r.start = str("1709813000.250");
        r.connect = str("1000.250");
        r.end = str("4725.900");
        r.duration = 3725;
        r.extension = a201;
        r.source = str("192.0.2.1:5060");
        r.quality_report = str("LocalAddr:IP=<a&b>\r\n");
        r.mos = 29;
        return r;
    }
    // Returns the raw text of the first element with this name, entities still escaped. "(none)"
    // marks a missing element and so differs from an empty one. The search includes the closing
    // bracket, so "Duration" does not match "DurationHHMMSS".
    static std::string element(const std::string& doc, const std::string& name) {
        size_t open = doc.find("<" + name + ">");
        if (open == std::string::npos) return "(none)";
        // Skips the name and its two angle brackets, so that the text starts right after the
        // opening tag.
        open += name.size() + 2;
        return doc.substr(open, doc.find("</" + name + ">") - open);
    }
};

TEST_F(leg_documents, the_soap_document_leaves_out_what_a_leg_lacks) {
    struct soap_case {
        const char* what;
        void (*change)(leg_cdr&);
        const char* element;
        const char* expected;
    };
    // Call durations drop the fraction: 1000.250 to 1045.999 is 45.749 seconds and gives 0:00:45.
    // Ring time is rounded instead, 2499 ms to 2 and 2500 ms to 3. The 45-second case changes only
    // the end, so the element is worked out from the times. Clearing only the connect time removes
    // the duration although the stored 3725 remains.
    const soap_case cases[] = {
        {"3725 s connected", [](leg_cdr&) {}, "DurationHHMMSS", "1:02:05"},
        {"seconds of it", [](leg_cdr&) {}, "Duration", "3725"},
        {"45 s", [](leg_cdr& r) { r.end = str("1045.999"); }, "DurationHHMMSS", "0:00:45"},
        {"unanswered: no connect", [](leg_cdr& r) { r.connect = str(); }, "TimeConnected", "(none)"},
        {"unanswered: no duration", [](leg_cdr& r) { r.connect = str(); }, "Duration", "(none)"},
        {"ring 2499 ms", [](leg_cdr& r) { r.ring_ms = str("2499"); }, "RingDuration", "2"},
        {"ring 2500 ms", [](leg_cdr& r) { r.ring_ms = str("2500"); }, "RingDuration", "3"},
        {"no ring time", [](leg_cdr&) {}, "RingDuration", "(none)"},
        {"recording ids always there", [](leg_cdr&) {}, "RecordingId", ""},
        {"no cost", [](leg_cdr&) {}, "Cost", "(none)"},
        {"the caller escaped", [](leg_cdr&) {}, "From", "&quot;A&amp;B &lt;x&gt;&quot; &lt;sip:201@sales&gt;"},
        {"the report escaped", [](leg_cdr&) {}, "Quality", "LocalAddr:IP=&lt;a&amp;b&gt;\r\n"},
        {"address escaped", [](leg_cdr& r) { r.source = str("<&>"); }, "IPAdr", "&lt;&amp;&gt;"},
        {"extension's address", [](leg_cdr&) {}, "Extension", "201@sales"},
        {"local start in the domain's zone", [](leg_cdr&) {}, "LocalTime", "20240307140320"},
        {"UTC start", [](leg_cdr&) {}, "TimeStart", "20240307120320"},
    };
    for (const soap_case& c : cases) {
        // Each case starts from a new record, so a change made by one lambda cannot reach the next
        // case.
        leg_cdr r = answered();
        c.change(r);
        std::string doc = text(soap_leg_cdr_document(r));
        EXPECT_EQ(element(doc, c.element), c.expected) << c.what;
        // The opening elements must stay the same whichever optional elements a case removes.
        EXPECT_NE(doc.find("<sns:CDR><PrimaryCallID>call-1@pbx</PrimaryCallID><CallID>"), std::string::npos);
    }
}

TEST_F(leg_documents, the_json_document_is_one_object_of_strings) {
    struct json_case {
        const char* what;
        void (*change)(leg_cdr&);
        const char* member;
        const char* expected;
    };
    // Unlike the SOAP document, this one keeps its members when a value is missing: an empty
    // connect time, a duration of 0:00:00, a ring time of "0". Times are written with dashes and
    // colons, and the extension is its bare number without the domain.
    const json_case cases[] = {
        {"the caller as JSON", [](leg_cdr&) {}, "From", "\"A&B <x>\" <sip:201@sales>"},
        {"connected at", [](leg_cdr&) {}, "TimeConnected", "1970-01-01 00:16:40"},
        {"unanswered",
         [](leg_cdr& r) {
             r.connect = str();
             r.duration = 0;
         },
         "TimeConnected", ""},
        {"unanswered duration",
         [](leg_cdr& r) {
             r.connect = str();
             r.duration = 0;
         },
         "DurationHHMMSS", "0:00:00"},
        {"duration", [](leg_cdr&) {}, "Duration", "3725"},
        {"empty ring time", [](leg_cdr&) {}, "RingDuration", "0"},
        {"local start", [](leg_cdr&) {}, "LocalTime", "2024-03-07 14:03:20"},
        {"extension", [](leg_cdr&) {}, "Extension", "201"},
        {"the report", [](leg_cdr&) {}, "Quality", "LocalAddr:IP=<a&b>\r\n"},
    };
    for (const json_case& c : cases) {
        leg_cdr r = answered();
        c.change(r);
        str doc = json_leg_cdr_document(r);
        // The first 31 characters are the action member with its comma and CR LF, so the
        // comparison fixes both the order and the line break.
        EXPECT_EQ(text(doc.left(31)), "{\"action\":\"call-data-record\",\r\n") << c.what;
        // Parsing the whole document undoes the JSON escaping, which is why the expected caller
        // and report are plain text.
        json_value v(doc);
        ASSERT_EQ(v.type(), json_type::object) << text(doc);
        EXPECT_EQ(text(v.get_string(str(c.member))), c.expected) << c.what;
        EXPECT_EQ(v.get_string(str("System")).length(), 32);
        // Without recordings the array still has one element, so a reader of the document meets an
        // array in either case.
        ASSERT_EQ(v.get_array(str("RecordIds")).items().size(), 1u) << "one empty string without recordings";
    }
    // One identity for the installation, made once and kept.
    str first = json_value(json_leg_cdr_document(answered())).get_string(str("System"));
    EXPECT_EQ(text(json_value(json_leg_cdr_document(answered())).get_string(str("System"))), text(first));
    EXPECT_EQ(ctrl_read_registry(setting_installation_id).length(), 32);
}

TEST_F(leg_documents, the_mail_alerts_below_the_threshold_and_copies_texts) {
    struct mail_case {
        int32_t mos;
        bool answered;
        bool alert;
    };
    // The threshold passed below is 30, and the alert needs a value strictly under it: 29 alerts,
    // 30 does not. The value 127 lies outside the 10 to 50 of a real estimate and goes with the
    // unanswered leg.
    for (const mail_case& c : {mail_case{29, true, true}, mail_case{30, true, false}, mail_case{127, false, false}}) {
        leg_cdr r = answered();
        r.mos = c.mos;
        if (!c.answered) r.connect = str();
        std::string body = text(leg_cdr_mail_body(r, 30));
        // Searching backwards from position 0 can match only at the very start, so the alert has
        // to be the first line of the body.
        EXPECT_EQ(body.rfind("Alert: true\r\n", 0) == 0, c.alert) << c.mos;
        // The body is plain text, so the caller's "&" and "<" appear as they are, not as entities.
        EXPECT_NE(body.find("From: \"A&B <x>\" <sip:201@sales>\r\n"), std::string::npos);
        EXPECT_EQ(body.find("Connect: ") != std::string::npos, c.answered);
        if (c.answered) {
            EXPECT_NE(body.find("DurationHHMMSS: 1:02:05\r\nDurationSec: 3725\r\n"), std::string::npos);
        }
        // End and address follow each other directly whether or not the leg was answered; 4725
        // seconds after the epoch is 01:18:45.
        EXPECT_NE(body.find("End: 19700101011845\r\nIPAdr: 192.0.2.1:5060\r\n"), std::string::npos) << body;
    }
}

TEST_F(leg_documents, the_targets_queue_one_request_or_mail_each) {
    install_notice_fakes();
    // Set after the fakes are installed, so that mails to a plain address are recorded in the same
    // list as those to an account.
    email_services_to_install().send_email_to_address = [](int32_t domain, const str& address, const str& body,
                                                           const email_header_list& headers,
                                                           const std::vector<email_attachment>& attachments) {
        sent_mails.push_back({domain, "", std::string(address.view()), std::string(body.view()),
                              header_of(headers, "Subject"), header_of(headers, "Content-Type"), headers, attachments});
        return true;
    };
    // The web clients are global, so they are emptied here and again at the end; otherwise
    // requests from elsewhere would count in the queue.
    webclients().clear();
    // A blank and a line feed both separate targets, while a semicolon separates the addresses
    // inside one mailto target. The soap target works without slashes after its scheme.
    memory_table(table_id::domains)
        .set(domain, str("cdr_adr"),
             str("soap:127.0.0.1:9/s http://127.0.0.1:9/s json://127.0.0.1:9/j\nmailto:a@example.com;b@example.com"),
             db_write::none);
    setting(setting_email_from, "pbx@example.com");
    leg_cdr r = answered();
    serve_leg_cdr_targets(r);
    // All three web targets name the same host and port, so they share one client under the
    // "http:" key, queued in the order of the list.
    webclient& client = webclients()[str("http:127.0.0.1:9")];
    ASSERT_EQ(client.queue.size(), 3u);
    EXPECT_EQ(text(client.queue[0].body), text(client.queue[1].body)) << "soap and http: the same request";
    EXPECT_EQ(text(client.queue[0].headers.get(str("SOAPAction"))), "Trunk-CDR");
    EXPECT_EQ(text(client.queue[2].headers.get(str("Content-Type"))), "application/json");
    EXPECT_EQ(client.queue[2].attempts, 10);
    // One mailto target with two addresses gives two separate mails, each with its own recipient.
    ASSERT_EQ(sent_mails.size(), 2u);
    EXPECT_EQ(sent_mails[1].to, "b@example.com");
    EXPECT_EQ(sent_mails[0].content_type, "text/plain");
    EXPECT_EQ(sent_mails[0].subject, "Trunk CDR for call with 4930123456");
    ASSERT_EQ(sent_mails[0].attachments.size(), 1u);
    EXPECT_EQ(text(sent_mails[0].attachments[0].file_name), "cdr.txt");
    // The attachment holds the report unescaped, unlike the Quality element of the SOAP document.
    EXPECT_EQ(text(sent_mails[0].attachments[0].content), "LocalAddr:IP=<a&b>\r\n");
    webclients().clear();
    // Puts back the default services, since the lambda above would otherwise stay installed for
    // later tests.
    email_services_to_install() = email_services();
}

}  // namespace
