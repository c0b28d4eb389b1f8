// A finished call's records at real peers on 127.0.0.1: the call CDR
// POSTed to a web CDR server (python3's http.server) with the domain's
// credentials, the recording uploads its answer asks for (only the call's
// own recording, byte for byte as "audio/wav"; "pbx.xml", "../x", another
// call's recording and an answer with status 404 send nothing), the SOAP
// leg document checked by xmllint, and the leg CDR and extension CDR
// e-mails at aiosmtpd, taken apart with Python's email package; the
// MongoDB insert command at a wire-protocol peer (mongodb_peer.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "billing/call_cdr_delivery.h"
#include "billing/extension_cdr_email.h"
#include "billing/leg_cdr_documents.h"
#include "billing/mongodb_cdr.h"
#include "core/encoding.h"
#include "core/json.h"
#include "db/db_table.h"
#include "interfaces/management/mongodb_client.h"
#include "tests/interfaces/email_fixture.h"

namespace {

class cdr_delivery_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        install_interfaces();
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = mail_extension(domain, "40", "Ann <ann@example.com>");
    }
    // The web CDR server (action_url_server.py, requests in "service/").
    void start_service() {
        std::filesystem::create_directory("service");
        ASSERT_TRUE(service.start(
            {debian_python3, test_source_file("interfaces/action_url_server.py"), "service/port", "service"},
            "service/out.txt"));
        port = wait_for_file("service/port", service);
        ASSERT_FALSE(port.empty());
    }
    int add(table_id table, const std::vector<std::pair<const char*, std::string>>& cells) {
        disk_table& t = disk_table_of(table);
        int id = t.new_row(false);
        for (const auto& [column, value] : cells) t.set(id, str(column), to_str(value), false);
        t.write_row(id);
        return id;
    }
    static bool clients_idle() {
        for (const auto& [name, client] : webclients())
            if (!client.queue.empty()) return false;
        return true;
    }
    static json_value request(int n) { return json_value(to_str(read_file("service/" + std::to_string(n) + ".json"))); }
    static std::string header(const json_value& request, const char* name) {
        for (const json_value& h : request.get_array(str("headers")).items())
            if (h.items().at(0).string_ref().equals_nocase(name)) return to_std(h.items().at(1).string_ref());
        return "(none)";
    }
    peer_process service;
    std::string port;
    int32_t domain = 0, account = 0;
};

TEST_F(cdr_delivery_interop, the_web_cdr_server_gets_the_call_and_the_recordings_it_asks_for) {
    ASSERT_NO_FATAL_FAILURE(start_service());
    std::filesystem::create_directory("recordings");
    std::string wav(
        "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\0\0\0\0\xff\xfe", 46);
    write_peer_file(std::string("recordings/r.wav"), wav);
    write_peer_file(std::string("recordings/o.wav"), std::string("RIFF-other"));
    write_peer_file(std::string("pbx.xml"), std::string("<pbx/>"));
    int row = add(table_id::cdr, {{"i", "c-1@pbx"}, {"d", std::to_string(domain)}, {"t0", "1700000000.250"}});
    add(table_id::recs, {{"c", "c-1@pbx"}, {"f", "recordings/r.wav"}, {"t", "1700000001.000"}});
    add(table_id::recs, {{"c", "other@pbx"}, {"f", "recordings/o.wav"}});
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("cdr_adr"), to_str("webcdr://127.0.0.1:" + port + "/cdr"), db_write::none);
    domains.set(domain, str("cdr_user"), str("cdr-user"), db_write::none);
    domains.set(domain, str("cdr_pass"), str("p\xc3\xa4ss:1"), db_write::none);

    struct answer_case {
        const char* status;
        const char* file;
        bool uploaded;
    };
    const answer_case cases[] = {
        {"200", "recordings/r.wav", true},  {"200", "pbx.xml", false},          {"200", "../x", false},
        {"200", "recordings/o.wav", false}, {"404", "recordings/r.wav", false},
    };
    int seen = 0;
    for (const answer_case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.file);
        write_peer_file(std::string("service/answer"), std::string(c.status) + "\n{\"upload\":[{\"file\":\"" + c.file +
                                                           "\",\"url\":\"http://127.0.0.1:" + port + "/up\"}]}");
        deliver_call_cdr(domain, row);
        int expected = seen + (c.uploaded ? 2 : 1);
        ASSERT_TRUE(drive([&] {
            return std::filesystem::exists("service/" + std::to_string(expected) + ".json") && clients_idle();
        })) << log_text();
        json_value cdr_post = request(seen + 1);
        EXPECT_EQ(to_std(cdr_post.get_string(str("path"))), "/cdr");
        EXPECT_EQ(header(cdr_post, "Content-Type"), "application/json");
        EXPECT_EQ(header(cdr_post, "Authorization"),
                  "Basic " + to_std(base64_encode(str("cdr-user:p\xc3\xa4ss:1"), -1)));
        json_value document(cdr_post.get_string(str("body")));
        EXPECT_EQ(to_std(document.get_string(str("callid"))), "c-1@pbx");
        ASSERT_EQ(document.get_array(str("recordings")).items().size(), 1u);
        if (c.uploaded) {
            json_value upload = request(seen + 2);
            EXPECT_EQ(to_std(upload.get_string(str("path"))), "/up");
            EXPECT_EQ(header(upload, "Content-Type"), "audio/wav");
            EXPECT_EQ(to_std(upload.get_string(str("body_hex"))), to_std(hex_encode(to_str(wav), false)));
            EXPECT_EQ(header(upload, "Authorization"), header(cdr_post, "Authorization"));
        }
        EXPECT_FALSE(std::filesystem::exists("service/" + std::to_string(expected + 1) + ".json"));
        seen = expected;
    }
    EXPECT_EQ(log_text().find("p\xc3\xa4ss"), std::string::npos) << "the password never reaches the log";
}

TEST_F(cdr_delivery_interop, leg_and_extension_cdr_mails_arrive_whole) {
    peer_process sink;
    std::string sink_port = start_sink(sink, "plain", "sink");
    ASSERT_FALSE(sink_port.empty());
    set(setting_email_smtp, "127.0.0.1:" + sink_port);
    leg_cdr leg;
    leg.domain = domain;
    leg.from = str("\"A&B <x>\" <sip:41@d.example>");
    leg.remote = str("41");
    leg.start = str("1700000000.250");
    leg.end = str("1700003725.900");
    leg.quality_report = str("VQSessionReport: CallTerm\r\nLocalID: <sip:40@d.example>\r\n");
    struct mail_case {
        int32_t mos;
        const char* connect;
    };
    const mail_case legs[] = {{29, "1700000000.000"}, {30, ""}};
    for (const mail_case& c : legs) {
        leg.mos = c.mos;
        leg.connect = str(c.connect);
        mail_leg_cdr(leg, str("ops@example.com;audit@example.com"), 30);
    }
    int cdre = add(table_id::cdre, {{"o", "I"},
                                    {"f", "<sip:40@d.example>"},
                                    {"t", "<sip:41@d.example>"},
                                    {"d", std::to_string(domain)},
                                    {"u", std::to_string(account)},
                                    {"s", "1700000000.250"},
                                    {"c", "1700000000.999"},
                                    {"e", "1700003725.999"},
                                    {"vq", "VQSessionReport: CallTerm\r\n"}});
    send_extension_cdr_email(cdre);
    ASSERT_TRUE(drive([&] { return received("sink", 5); })) << log_text();
    int alerts = 0, connects = 0;
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        std::string body;
        json_value headers = read_message("sink", n, body);
        json_value parts(to_str(read_file("sink/m" + std::to_string(n) + "/parts.json")));
        ASSERT_EQ(parts.items().size(), 2u);
        std::string attachment = read_file("sink/m" + std::to_string(n) + "/part-1.bin");
        std::string subject = to_std(headers.get_string(str("Subject")));
        if (subject == "CDR for call with <sip:41@d.example>") {
            EXPECT_EQ(to_std(headers.get_string(str("To"))), "Ann<ann@example.com>");
            EXPECT_EQ(to_std(parts.items()[1].get_string(str("file"))), "report.txt");
            EXPECT_NE(body.find("Direction: O\r\n"), std::string::npos) << body;
            EXPECT_NE(body.find("DurationHHMMSS: 1:02:05\r\nDurationSec: 3725\r\n"), std::string::npos) << body;
            continue;
        }
        EXPECT_EQ(subject, "Trunk CDR for call with 41");
        EXPECT_EQ(to_std(parts.items()[1].get_string(str("file"))), "cdr.txt");
        EXPECT_EQ(attachment, "VQSessionReport: CallTerm\r\nLocalID: <sip:40@d.example>\r\n");
        EXPECT_NE(body.find("From: \"A&B <x>\" <sip:41@d.example>\r\n"), std::string::npos) << body;
        alerts += body.rfind("Alert: true\r\n", 0) == 0;
        if (body.find("Connect: ") != std::string::npos) {
            ++connects;
            EXPECT_NE(body.find("DurationHHMMSS: 1:02:05\r\n"), std::string::npos) << body;
        }
    }
    EXPECT_EQ(alerts, 2) << "MOS 29 under the threshold 30, to both recipients";
    EXPECT_EQ(connects, 2) << "no Connect lines for the unanswered leg";
}

TEST_F(cdr_delivery_interop, xmllint_reads_the_soap_document_of_a_hostile_caller) {
    leg_cdr leg;
    leg.domain = domain;
    leg.from = str("\"A&B <x>\" <sip:41@d.example>");
    leg.source = str("<&>");
    leg.quality_report = str("LocalID: <sip:40@d.example>;x=&\r\n");
    write_peer_file(std::string("soap.xml"), to_std(soap_leg_cdr_document(leg)));
    int status = -1;
    std::string out = run_command("xmllint --xpath 'string(//*[local-name()=\"From\"])' soap.xml 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "\"A&B <x>\" <sip:41@d.example>\n");
}

}  // namespace

// The "mongodb:" target: the MongoDB peer (mongodb_peer.py) receives one
// OP_MSG insert command whose record holds the bytes the CDR document
// built, and the client counts it as sent.
TEST_F(cdr_delivery_interop, the_mongodb_target_gets_the_record_as_an_insert_command) {
    std::filesystem::create_directory("mongo");
    peer_process peer;
    ASSERT_TRUE(
        peer.start({debian_python3, test_source_file("interfaces/mongodb_peer.py"), "mongo/port", "mongo", "ok"},
                   "mongo/out.txt"));
    std::string mongo_port = wait_for_file("mongo/port", peer);
    ASSERT_FALSE(mongo_port.empty());
    int row = add(table_id::cdr, {{"i", "c-2@pbx"},
                                  {"d", std::to_string(domain)},
                                  {"t0", "1700000000.250"},
                                  {"f", "\"Ann\" <sip:40@d.example>"},
                                  {"t", "sip:+12125550100@d.example"}});
    add(table_id::cdrt, {{"cid", "c-2@pbx"}, {"s", "1700000000.500"}});
    memory_table(table_id::domains)
        .set(domain, str("cdr_adr"), to_str("mongodb:127.0.0.1:" + mongo_port + "/pbx/cdr"), db_write::none);
    deliver_call_cdr(domain, row);
    const str key = to_str("127.0.0.1:" + mongo_port);
    ASSERT_TRUE(drive([&] {
        auto it = mongodb_clients().find(key);
        if (it == mongodb_clients().end()) return false;
        poll_set set;
        mongodb_poll_row().fill(set);
        set.wait(0);
        mongodb_poll_row().serve(set, 0);
        return it->second.sent == 1;
    })) << log_text()
        << read_file("mongo/out.txt");
    json_value message(to_str(read_file("mongo/1.json")));
    EXPECT_EQ(message.get_int(str("opcode")), 2013);
    const json_value& body = message.get_object(str("body"));
    EXPECT_EQ(to_std(body.get_string(str("insert"))), "cdr");
    EXPECT_EQ(to_std(body.get_string(str("$db"))), "pbx");
    const json_value::item_list& documents = body.get_array(str("documents")).items();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(to_std(documents[0].get_string(str("callid"))), "c-2@pbx");
    EXPECT_EQ(documents[0].get_array(str("trunklegs")).items().size(), 1u);
    // The command as the CDR document built it, with "$db" appended.
    str built = mongodb_insert_command(domain, row, str("cdr"), mongodb_clients()[key].local_ip());
    std::string wire = read_file("mongo/1.bin");
    EXPECT_NE(wire.find(to_std(built.substr(4, built.length() - 5))), std::string::npos);
    EXPECT_NE(to_std(mongodb_clients()[key].status_json(key)).find("\"sent\":1"), std::string::npos);
    mongodb_clients().clear();
}
