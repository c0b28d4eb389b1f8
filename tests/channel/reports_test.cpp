// The server-to-control reports: the exact items each writes, in order,
// with the optional items left out when empty.
#include "channel/reports.h"

#include <gtest/gtest.h>

#include <functional>

#include "channel/ctrl_messages.h"
#include "channel/queues.h"
#include "core/timer.h"
#include "test_support.h"

namespace {
using item_list = std::vector<std::pair<int, std::string>>;

// Builds a binary address, one char per octet, instead of dotted text: bytes4(192, 168, 1, 2)
// gives the bytes C0 A8 01 02. Octets above 127 need the explicit cast, since they don't fit a
// signed char.
str bytes4(int a, int b, int c, int d) {
    str s;
    s.append(static_cast<char>(a));
    s.append(static_cast<char>(b));
    s.append(static_cast<char>(c));
    s.append(static_cast<char>(d));
    return s;
}

// One table row: the call that posts a report and what must come out of the queue. The call is
// stored and runs only when the loop reaches the row, so building the table posts nothing.
struct report_case {
    const char* what;
    std::function<void()> send;
    // Numeric message type the report must be posted under; the loop casts it to ctrl_message to
    // choose the handler that counts as a match.
    int type;
    // A list of pairs, not a map, because order is part of the expectation and a tag may repeat,
    // as 62 does for the incoming call and 4 for the trunk status.
    item_list items;
};

}  // namespace

// Builds the shared inputs, then a table of report calls, then sends and drains one row at a time.
// The reports go through the real queue and handler dispatch, so both the message type and the
// payload are checked.
TEST(reports, every_report_writes_its_items_in_order) {
    ip_adr v4 = ip_adr::from_bytes(bytes4(192, 168, 1, 2), 5060);
    // Rows that pass v4 expect item 4 to hold these four raw bytes, with the port apart in item
    // 101 as decimal text.
    std::string v4_bytes = text_of(v4.address);
    call_response_report response;
    response.port = 7;
    response.status = 183;
    response.reason = "Session Progress";
    response.cseq = 102;
    response.method = "INVITE";
    response.direction = "sendrecv";
    response.contact = "<sip:a@b>";
    // A true flag travels as the text "true", here in item 58.
    response.has_sdp = true;
    response.early_media = "sendrecv";
    response.response = "SIP/2.0 183 Session Progress";
    response.user_agent = "ua";

    // Also the base for the incoming call below, so a change here alters the expected items of
    // both rows.
    incoming_call_report held;
    held.port = 3;
    held.from = "<sip:100@d>;tag=1";
    held.to = "<sip:200@d>";
    held.called_uri = "sip:200@d";
    held.source = "udp:192.168.1.2:5060";
    held.connection = "udp:1";
    held.request = "INVITE sip:200@d SIP/2.0";
    // Written as items 4 and 101 by report_authorise_call. The copy below carries the address too,
    // yet the row for report_incoming_call expects neither item.
    held.source_address = v4;
    held.asserted_identity = "<sip:100@d>";

    incoming_call_report call = held;
    call.call_id = "cid";
    call.contact = "<sip:100@192.168.1.2>";
    call.codec = 8;
    call.trunk = "7";
    call.privacy = true;
    // Each entry becomes its own item 62, in this order, so three entries give three items and not
    // one joined value.
    call.history_info = {"<sip:a>;index=1", "<sip:b>;index=1.1", "<sip:c>;index=1.2"};
    call.user_agent = "phone";

    // Two items of this report, 49 and 153, are expected with empty payloads: unlike the optional
    // items of other reports, they are written even when nothing was set, which keeps the count at
    // 12.
    register_request_report reg;
    reg.source = v4;
    reg.transport = "udp";
    reg.from = "<sip:100@d>;tag=x";
    reg.to = "<sip:100@d>";
    reg.call_id = "reg-1";
    reg.cseq = 5;
    reg.expiry = "3600";
    reg.route_and_contact = "<sip:100@192.168.1.2:5060>";
    reg.connection = "udp:1";

    // Expected lists differ in what they leave out, so check the row before changing a report. The
    // admin e-mail drops an empty body but keeps item 43 at "0", while the message 58 forms drop
    // 43 at 0. In those forms item 64 appears for 0, 7 and 1023 and is absent for -1, 1024 and
    // 65536; item 126 appears for 40000 and not for 0 or -1. DTMF code 49 is the character '1',
    // and 4294967295 must not turn into -1.
    const report_case cases[] = {
        {"admin e-mail without body and attachment",
         [] { report_admin_email(4, "email_cpu_limit", "CPU Limit", str(), str()); },
         1,
         {{149, "email_cpu_limit"}, {43, "4"}, {140, "CPU Limit"}}},
        {"admin e-mail with attachment",
         [] { report_admin_email(0, "email_address_change", "s", "b", "REGISTER"); },
         1,
         {{149, "email_address_change"}, {43, "0"}, {140, "s"}, {15, "b"}, {12, "REGISTER"}}},
        {"trusted address without port and duration",
         [v4] {
             // Same address with port 0: item 101 disappears, as do 48 for the zero duration and
             // 117 for the empty comment.
             report_trust_address(ip_adr::from_bytes(v4.address, 0), 48, 1, 0, str());
         },
         3,
         {{4, v4_bytes}, {139, "48"}, {107, "1"}}},
        {"trusted address with port, duration and comment",
         [v4] { report_trust_address(v4, 48, 1, 3600, "Trunk t"); },
         3,
         {{4, v4_bytes}, {139, "48"}, {101, "5060"}, {107, "1"}, {48, "3600"}, {117, "Trunk t"}}},
        {"failed digest answer",
         [v4] { report_failed_digest_answer(v4, 1, "REGISTER 40@pbx.example"); },
         27,
         {{4, v4_bytes}, {101, "5060"}, {107, "1"}, {117, "REGISTER 40@pbx.example"}}},
        {"proven digest answer", [v4] { report_proven_digest_answer(v4); }, 28, {{4, v4_bytes}, {101, "5060"}}},
        {"client code", [] { report_client_code(5, "1234"); }, 14, {{19, "5"}, {25, "1234"}}},
        {"DTMF character code 49", [] { report_dtmf(5, 49); }, 15, {{19, "5"}, {46, "1"}}},
        {"port erased", [] { report_port_erased(1023); }, 16, {{19, "1023"}}},
        {"audio end", [] { report_audio_eof(2, "a.wav"); }, 17, {{19, "2"}, {53, "a.wav"}}},
        {"hang-up with an empty report",
         [] { report_hangup(2, "bye", str()); },
         18,
         {{19, "2"}, {107, "bye"}, {117, ""}}},
        {"hold", [] { report_hold(2, "sendonly"); }, 19, {{19, "2"}, {135, "sendonly"}}},
        {"record request", [] { report_record_request(2, "on"); }, 20, {{19, "2"}, {135, "on"}}},
        {"REFER",
         [] { report_refer(2, "<sip:300@d>", "<sip:100@d>", "ua", 4294967295u); },
         21,
         {{36, "4294967295"}, {19, "2"}, {113, "<sip:300@d>"}, {112, "<sip:100@d>"}, {154, "ua"}}},
        {"call response",
         [response] { report_call_response(response); },
         22,
         {{19, "7"},
          {36, "102"},
          {26, "183"},
          {75, "INVITE"},
          {135, "sendrecv"},
          {110, "<sip:a@b>"},
          {51, "Session Progress"},
          {58, "true"},
          {170, "sendrecv"},
          {15, "SIP/2.0 183 Session Progress"},
          {154, "ua"}}},
        {"file written", [] { report_file_written(9, "vm", "x.wav"); }, 30, {{43, "9"}, {73, "vm"}, {53, "x.wav"}}},
        {"held INVITE",
         [held] { report_authorise_call(held); },
         31,
         {{19, "3"},
          {57, "<sip:100@d>;tag=1"},
          {144, "<sip:200@d>"},
          {150, "sip:200@d"},
          {145, "udp:192.168.1.2:5060"},
          {132, "udp:1"},
          {93, "<sip:100@d>"},
          {15, "INVITE sip:200@d SIP/2.0"},
          {4, v4_bytes},
          {101, "5060"}}},
        {"incoming call",
         [call] { report_incoming_call(call); },
         32,
         {{19, "3"},
          {131, "cid"},
          {57, "<sip:100@d>;tag=1"},
          {144, "<sip:200@d>"},
          {34, "<sip:100@192.168.1.2>"},
          {150, "sip:200@d"},
          {145, "udp:192.168.1.2:5060"},
          {132, "udp:1"},
          {27, "8"},
          {146, "7"},
          {103, "true"},
          {93, "<sip:100@d>"},
          {154, "phone"},
          {62, "<sip:a>;index=1"},
          {62, "<sip:b>;index=1.1"},
          {62, "<sip:c>;index=1.2"}}},
        {"credentials check",
         [] { report_check_registration("c", "udp:1.2.3.4:5060", "f", "t", "udp:1"); },
         33,
         {{19, "c"}, {57, "f"}, {144, "t"}, {145, "udp:1.2.3.4:5060"}, {132, "udp:1"}}},
        {"instant message",
         [] { report_instant_message("f", "t", "text/plain", "hi", "s", "r"); },
         34,
         {{57, "f"}, {144, "t"}, {149, "text/plain"}, {15, "hi"}, {140, "s"}, {64, "r"}}},
        {"registration expired", [] { report_registration_expired("c"); }, 42, {{19, "c"}}},
        {"REGISTER with the optional items empty writes 12 items",
         [reg] { report_register_request(reg); },
         43,
         {{132, "udp:1"},
          {49, ""},
          {57, "<sip:100@d>;tag=x"},
          {144, "<sip:100@d>"},
          {19, "reg-1"},
          {36, "5"},
          {50, "3600"},
          {34, "<sip:100@192.168.1.2:5060>"},
          {4, v4_bytes},
          {101, "5060"},
          {145, "udp"},
          {153, ""}}},
        {"registration refresh",
         [v4] { report_register_refresh("c", 6, "60", "", v4, "tcp"); },
         44,
         {{19, "c"}, {36, "6"}, {50, "60"}, {15, ""}, {4, v4_bytes}, {101, "5060"}, {145, "tcp"}}},
        {"codec", [] { report_codec(1, "PCMU"); }, 50, {{19, "1"}, {27, "PCMU"}}},
        {"trunk status with two addresses only",
         [] {
             // The addresses go in as .2, .1 and are expected as .1, .2, so the output doesn't
             // follow the order of the call. Item 4 holds address text here, not raw bytes.
             report_trunk_status(12, str(), str(), str(), {"10.0.0.2", "10.0.0.1"});
         },
         80,
         {{146, "12"}, {4, "10.0.0.1"}, {4, "10.0.0.2"}}},
        {"trunk status",
         [] { report_trunk_status(12, "200", "OK", "m", {}); },
         80,
         {{146, "12"}, {73, "200"}, {77, "OK"}, {117, "m"}}},
        {"leg port", [] { report_leg_port("cid", "17"); }, 83, {{87, "cid"}, {86, "17"}}},
        // Message 58: the forms leave out what is empty or out of range, so
        // the control half tells an absent value from a given one.
        {"SIP packet back through its connection, bare",
         [v4] { send_sip_via_ctrl(0, 1024, "udp:1", v4, "items", "NOTIFY", 0, false); },
         58,
         {{66, "udp:1"}, {4, v4_bytes}, {101, "5060"}, {73, "items"}, {88, "NOTIFY"}}},
        {"SIP packet back through its connection, with port, domain, media port and trust",
         [v4] { send_sip_via_ctrl(3, 0, "tls:9", v4, "items", "INVITE", 40000, true); },
         58,
         {{64, "0"}, {43, "3"}, {126, "40000"}, {66, "tls:9"}, {4, v4_bytes}, {101, "5060"}, {73, "items"},
          {88, "INVITE"}, {127, "true"}}},
        {"SIP packet to a push target",
         [] { send_sip_via_connection(2, 7, "fcm:tok", "items", "INVITE", -1, false, "cid", "100", "Alice"); },
         58,
         {{64, "7"}, {43, "2"}, {66, "fcm:tok"}, {73, "items"}, {88, "INVITE"}, {85, "Alice"}, {17, "100"},
          {19, "cid"}}},
        {"SIP packet through a known connection without push items",
         [] { send_sip_via_connection(0, 65536, "tcp:4", "items", "BYE", 0, true, str(), str(), str()); },
         58,
         {{66, "tcp:4"}, {73, "items"}, {88, "BYE"}, {127, "true"}}},
        {"SIP packet to an address",
         [v4] { send_sip_to_address(1, 1023, v4, "tls", "items", "OPTIONS", 0, false, "pbx.example", "t1"); },
         58,
         {{64, "1023"}, {43, "1"}, {4, v4_bytes}, {101, "5060"}, {145, "tls"}, {73, "items"}, {88, "OPTIONS"},
          {128, "pbx.example"}, {146, "t1"}}},
        {"SIP packet to an address, bare",
         [v4] { send_sip_to_address(0, -1, v4, "udp", "items", "OPTIONS", 0, false, str(), str()); },
         58,
         {{4, v4_bytes}, {101, "5060"}, {145, "udp"}, {73, "items"}, {88, "OPTIONS"}}},
        {"connection time-out", [] { report_connection_timeout("tcp:5", 7200); }, 67, {{66, "tcp:5"}, {48, "7200"}}},
        {"MESSAGE answered", [] { report_message_response("m-1"); }, 35, {{19, "m-1"}}},
        {"DNS answer",
         [] { report_dns_answer("example.com", "mx", "192.0.2.1", "wc 7"); },
         24,
         {{4, "example.com"}, {119, "192.0.2.1"}, {149, "mx"}, {11, "wc 7"}}},
        {"device subscription",
         [] { report_device_subscription("[2001:db8::1]", "0004F2ABCDEF", "Polycom", "VVX", "6.1"); },
         82,
         {{4, "0004F2ABCDEF"}, {69, "[2001:db8::1]"}, {160, "Polycom"}, {79, "VVX"}, {161, "6.1"}}},
        {"fax progress",
         [] { report_fax_progress(3, "send\"page", "1", "2", "50"); },
         85,
         {{19, "3"}, {15, "{\"state\":\"send\\\"page\",\"page\":\"1\",\"pages\":\"2\",\"percent\":\"50\"}"}}},
    };

    // Each row needs both queues empty at its start, or the size checks below would count an
    // earlier row's message. That is why those checks are assertions that end the test.
    for (const report_case& c : cases) {
        c.send();
        ASSERT_EQ(out_queue_size(), 1) << c.what;
        ASSERT_EQ(http_thread_queue.size(), 1) << c.what << ": a report arms the control drain at once";
        // Every row records into one place; the row of the expected type
        // marks it, so a report posted under another type shows.
        static str captured;
        // Static, so that the handlers can write to it without capturing anything.
        static int captured_type;
        // -1 means no handler ran, -2 one of another type, 1 the expected one. The reset matters
        // because the captured payload still holds the previous row's value.
        captured_type = -1;
        // Covers the whole table again for each row, which also replaces the matching handler left
        // by the row before. The index t is a table position; the message type is read from the
        // entry, as type numbers have gaps.
        for (int t = 0; t < ctrl_message_count; ++t) {
            set_ctrl_message_handler(static_cast<ctrl_message>(ctrl_message_table[t].type), [](const str& p) {
                captured = p;
                captured_type = -2;
            });
        }
        // Must follow the loop, which has just given this type the -2 handler too; set earlier, it
        // would be overwritten and no row could match.
        set_ctrl_message_handler(static_cast<ctrl_message>(c.type), [](const str& p) {
            captured = p;
            captured_type = 1;
        });
        // Runs the armed drain on this thread, so the handler has finished before the checks
        // below.
        http_thread_queue.next();
        EXPECT_EQ(captured_type, 1) << c.what << ": posted with the wrong message type";
        // Compares the complete list: a missing, extra, reordered or altered item fails the row.
        EXPECT_EQ(items_of(captured), c.items) << c.what;
        EXPECT_EQ(out_queue_size(), 0);
    }
}

// The counter is a running total, so the test compares against its value at the start. Nothing is
// drained here: the count rises at hand-over, not at delivery.
TEST(reports, every_sip_packet_handed_over_is_counted) {
    uint64_t before = sip_packets_handed_over();
    // The address is default-constructed, here and in the third call; the packet counts all the
    // same.
    send_sip_via_ctrl(0, 1024, "udp:1", ip_adr(), "items", "NOTIFY", 0, false);
    send_sip_via_connection(0, 1024, "tcp:1", "items", "BYE", 0, false, str(), str(), str());
    send_sip_to_address(0, 1024, ip_adr(), "udp", "items", "BYE", 0, false, str(), str());
    EXPECT_EQ(sip_packets_handed_over(), before + 3);
}

TEST(reports, file_written_logs_first) {
    // Must come before the report, which writes its line during the call.
    enable_logging(log_category::media, "8");
    report_file_written(1, "t", "recordings/a.wav");
    // Checked with the message still undelivered, so the line can't come from a control handler.
    // It holds the file argument as passed, directory included.
    EXPECT_TRUE(log_has("Media: File recordings/a.wav has been written"));
}
