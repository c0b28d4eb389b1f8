// The MongoDB connections over REST against the server program (HTTPS,
// curl with the system administrator's and pbx.test's administrator's
// sessions) and the loopback OP_MSG peer of the MongoDB client's checks
// (tests/interfaces/mongodb_peer.py, pymongo's bson module): a call record
// of "pbx.example" delivered to "mongodb:127.0.0.1:P/pbx/cdr" makes the
// client; "insert" of a document made with bson.encode reaches the peer
// inside the client's own insert command and counts once acknowledged (not
// when refused); documents, collections, servers and ports out of form
// answer 404 and send nothing; "close" keeps the queue, a later insert
// waits and "connect" delivers it (the system administrator's connect to
// loopback is refused and drops the queue, the super administrator's is
// made); DELETE removes the client and closes its
// connection; other methods and other callers are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "../peer_process.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "core/json.h"
#include "extension_caller.h"
#include "phone_set.h"
#include "rest_over_https.h"

namespace {

std::string peer_port;

// IVR node 500 answers; the domain's call records go to the peer.  "ops"
// administers the system, "da" the domain pbx.test.
void mongodb_rows(int32_t domain, int32_t, int32_t) {
    add_ivr_node(domain);
    memory_table(table_id::domains)
        .set(domain, str("cdr_adr"), str(("mongodb:127.0.0.1:" + peer_port + "/pbx/cdr").c_str()), db_write::notify);
    add_admin_row("ops", 0, "ops-pw");
    create_domain({str("pbx.test")});
    add_admin_row("da", find_domain_exact(str("pbx.test")), "da-pw");
}

// Waits (`seconds` at most) until the test holds.
bool eventually(const std::function<bool()>& test, int seconds) {
    for (int n = 0; n < seconds * 10; ++n) {
        if (test()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return test();
}

class mongodb_resource : public rest_over_https {
protected:
    // The status object of the client in GET's answer (null without one).
    json_value client() const {
        const json_value list(str(as("ops", "GET", "/rest/system/mongodb").c_str()));
        for (const json_value& item : list.items())
            if (item.get_string(str("id")) == str(key.c_str())) return item;
        return json_value();
    }
    int number(const char* member) const { return client().get_int(str(member)); }
    std::string post(const std::string& body) const { return as("ops", "POST", "/rest/system/mongodb", body); }
    std::string post_status(const std::string& body) const {
        return status("ops", "POST", "/rest/system/mongodb", body);
    }
    static bool received(int n) { return access(("mongo/" + std::to_string(n) + ".json").c_str(), F_OK) == 0; }
    static std::string closed() { return case_file_text("mongo/closed"); }

    std::string key;
};

TEST_F(mongodb_resource, the_system_administrator_watches_and_drives_the_connections) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    const std::string document = run_command(
        std::string(debian_python3) +
        " -c \"import base64, bson; print(base64.b64encode(bson.encode({'event': 'call', 'n': 7})).decode(), "
        "end='')\" 2>/dev/null");
    if (document.empty()) GTEST_SKIP() << "pymongo's bson module (python3-bson) is not installed";
    // The peer acknowledges the call record and the first insert, refuses
    // the second and acknowledges the rest.
    peer_process peer;
    mkdir("mongo", 0755);
    ASSERT_TRUE(peer.start({debian_python3, std::string(CALVORN_SOURCE_DIR) + "/tests/interfaces/mongodb_peer.py",
                            "mongo/port", "mongo", "ok", "ok", "refuse", "ok"},
                           "mongo/out.txt"));
    peer_port = wait_for_file("mongo/port", peer);
    ASSERT_FALSE(peer_port.empty()) << case_file_text("mongo/out.txt");
    key = "127.0.0.1:" + peer_port;
    ASSERT_NO_FATAL_FAILURE(
        start_server("mongodb_resource", mongodb_rows, "<log_event_webserver>4</log_event_webserver>"));
    ASSERT_EQ(log_in_super("sys").size(), 22u);
    ASSERT_EQ(log_in("ops", "ops", "ops-pw").size(), 22u);
    ASSERT_EQ(log_in("da", "da@pbx.test", "da-pw").size(), 22u);
    EXPECT_EQ(as("ops", "GET", "/rest/system/mongodb"), "[]");

    // A call record makes the client.
    const int phone = claimed_loopback_port();
    std::ofstream("ivr.xml") << ext_keyed_call("ivr", "500", {},
                                               "  <pause milliseconds=\"1000\"/>\n" + ext_caller_bye("3"));
    const std::string called = run_command(
        "sipp -sf ivr.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri '500@pbx.example' -i 127.0.0.1 -p " +
        std::to_string(phone) + sipp_media_option() + " 127.0.0.1:" + std::to_string(server.port) +
        " -nostdin -timeout 30s -trace_err -error_file ivr_errors.log >/dev/null 2>&1; echo $?");
    EXPECT_EQ(std::atoi(called.c_str()), 0) << case_file_text("ivr_errors.log") << server.call_lines();
    ASSERT_TRUE(eventually([&] { return number("sent") == 1; }, 20))
        << as("ops", "GET", "/rest/system/mongodb") << case_file_text("mongo/out.txt") << server.call_lines()
        << server.lines_with("CDR") << server.lines_with("ongo");
    EXPECT_TRUE(client().get_bool(str("connected")));

    // An insert reaches the peer inside the client's insert command.
    const std::string insert = "{\"id\":\"" + key + "\",\"action\":\"insert\",\"collection\":\"pbx.events\",";
    EXPECT_EQ(post(insert + "\"document\":\"" + document + "\"}"), "true");
    ASSERT_TRUE(eventually([] { return received(2); }, 10));
    const std::string record = case_file_text("mongo/2.json");
    const json_value message(str(record.c_str()));
    EXPECT_EQ(message.get_int(str("opcode")), 2013) << record;
    EXPECT_EQ(message.get_int(str("sections")), 0) << "one section: " << record;
    EXPECT_EQ(json_value::print(message.get_object(str("body"))),
              str("{\"$db\":\"pbx\",\"documents\":[{\"event\":\"call\",\"n\":7}],\"insert\":\"events\"}"))
        << record;
    EXPECT_TRUE(eventually([&] { return number("sent") == 2; }, 10));
    // A refused insert is answered true and not counted.
    EXPECT_EQ(post(insert + "\"document\":\"" + document + "\"}"), "true");
    ASSERT_TRUE(eventually([&] { return received(3) && number("pending") == 0; }, 10));
    EXPECT_EQ(number("sent"), 2);

    // Out of form: nothing is queued or sent.
    for (const std::string& body :
         {insert + "\"document\":\"BgAAAAA=\"}", insert + "\"document\":\"not base64!\"}",
          "{\"id\":\"" + key + "\",\"action\":\"insert\",\"collection\":\"events\",\"document\":\"" + document + "\"}"})
        EXPECT_EQ(post_status(body), "404 0") << body;
    EXPECT_EQ(number("pending"), 0);

    // "close" keeps the queue; an insert then waits until "connect".
    EXPECT_EQ(post("{\"id\":\"" + key + "\",\"action\":\"close\"}"), "true");
    EXPECT_FALSE(client().get_bool(str("connected")));
    EXPECT_EQ(number("pending"), 0);
    EXPECT_TRUE(eventually([] { return closed() == "1"; }, 10)) << "the peer sees the connection end";
    EXPECT_EQ(post(insert + "\"document\":\"" + document + "\"}"), "true");
    EXPECT_EQ(number("pending"), 1);
    EXPECT_FALSE(received(4)) << "nothing sent before connect";
    const std::string connect = "{\"id\":\"" + key + "\",\"action\":\"connect\",";
    EXPECT_EQ(post_status(connect + "\"server\":\"127.0.0.1\",\"port\":0}"), "404 0");
    EXPECT_EQ(post_status(connect + "\"server\":\"localhost\",\"port\":" + peer_port + "}"), "404 0");
    EXPECT_EQ(number("pending"), 1);
    // Below the super administrator no connection reaches loopback; the
    // super administrator's does.
    EXPECT_EQ(post_status(connect + "\"server\":\"127.0.0.1\",\"port\":" + peer_port + "}"), "404 0");
    EXPECT_GE(server.log_count_within("MongoDB: " + key + " refused, it reaches 127.0.0.1", 10), 1);
    EXPECT_FALSE(received(4));
    EXPECT_EQ(post("{\"id\":\"" + key + "\",\"action\":\"insert\",\"collection\":\"pbx.events\",\"document\":\"" +
                   document + "\"}"),
              "true");
    EXPECT_EQ(
        as("sys", "POST", "/rest/system/mongodb", connect + "\"server\":\"127.0.0.1\",\"port\":" + peer_port + "}"),
        "true");
    EXPECT_TRUE(eventually([&] { return received(4) && number("pending") == 0 && number("sent") == 3; }, 10))
        << as("ops", "GET", "/rest/system/mongodb");
    EXPECT_TRUE(client().get_bool(str("connected")));
    EXPECT_FALSE(received(5));

    // DELETE removes the client and ends its connection.
    EXPECT_EQ(status("ops", "DELETE", "/rest/system/mongodb"), "404 0");
    EXPECT_EQ(status("ops", "DELETE", "/rest/system/mongodb?id=127.0.0.1:1"), "404 0");
    EXPECT_EQ(as("ops", "DELETE", "/rest/system/mongodb?id=" + key), "true");
    EXPECT_EQ(as("ops", "GET", "/rest/system/mongodb"), "[]");
    EXPECT_TRUE(eventually([] { return closed() == "2"; }, 10));

    EXPECT_EQ(status("ops", "PUT", "/rest/system/mongodb", "{}"), "404 0");
    EXPECT_TRUE(eventually([&] { return server.log_count("REST: Unsupported call for mongodb") >= 1; }, 5));
    for (const char* method : {"GET", "POST", "DELETE", "PUT"})
        EXPECT_EQ(status("da", method, std::string("/rest/system/mongodb?id=") + key, "{}").substr(0, 3), "403")
            << method;
}

}  // namespace
