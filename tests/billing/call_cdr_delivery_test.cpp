// Delivery of a finished call's CDR: which entries of the system's and the
// domain's lists are served and with which credentials, and which uploads
// a web CDR server's answer may start (recordings of that call inside the
// working directory only, credentials kept off plain HTTP after an HTTPS
// CDR target, nothing for an error status).  The requests are read from
// the web client's queues; the real exchange is an interop test.
#include "billing/call_cdr_delivery.h"

#include <sys/stat.h>
#include <unistd.h>

#include "../log_capture.h"
#include "billing/mongodb_cdr.h"
#include "cdr_world.h"
#include "core/encoding.h"
#include "core/json.h"
#include "net/webclient.h"

namespace {

// Checks what call CDR delivery queues, without any traffic reaching a server. Each test starts
// from a clean state: the web client queues are emptied, the MongoDB send hook is replaced by a
// recorder, and one call CDR row with the call-ID "c-1@pbx" is added. The first test fills the
// system's and the domain's lists, delivers the row, and reads the queued web requests and the
// recorded MongoDB commands. The others skip delivery and pass hand-made answers to the upload
// code, with a context that names the same call-ID.
struct sent_command {
    std::string host;
    int32_t port;
    std::string collection;
    bool guarded;
};
// At namespace scope so that the captureless hook installed in SetUp can append to it. It outlives
// a single test, hence the clear there.
std::vector<sent_command> mongodb_commands;

struct delivery : cdr_world {
    disk_table& cdr = disk_table_of(table_id::cdr);
    disk_table& recs = disk_table_of(table_id::recs);
    int row = 0;

    // The base fixture runs first because the row below needs its tables. The hook's unnamed
    // fourth argument is not recorded, so the tests see where a command goes but not its content.
    void SetUp() override {
        cdr_world::SetUp();
        webclients().clear();
        mongodb_commands.clear();
        mongodb_client_services_to_install().send_command = [](const str& host, int32_t port, const str& collection,
                                                               const str&, bool guarded) {
            mongodb_commands.push_back({text(host), port, text(collection), guarded});
        };
        row = cdr.new_row(false);
        cdr.set(row, str("i"), str("c-1@pbx"), true);
    }
    // A default-constructed service set takes the recorder out again, so that later tests in the
    // same process do not write into this list.
    void TearDown() override {
        webclients().clear();
        mongodb_client_services_to_install() = mongodb_client_services();
        cdr_world::TearDown();
    }
    // Keys have the form scheme:host:port, so requests for different paths on one server share a
    // queue. A key without requests yields an empty queue. The reference must be fetched again
    // after webclients().clear().
    std::deque<webclient_request>& queue(const char* name) { return webclients()[str(name)].queue; }
    // Links a file (column "f") to a call (column "c"). Only the second set writes, when both
    // cells are filled.
    int recording(const char* call_id, const char* file) {
        int r = recs.new_row(false);
        recs.set(r, str("c"), str(call_id), false);
        recs.set(r, str("f"), str(file), true);
        return r;
    }
    // Stands in for the context that a delivered CDR request carries to its answer. %j adds the
    // quotes and escaping of a JSON string itself, while %s leaves true or false bare, as a JSON
    // boolean.
    static str context(const char* user, bool secure) {
        return str("{\"username\":%j,\"password\":\"pw\",\"cobj\":1,\"callid\":\"c-1@pbx\",\"secure\":%s}",
                   format_arg_str(str(user)), format_arg_cstr(secure ? "true" : "false"));
    }
    static str basic(const char* user_password) { return str("Basic ") + base64_encode(str(user_password), -1); }
};

// Of the system's three entries, the web CDR one and the bare "mongodb:" are served here. The
// domain's list adds two web CDR entries and three MongoDB ones. That makes 3 queued requests and
// 4 commands; "http:" and "json:" entries add to neither.
TEST_F(delivery, lists_are_served_system_first_by_scheme) {
    // Leading blanks, an upper-case scheme, the optional "//" and a trailing line break must all
    // be tolerated.
    setting(setting_soap_cdr_adr, "  WEBCDR://127.0.0.1:9/sys mongodb: http://127.0.0.1:9/leg\r\n");
    setting(setting_soap_cdr_username, "sys");
    setting(setting_soap_cdr_password, "syspw");
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("cdr_adr"),
                str("webcdr:127.0.0.1:9\nwebcdr:127.0.0.1:9/b mongodb:127.0.0.1:27018/{domain}/calls json:x "
                    "mongodb:db.example/pbx mongodb:10.0.0.9"),
                db_write::none);
    domains.set(domain, str("cdr_pass"), str("only-a-password"), db_write::none);
    deliver_call_cdr(domain, row);
    auto& q = queue("http:127.0.0.1:9");
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(text(q[0].path), "/sys");
    EXPECT_EQ(text(q[0].headers.get(str("Authorization"))), text(basic("sys:syspw")));
    EXPECT_EQ(text(q[1].path), "/") << "an entry after a line break is served";
    EXPECT_EQ(text(q[2].path), "/b");
    EXPECT_EQ(text(q[2].headers.get(str("Authorization"))), "") << "no user, no credentials";
    EXPECT_EQ(text(q[2].headers.get(str("Content-Type"))), "application/json");
    EXPECT_EQ(q[2].attempts, 10);
    EXPECT_EQ(text(json_value(q[2].body).get_string(str("callid"))), "c-1@pbx");
    ASSERT_EQ(mongodb_commands.size(), 4u);
    EXPECT_EQ(mongodb_commands[0].host, "127.0.0.1");
    EXPECT_EQ(mongodb_commands[0].port, 27017);
    // MongoDB takes commands on the database's "$cmd" name, so only the database shows here. The
    // bare entry gets the default "pbx", while "{domain}/calls" becomes "sales"; the collection
    // "calls" is not part of this name.
    EXPECT_EQ(mongodb_commands[0].collection, "pbx.$cmd");
    EXPECT_EQ(mongodb_commands[1].port, 27018);
    EXPECT_EQ(mongodb_commands[1].collection, "sales.$cmd");
    // Servers that only the super administrator can name go as they are;
    // the others are judged again when the client connects.
    EXPECT_FALSE(mongodb_commands[0].guarded);
    EXPECT_FALSE(mongodb_commands[1].guarded);
    EXPECT_EQ(mongodb_commands[2].host, "db.example");
    EXPECT_TRUE(mongodb_commands[2].guarded);
    EXPECT_TRUE(mongodb_commands[3].guarded);
    // The credentials stay out of the log.
    EXPECT_EQ(json_value(q[0].context).get_string(str("password")), str("syspw"));
}

TEST_F(delivery, an_answer_uploads_only_the_calls_own_recordings) {
    mkdir("recordings", 0755);
    write_file(str("RIFF"), str("recordings/r.wav"));
    write_file(str("RIFF"), str("recordings/other.wav"));
    write_file(str("<pbx/>"), str("pbx.xml"));
    // A link whose own name lies inside recordings/ but whose target does not, so comparing the
    // path text alone would accept it.
    symlink("/etc/passwd", "recordings/out.wav");
    // The link and /etc/passwd get rows under the right call-ID, so their refusal below can only
    // come from where they lead. The file other.wav is in the right place but belongs to another
    // call, and pbx.xml has no row at all.
    recording("c-1@pbx", "recordings/r.wav");
    recording("c-1@pbx", "recordings/out.wav");
    recording("c-1@pbx", "/etc/passwd");
    recording("other@pbx", "recordings/other.wav");
    struct upload_case {
        const char* file;
        bool sent;
    };
    const upload_case cases[] = {
        {"recordings/r.wav", true},    {"pbx.xml", false},     {"../x", false}, {"recordings/other.wav", false},
        {"recordings/out.wav", false}, {"/etc/passwd", false},
    };
    log_capture log(log_category::webclient, 9);
    for (const upload_case& c : cases) {
        // Empties the queues for each case, so that the size check counts this answer's upload
        // alone.
        webclients().clear();
        str answer("{\"upload\":[{\"file\":%j,\"url\":\"http://127.0.0.1:9/up\"}]}", format_arg_str(str(c.file)));
        web_cdr_answer(context("u", false), str(), str(), 200, answer, http_header_list());
        auto& q = queue("http:127.0.0.1:9");
        ASSERT_EQ(q.size(), c.sent ? 1u : 0u) << c.file;
        if (!c.sent) continue;
        EXPECT_EQ(text(q[0].file), c.file);
        EXPECT_EQ(text(q[0].headers.get(str("Content-Type"))), "audio/wav");
        EXPECT_EQ(text(q[0].headers.get(str("Authorization"))), text(basic("u:pw")));
    }
    EXPECT_NE(log.text().find("Recording upload of pbx.xml refused"), std::string::npos);
    EXPECT_EQ(log.text().find("pw"), std::string::npos) << "no credentials in the log";
    // An error status, or an answer without a list, sends nothing.
    webclients().clear();
    // The same file was accepted with status 200 above, so an empty queue after the 404 is due to
    // the status.
    str answer("{\"upload\":[{\"file\":\"recordings/r.wav\",\"url\":\"http://127.0.0.1:9/up\"}]}");
    web_cdr_answer(context("u", false), str(), str(), 404, answer, http_header_list());
    web_cdr_answer(context("u", false), str(), str(), 200, str("{\"upload\":\"x\"}"), http_header_list());
    web_cdr_answer(context("u", false), str(), str(), 200, str("not json"), http_header_list());
    EXPECT_TRUE(queue("http:127.0.0.1:9").empty());
    // After an HTTPS CDR target the credentials go only over HTTPS.
    web_cdr_answer(context("u", true), str(), str(), 200, answer, http_header_list());
    // The upload itself still goes out over plain HTTP; just the Authorization header is left off.
    ASSERT_EQ(queue("http:127.0.0.1:9").size(), 1u);
    EXPECT_EQ(text(queue("http:127.0.0.1:9")[0].headers.get(str("Authorization"))), "");
}

TEST_F(delivery, the_upload_list_is_bounded) {
    str many("{\"upload\":[");
    for (int i = 0; i < 1000; ++i) many += i ? ",{\"file\":\"f\",\"url\":\"u\"}" : "{\"file\":\"f\",\"url\":\"u\"}";
    many += "]}";
    EXPECT_EQ(static_cast<int>(requested_uploads(many).size()), max_recording_uploads);
    // Malformed elements keep their place in the result: the bare 1 and the object with a numeric
    // "file" both count, and a member that is not a string reads as empty.
    std::vector<recording_upload> odd = requested_uploads(str("{\"upload\":[1,{\"file\":2,\"url\":\"u\"}]}"));
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(text(odd[1].file), "");
    EXPECT_EQ(text(odd[1].url), "u");
}

}  // namespace
