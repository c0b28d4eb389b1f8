// Notices from the default templates delivered to a real SMTP server
// (aiosmtpd on 127.0.0.1) and taken apart with Python's email package: the
// missed-call notice with the template's title as subject and the caller's
// name escaped, none with "email_missed" "false", and the start notice to
// the administrators' list and an administrator row; the extension status
// JSON POSTed to a python3 http.server with the same data as its e-mail.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "channel/installs.h"
#include "channel/ctrl_posters.h"
#include "net/udp_socket.h"
#include "sip/registrar.h"
#include "accounts/user_creation.h"
#include "apps/notices/account_notices.h"
#include "apps/notices/extension_status.h"
#include "apps/installs.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "system/system_notice.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/run_command.h"
#include "tests/web/sip_peers.h"
#include "web/installs.h"

namespace {

// Sets up a domain with the extension 40, whose account has a mail address, together with the two
// notice templates. The tests change columns of that extension, trigger a notice and serve the
// senders with drive() until the SMTP sink or the web service has stored what arrived.
class notices_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        // A fatal failure inside a called function returns from that function alone. The macro
        // makes it end SetUp too.
        ASSERT_NO_FATAL_FAILURE(install_notice_senders({"email_missed.htm", "email_extstatus.htm"}));
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = mail_extension(domain, "40", "Ann <ann@example.com>");
    }
    // The account is a row of the users table. Its "id" column names the row of the extensions
    // table that holds the setting, so the lookup takes two steps.
    void set_extension(const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(column), str(value), db_write::none);
    }
    // The web service (action_url_server.py, requests in "service/") at
    // the setting extension_status_url.
    static void start_status_service(peer_process& service) {
        std::filesystem::create_directory("service");
        // The assertions return from this helper alone, so the tests call it through
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(service.start(
            {debian_python3, test_source_file("interfaces/action_url_server.py"), "service/port", "service"},
            "service/out.txt"));
        // The service chooses its port and writes it to a file, so the URL can be set only after
        // that file has appeared.
        std::string port = wait_for_file("service/port", service);
        ASSERT_FALSE(port.empty());
        set(setting_extension_status_url, "http://127.0.0.1:" + port + "/status");
    }
    // Rows of the tables, filled in by SetUp.
    int32_t domain = 0, account = 0;
};

TEST_F(notices_interop, missed_call_and_start_notices_arrive) {
    peer_process sink;
    std::string port = start_sink(sink, "plain", "sink");
    ASSERT_FALSE(port.empty());
    set(setting_email_smtp, "127.0.0.1:" + port);

    db_table& cobjs = memory_table(table_id::cobjs);
    // The call is a bare table row with the two headers that the notice needs. The display name
    // holds a tag and quotes escaped by backslashes, to show how both are treated.
    int32_t call = cobjs.new_row(false);
    cobjs.set(call, str("from"), str("\"<b>\\\"x\\\"</b>\" <sip:41@d.example>;tag=9"), db_write::none);
    cobjs.set(call, str("to"), str("<sip:40@d.example>"), db_write::none);
    set_extension("email_missed", "false");
    send_missed_call_email(account, call);
    EXPECT_EQ(pending(), 0);  // nothing queued
    // An empty value is not "false": the same call now sends the notice.
    set_extension("email_missed", "");
    send_missed_call_email(account, call);
    ASSERT_TRUE(drive([&] { return received("sink", 1); })) << log_text() << read_file("sink/sink.out");
    std::string body;
    json_value headers = read_message("sink", 1, body);
    // The address was stored with a blank before the bracket, and the header shows it without one.
    EXPECT_EQ(to_std(headers.get_string(str("To"))), "Ann<ann@example.com>");
    // The brackets become &#60; and &#62;, the backslashes before the quotes are gone and the
    // quotes themselves stay. The 41 in parentheses is the user part of the caller's address.
    EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Missed call from &#60;b&#62;\"x\"&#60;/b&#62; (41)");
    // The outer b tags belong to the template and stay real markup, while those of the name appear
    // escaped. The next check makes sure that the name's own tag is not there in raw form.
    EXPECT_NE(body.find("<b>&#60;b&#62;\"x\"&#60;/b&#62; (41)</b>"), std::string::npos) << body;
    EXPECT_EQ(body.find("<b>\"x\"</b>"), std::string::npos) << body;
    // A remaining "{ssi" would be a placeholder that the template code did not replace.
    EXPECT_EQ(body.find("{ssi"), std::string::npos) << body;

    // The start notice: the administrators' list and an administrator row.
    set(setting_email_list_performance, "ops@example.com");
    db_table& admins = memory_table(table_id::admins);
    // The second recipient comes from the administrators' table, not from the setting.
    int admin = admins.new_row(false);
    admins.set(admin, str("email"), str("root@example.com"), db_write::none);
    set(setting_email_restart_system, "email");
    send_system_notice(-1, setting_email_restart_system, str("PBX Start"), str("The PBX has started."), str());
    // The missed-call notice was message 1, so the two start notices are 2 and 3.
    ASSERT_TRUE(drive([&] { return received("sink", 3); })) << log_text();
    // Which recipient is served first is not fixed, so the addresses are gathered in a set and
    // compared at the end.
    std::set<std::string> to;
    for (int n : {2, 3}) {
        json_value h = read_message("sink", n, body);
        to.insert(to_std(h.get_string(str("To"))));
        EXPECT_EQ(to_std(h.get_string(str("Subject"))), "PBX Start");
        EXPECT_NE(body.find("The PBX has started."), std::string::npos);
    }
    EXPECT_EQ(to, (std::set<std::string>{"<ops@example.com>", "<root@example.com>"}));
}

TEST_F(notices_interop, extension_status_is_posted_and_mailed) {
    peer_process sink, service;
    std::string port = start_sink(sink, "plain", "sink");
    ASSERT_FALSE(port.empty());
    set(setting_email_smtp, "127.0.0.1:" + port);
    ASSERT_NO_FATAL_FAILURE(start_status_service(service));
    // "email" asks for the mail in addition to the POST. The next test sets "false" and still gets
    // the POST.
    set_extension("email_status", "email");
    set_extension("dnd", "true");
    // One current binding with a user agent that needs escaping.
    db_table& regs = memory_table(table_id::registrations);
    int row = regs.new_row(false);
    // The binding refers to its account by the row number written as text.
    regs.set(row, str("tuser"), str(account, 0), db_write::none);
    // The date is the end of the binding in nanoseconds, as hexadecimal text. 600 seconds are
    // 600000000000 ns, which does not fit into 32 bits, so the product is formed as unsigned long
    // long.
    regs.set(row, str("date"), u64_to_hex(clock_ns() + 600ull * 1000000000u), db_write::none);
    regs.set(row, str("adr"), str("udp:127.0.0.1:5070"), db_write::none);
    regs.set(row, str("contact"), str("<sip:40@127.0.0.1:5070>"), db_write::none);
    regs.set(row, str("user_agent"), str("sipp <\"3\">"), db_write::none);

    send_extension_status(account, true, false);
    // The mail and the POST travel over separate connections and may finish in either order, so
    // the wait is for both.
    ASSERT_TRUE(drive([&] { return received("sink", 1) && std::filesystem::exists("service/1.json"); })) << log_text();
    // The service stores the request as JSON with the posted body as a string inside it. That
    // string is JSON again and needs a second parse.
    json_value request(to_str(read_file("service/1.json")));
    EXPECT_EQ(to_std(request.get_string(str("method"))), "POST");
    EXPECT_EQ(to_std(request.get_string(str("path"))), "/status");
    json_value status(request.get_string(str("body")));
    EXPECT_EQ(to_std(status.get_string(str("action"))), "extension-status");
    EXPECT_EQ(to_std(status.get_string(str("dnd"))), "true");
    // The number of bindings is sent as a string, as is the dnd flag.
    EXPECT_EQ(to_std(status.get_string(str("registrations"))), "1");
    const json_value::item_list& bindings = status.get_array(str("regtable")).items();
    ASSERT_EQ(bindings.size(), 1u) << to_std(request.get_string(str("body")));
    // The user agent is escaped in the JSON already, brackets as numeric entities and quotes
    // unchanged. The mail below shows the same form.
    EXPECT_EQ(to_std(bindings[0].get_string(str("ua"))), "sipp &#60;\"3\"&#62;");
    EXPECT_EQ(to_std(bindings[0].get_string(str("address"))), "udp:127.0.0.1:5070");
    std::string body;
    json_value headers = read_message("sink", 1, body);
    EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Status of extension 40");
    EXPECT_NE(body.find("udp:127.0.0.1:5070"), std::string::npos) << body;
    EXPECT_NE(body.find("sipp &#60;"), std::string::npos) << body;
}

// A phone of 40 registers with sipp, its User-Agent holding markup: the
// status that the service receives lists that binding with its contact and
// the escaped user agent.
TEST_F(notices_interop, extension_status_lists_a_registered_phone) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    // A skip inside enter_sip_case() leaves that function alone, so the test has to look for it
    // and return.
    if (IsSkipped()) return;
    install_accounts();
    install_channel();
    post_all_settings();
    set_extension("password", "secret40");
    // The filter entry covers this one address, all 32 bits of it, for SIP over UDP.
    ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), 32, true,
                         ipfilter_transport::sip_udp, 0, str());
    udp_socket& v4 = sip_udp_sockets()[0];
    // Port 0 lets the system pick a free port, which local_port() supplies to the sipp command
    // below.
    ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
    pbxsrv_flush();
    // Words in square brackets are filled in by sipp. CSEQ and AUTH are replaced by the lambda
    // below. AUTH stands directly before Max-Forwards, so an empty replacement leaves no blank
    // line, which would end the SIP headers too early.
    const std::string request =
        "REGISTER sip:[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport\n"
        "From: <sip:40@d.example>;tag=[call_number]\n"
        "To: <sip:40@d.example>\n"
        "Call-ID: [call_id]\n"
        "CSeq: CSEQ REGISTER\n"
        "Contact: <sip:40@[local_ip]:[local_port];line=7>\n"
        "Expires: 600\n"
        "User-Agent: sipp <b>&\"3\"</b>\n"
        "AUTHMax-Forwards: 70\n"
        "Content-Length: 0\n";
    // Works on a copy, so the pattern serves both requests. The search respects case and passes
    // over the header name "CSeq". The CDATA section keeps the brackets and the ampersand of the
    // headers from being read as XML.
    auto with = [&](const char* cseq, const char* auth) {
        std::string r = request;
        r.replace(r.find("CSEQ"), 4, cseq);
        r.replace(r.find("AUTH"), 4, auth);
        return "  <send><![CDATA[\n" + r + "\n]]></send>\n";
    };
    // The first REGISTER carries no credentials and draws a 401, whose challenge sipp keeps
    // because of auth="true". The second answers it with the next CSeq number and expects 200.
    write_text("register.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"reg\">\n" +
                                   with("1", "") + "  <recv response=\"401\" auth=\"true\"/>\n" +
                                   with("2", "[authentication]\n") + "  <recv response=\"200\"/>\n</scenario>\n");
    // The phone's port is fixed beforehand, because the contact and the address expected below
    // contain it.
    int sipp_port = claimed_loopback_port();
    // sipp waits for replies that come from this process, so the server has to be served while the
    // command runs.
    std::string out = serve_while(sipp("-sf register.xml -m 1 -t u1 -au 40 -ap secret40 -i 127.0.0.1 -p " +
                                       std::to_string(sipp_port) + " 127.0.0.1:" + std::to_string(v4.local_port())),
                                  nullptr);
    ASSERT_EQ(std::atoi(out.c_str()), 0) << read_file("sipp_errors.log");
    // The binding must be in the table before the status is asked for, or the list below would be
    // empty for another reason.
    ASSERT_EQ(memory_table(table_id::registrations).count(str("tuser"), str(account, 0)), 1);

    peer_process service;
    ASSERT_NO_FATAL_FAILURE(start_status_service(service));
    // With the mail switched off the web service still gets its POST, and no SMTP sink is needed
    // in this test.
    set_extension("email_status", "false");
    send_extension_status(account, true, false);
    ASSERT_TRUE(drive([&] { return std::filesystem::exists("service/1.json"); })) << log_text();
    json_value request_seen(to_str(read_file("service/1.json")));
    str body = request_seen.get_string(str("body"));
    json_value status(body);
    EXPECT_EQ(to_std(status.get_string(str("registrations"))), "1");
    const json_value::item_list& bindings = status.get_array(str("regtable")).items();
    ASSERT_EQ(bindings.size(), 1u) << to_std(body);
    std::string port = std::to_string(sipp_port);
    // The whole contact is kept, with its brackets and the line parameter. The brackets are
    // escaped and the semicolon is not.
    EXPECT_EQ(to_std(bindings[0].get_string(str("contact"))), "&#60;sip:40@127.0.0.1:" + port + ";line=7&#62;");
    // The ampersand becomes &#38; a single time. Escaping it after the brackets would have spoiled
    // their entities, giving &#38;#60; for the first one.
    EXPECT_EQ(to_std(bindings[0].get_string(str("ua"))), "sipp &#60;b&#62;&#38;\"3\"&#60;/b&#62;");
    // A search rather than a comparison, since the address may carry more than host and port, as
    // "udp:" in the test before.
    EXPECT_NE(to_std(bindings[0].get_string(str("address"))).find("127.0.0.1:" + port), std::string::npos);
    // The members in their order, the binding's among them.
    std::string text = to_std(body);
    size_t at = 0;
    // "user" is listed twice because it occurs twice: near the start and again after "messages".
    // The last entry holds the end of the binding, of the table and of the whole object.
    for (const char* member : {"\"action\"", "\"user\"", "\"domain\"", "\"dnd\"", "\"registrations\"",
                               "\"messages\"", "\"user\"", "\"lang\"", "\"regtable\": [ { \"contact\": ",
                               ", \"address\": ", ", \"ua\": ", " } ]\r\n}"}) {
        size_t next = text.find(member, at);
        EXPECT_NE(next, std::string::npos) << member << " after " << at << " in " << text;
        // The next search starts behind this hit, which enforces the order. After a miss the
        // position stays, so the remaining members are still checked from the last one found.
        if (next != std::string::npos) at = next + 1;
    }
    reset_registrar();
}

}  // namespace
