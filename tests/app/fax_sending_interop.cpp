// Faxes that a user sends through the server program.  40 posts two page
// images to its fax resource over REST (curl, as the domain's
// administrator); the server calls extension 41, a sipp phone, plays the
// calling tone and switches the call to T.38 with a re-INVITE, which sipp
// answers with an image section at the test's UDPTL port, where spandsp's
// T.38 terminal receives the pages.  The resource shows the call without
// a report at first and then follows the engine's reports; 41 neither sees
// nor ends 40's fax.  The receipt then reaches 40's e-mail address at
// aiosmtpd with the PDF of the pages that went through, whose images
// (pdfimages) are the source pages bit for bit, and the call's record names
// 40 as the sender and 41 as the receiver.  A phone that hangs up
// before any page was sent gets no receipt: the failure is logged.  A fax
// that its sender deletes once the first report is there ends its call.
// Every peer listens on loopback ports claimed for the case; every wait is
// bounded; the cases skip without curl, sipp or pdfimages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../run_command.h"
#include "core/encoding.h"
#include "crypto/digest.h"
#include "notice_peers.h"
#include "phone_set.h"
#include "tests/media/fax_test_util.h"
#include "tests/t38_far_end.h"
#include "tests/test_thread.h"

namespace {

using namespace std::chrono_literals;

// What 41's phone does once it has answered, and what follows.
struct fax_case {
    const char* name;
    bool takes_t38;  // answers the T.38 re-INVITE, else hangs up at once
    bool deleted;    // the sender deletes the fax after the first report
};

void sending_fax_rows(int32_t, int32_t a40, int32_t a41) {
    set_extension_column(a40, "email_address", "ann@example.com");
    set_extension_column(a41, "web_pass", "web-41");
    for (const auto& [account, first, last] : {std::tuple{a40, "Ann", "Archer"}, {a41, "Bob", "Baker"}}) {
        set_extension_column(account, "first_name", first);
        set_extension_column(account, "display_name", last);
    }
}

// The JSON body of the fax resource's POST: the destination and the page
// images in Base64.
std::string fax_request(const std::vector<test_page>& pages) {
    std::string body = "{\"to\":\"41\",\"pages\":[";
    for (size_t n = 0; n < pages.size(); ++n)
        body += std::string(n ? "," : "") + "\"" + std::string(base64_encode(pages[n].as_str(), -1).view()) + "\"";
    return body + "]}";
}

class fax_sending : public phone_set, public testing::WithParamInterface<fax_case> {};

}  // namespace

TEST_P(fax_sending, the_pages_reach_a_t38_receiver_and_the_receipt_holds_them) {
    const fax_case& c = GetParam();
    for (const char* tool : {"curl", "sipp", "pdfimages"})
        if (run_command(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
    // The web port, 41's SIP port (sipp takes the next and media from the
    // third), the UDPTL port of the T.38 terminal.
    const int ports = free_port_block(phone_ports_start(), 10, 40);
    ASSERT_NE(ports, 0) << "no free block of local ports";
    const int web_port = ports, phone_port = ports + 2, udptl_port = ports + 8;
    notice_peers peers;
    ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
    const std::string proof(md5_hex(str("admin-pw")).view());
    ASSERT_TRUE(server.start(std::string("fax_sending_") + c.name, real_call_server_port(5), sending_fax_rows,
                             "<ip_http_port>" + std::to_string(web_port) +
                                 "</ip_http_port><pw_user>admin</pw_user><pw_pass>" + proof +
                                 "</pw_pass><email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                 "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"))
        << case_file_text(server.dir + "/server.log");
    FILE* registering = start_sipp("register41", "41", "127.0.0.1:" + std::to_string(server.port),
                                   sipp_scenario("register", sipp_register("41", phone_port)));
    ASSERT_EQ(sipp_finished(registering), 0) << sipp_log("register41");

    const std::string answered =
        c.takes_t38 ? sipp_t38_reinvite_answer(udptl_port, "41") : std::string("  <pause milliseconds=\"500\"/>\n");
    FILE* phone = start_sipp(
        "phone41", "41", "41@pbx.example",
        c.takes_t38 ? sipp_answering_phone("41", answered, sipp_bye_taken()) : sipp_answering_phone("41", answered), "",
        phone_port);
    const std::vector<test_page> pages = {bar_test_page(1), bar_test_page(2)};
    const std::string received_tiff = server.dir + "/received.tif";
    udptl_far_end t38(udptl_port, received_tiff, spandsp_t38_machine::role::receive_file);
    ASSERT_TRUE(t38.is_open());
    std::atomic<bool> stop{false};
    std::thread media = test_thread([&] {
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; n < 6000 && !stop; ++n) {  // two minutes at most
            t38.step();
            next += 20ms;
            std::this_thread::sleep_until(next);
        }
    });

    std::ofstream(server.dir + "/fax.json") << fax_request(pages);
    const std::string posted =
        run_command("timeout 30 curl -s -u admin:admin-pw -X POST --data-binary @'" + server.dir +
                    "/fax.json' -w ' %{http_code}' 'http://127.0.0.1:" + std::to_string(web_port) +
                    "/rest/user/40%40pbx.example/fax'");
    // The progress, right after the POST and then report by report, as 40
    // and as 41.
    const std::string call_id(
        json_value(str(posted.substr(0, posted.rfind(' ')).c_str())).get_string(str("callid")).view());
    auto fax = [&](const char* who, const char* method, const char* user) {
        std::string encoded = call_id;
        for (size_t at = encoded.find('@'); at != std::string::npos; at = encoded.find('@', at))
            encoded.replace(at, 1, "%40");
        return run_command(std::string("timeout 30 curl -s -u ") + who + " -X " + method + " -w ' %{http_code}' " +
                           "'http://127.0.0.1:" + std::to_string(web_port) + "/rest/user/" + user +
                           "%40pbx.example/fax?callid=" + encoded + "'");
    };
    const std::string first = fax("admin:admin-pw", "GET", "40");
    EXPECT_TRUE(first.find("\"state\":\"") != std::string::npos && first.find("\"state\":\"\"") == std::string::npos)
        << first;
    EXPECT_NE(first.find(R"("page":"","pages":"","percent":"","fax":""} 200)"), std::string::npos) << first;
    EXPECT_EQ(fax("41:web-41", "GET", "41"), "{\"callid\":\"" + call_id + "\"} 200");
    EXPECT_EQ(fax("41:web-41", "DELETE", "41"), " 404");
    std::vector<std::string> reports;
    for (int n = 0; n < 750; ++n) {  // two and a half minutes at most
        const std::string now = fax("admin:admin-pw", "GET", "40");
        if (now.find("\"state\"") == std::string::npos) break;  // the call object is gone
        const size_t page = now.find("\"page\":");
        if (page != std::string::npos && (reports.empty() || reports.back() != now.substr(page)))
            reports.push_back(now.substr(page));
        if (c.deleted && now.find("\"percent\":\"\"") == std::string::npos) {
            EXPECT_EQ(fax("admin:admin-pw", "DELETE", "40"), "true 200");
            break;
        }
        if (now.find("\"fax\":\"finished\"") != std::string::npos) break;
        std::this_thread::sleep_for(200ms);
    }
    std::string seen;
    for (const std::string& r : reports) seen += r + "\n";
    const int phone_status = sipp_finished(phone);
    stop = true;
    media.join();
    const std::string logs = sipp_log("phone41") + "\nserver: " + server.call_lines() + server.lines_with("FAX") +
                             server.lines_with("T38") + server.lines_with("mail");
    EXPECT_EQ(posted.rfind("{\"callid\":\"", 0), 0u) << posted;
    EXPECT_EQ(posted.substr(posted.size() > 4 ? posted.size() - 4 : 0), " 200") << posted;
    EXPECT_EQ(phone_status, 0) << logs;

    if (c.deleted) {
        // The phone took the end of the answered call as a BYE (above).
        EXPECT_LT(read_tiff_pages(received_tiff).size(), pages.size()) << "the fax went on after its deletion";
        for (int n = 0; n < 150 && fax("admin:admin-pw", "GET", "40").find("\"state\"") != std::string::npos; ++n)
            std::this_thread::sleep_for(100ms);
        EXPECT_EQ(fax("admin:admin-pw", "GET", "40"), "{\"callid\":\"" + call_id + "\"} 200");
        return;
    }
    if (!c.takes_t38) {
        // The call object goes ten seconds after its end at the latest.
        EXPECT_EQ(server.log_count_within("FAX to 41 failed, no email will be sent", 30), 1) << logs;
        EXPECT_FALSE(notice_peers::arrived("mail/1.json")) << "a receipt for a fax that sent nothing";
        return;
    }
    // The record names the sender as the caller and 41 as the called
    // party, with its own name (the fax's call object's From and To).
    const std::string records = await_domain_records(web_port, "admin:admin-pw");
    const json_value listed(str(records.c_str()));
    ASSERT_EQ(listed.items().size(), 1u) << records << logs;
    EXPECT_EQ(std::string(listed.items()[0].get_string(str("from")).view()), "\"Ann Archer\" <sip:40@pbx.example>")
        << records;
    EXPECT_EQ(std::string(listed.items()[0].get_string(str("to")).view()), "\"Bob Baker\" <sip:41@pbx.example>")
        << records;
    EXPECT_GT(t38.received(), 0) << "no T.38 packet from the server" << logs;
    EXPECT_NE(seen.find(R"("page":"2","pages":"2")"), std::string::npos) << seen;
    EXPECT_NE(seen.find(R"("page":"1","pages":"2")"), std::string::npos) << seen;
    EXPECT_EQ(t38.completion(), 0) << t38.completion_text() << logs;
    std::vector<test_page> stored = read_tiff_pages(received_tiff);
    EXPECT_EQ(stored.size(), pages.size()) << "pages spandsp stored";

    // The receipt: one e-mail to 40 with the PDF of both pages.
    bool mailed = false;
    for (int n = 0; n < 300 && !mailed; ++n) {
        mailed = access("mail/1.json", F_OK) == 0;
        if (!mailed) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(mailed) << logs;
    std::string body;
    json_value headers = notice_peers::message(1, body);
    EXPECT_NE(std::string(headers.get_string(str("To")).view()).find("<ann@example.com>"), std::string::npos);
    json_value parts(str(case_file_text("mail/m1/parts.json").c_str()));
    ASSERT_EQ(parts.items().size(), 2u) << case_file_text("mail/m1/parts.json");
    EXPECT_EQ(std::string(parts.items()[1].get_string(str("type")).view()), "application/pdf");
    int status = 0;
    const std::string errors = run_command("pdfimages -tiff mail/m1/part-1.bin mail/m1/page 2>&1", &status);
    ASSERT_EQ(status, 0) << errors;
    for (size_t n = 0; n < pages.size(); ++n) {
        SCOPED_TRACE(n);
        test_page back;
        ASSERT_TRUE(read_tiff_page("mail/m1/page-00" + std::to_string(n) + ".tif", back));
        ASSERT_EQ(back.width, pages[n].width);
        ASSERT_EQ(back.height, pages[n].height);
        EXPECT_TRUE(back.bits == pages[n].bits);
    }
    EXPECT_NE(access("mail/m1/page-002.tif", F_OK), 0) << "a third image in the receipt";
}

INSTANTIATE_TEST_SUITE_P(phone, fax_sending,
                         testing::Values(fax_case{"takes_t38", true, false}, fax_case{"hangs_up_at_once", false, false},
                                         fax_case{"deleted_by_the_sender", true, true}),
                         [](const testing::TestParamInfo<fax_case>& info) { return std::string(info.param.name); });
