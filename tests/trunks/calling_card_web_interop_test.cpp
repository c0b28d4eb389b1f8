// The calling-card web service against a python3 HTTP server on loopback:
// the external call of calling card 500 sends CallingCardLogin and
// CallingCardCredit through the system's web client, the server answers
// them in turn (found with a PIN, no credit, not found, HTTP 500, names in
// other case and under prefixes, a credit with two numbers, none), and
// each answer moves the call's menu; the logged answers hide the PIN.
// Skips without python3.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "../loopback_ports.h"
#include "../net/peer_wait.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "accounts/installs.h"
#include "calls/call_account_services.h"
#include "net/poll_set.h"
#include "net/webclient.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "trunk_call_world.h"
#include "trunks/calling_card_service.h"
#include "trunks/extcall_cobj.h"
#include "trunks/installs.h"

namespace {

using namespace trunk_call_world;

// Answers the POSTs in turn with the lines of answers.txt ("status body"),
// keeping each request in requests.txt; ends when all are given or after
// a minute.
const char* const service_py = R"(import http.server, sys, time
port, answers = int(sys.argv[1]), [l.rstrip('\n').split(' ', 1) for l in open('answers.txt')]
served = []
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        with open('requests.txt', 'a') as f:
            f.write(self.requestline + '\n' + str(self.headers) + body.decode('latin-1') + '\n----\n')
        status, text = answers[len(served)]
        served.append(1)
        data = text.encode()
        self.send_response(int(status))
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
open('listening', 'w').write('1')
server = http.server.HTTPServer(('127.0.0.1', port), Handler)
server.timeout = 1
deadline = time.time() + 60
while len(served) < len(answers) and time.time() < deadline:
    server.handle_request()
)";

// The result must stay on one line, because the server reads one answer from each line of
// answers.txt.
std::string envelope(const std::string& method) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" + method +
           "</soap:Body></soap:Envelope>";
}

enum class ask { login, credit };
// One request with the answer the server gives to it. A row that sets numbers must set limit too,
// since both are compared then and a null limit cannot be. The answer must not contain a line
// break.
struct service_case {
    const char* why;
    ask request;
    int status;
    std::string answer;
    const char* state;    // the menu state the answer leads to
    const char* code;     // the expected code ("i2") after it
    const char* numbers;  // the number and further numbers ("i3"), or null
    const char* limit = nullptr;  // the maximum duration ("i5") with the numbers
};

// Rows of the call under test and its primary leg, replaced by new_call for each service case.
int32_t call = 0, primary = 0;

struct calling_card_web : testing::Test {
    void SetUp() override {
        // The skip returns from SetUp before anything is opened, and the case does not run.
        // TearDown still does, so it has to work without a world.
        if (run_command(std::string("command -v ") + debian_python3).empty())
            GTEST_SKIP() << "python3 is not installed";
        open_trunk_call_world();
        set_cells(table(table_id::domains), 1, {{"default_dialplan", "1"}});
        // The calling-card account. Its param1 cell must come back as Parameter1 in the credit
        // request, which the case checks at its end.
        set_cells(table(table_id::users), 20,
                  {{"type", "callingcards"}, {"domain", "1"}, {"alias", "20"}, {"id", "3"}, {"param1", "gold"}});
        set_cells(table(table_id::user_alias), 20, {{"user", "20"}, {"domain", "1"}, {"name", "500"}});
        set_cells(table(table_id::trunks), 5, {{"name", "carrier"}, {"domain", "1"}, {"reg_registrar", "a.test"}});
        set_outside_plan({5});
        // The port is chosen before the server starts and is handed to it on the command line, so
        // both sides know it. 0 means that none was found.
        port = claimed_loopback_port();
        ASSERT_NE(port, 0);
        // The server appends to requests.txt, so text from an earlier run would satisfy the
        // searches at the end of the case.
        std::remove("requests.txt");
        std::remove("listening");
    }
    void TearDown() override {
        // Requests that are still open must not be served by a later test, whose call rows would
        // be different ones.
        webclients().clear();
        set_system_notice_sender(nullptr);
    }
    // A fresh call of card 500 from 030999.
    static void new_call() {
        // New rows each time: the menu state and the codes "i2", "i3" and "i5" of an earlier call
        // would otherwise pass for results of this one.
        call = table(table_id::cobjs).new_row(false);
        primary = table(table_id::legs).new_row(false);
        set_cells(table(table_id::cobjs), call,
                  {{"domain", "1"},
                   {"type", "extcall"},
                   {"iu", "20"},
                   {"leg", std::to_string(primary).c_str()},
                   {"state", "connected"},
                   {"from", "<sip:030999@pbx.example>"},
                   {"to", "<sip:500@pbx.example>"}});
        // The leg's id differs from the call's row id on purpose. For call row 7 the request must
        // carry CallID 107 and UniqueID 7, so mixing up the two is noticed.
        set_cells(table(table_id::legs), primary,
                  {{"ref", std::to_string(call).c_str()}, {"id", std::to_string(100 + call).c_str()}});
    }
    // Serves the web client as the main loop does until the call has left
    // "wait_server" (bounded).
    static bool drive() {
        // The bound turns an answer that never comes into a failed check in place of a test that
        // hangs.
        for (int pass = 0; pass < 3000; ++pass) {
            if (text(table(table_id::cobjs).get(call, str("is"))) != "wait_server") return true;
            // The set is built anew on each pass because the sockets and what they wait for change
            // as a request proceeds. The same set must go through filling, waiting and serving,
            // since the results of the wait are in it.
            poll_set set;
            webclient_poll_fill(set);
            set.wait(10);
            webclient_poll_serve(set);
        }
        return false;
    }
    int port = 0;
};

// The server gives its answers strictly in turn, so each row must cause exactly one request. An
// extra or a missing one would shift the answers of all later rows.
TEST_F(calling_card_web, the_services_answers_drive_the_calling_card_menu) {
    const std::string login = "<m:CallingCardLogin xmlns:m=\"urn:cc\">";
    // A login that was found is judged by its credit first: 0 and -3 both lead to "empty", even
    // with a PIN. With credit, a PIN leads to "enter_pin" and no PIN straight to "numw". A credit
    // answer needs a duration: 90 starts the call with the limit "90", while 0 leads to
    // "permission". A failed HTTP request ends like an unknown card, whichever request it was.
    const service_case cases[] = {
        {"found, with credit and a PIN", ask::login, 200,
         envelope(login + "<m:CallID>7</m:CallID><m:Found>true</m:Found><m:Credit>12.50</m:Credit><m:PIN>4711</m:PIN>"
                          "<m:From>&quot;Card&quot; &lt;sip:4930555@pbx.example&gt;</m:From></m:CallingCardLogin>"),
         "enter_pin", "4711", nullptr},
        {"found without credit", ask::login, 200,
         envelope("<CallingCardLogin><Found>true</Found><Credit>0</Credit><PIN>99</PIN></CallingCardLogin>"), "empty",
         "99", nullptr},
        {"not found", ask::login, 200, envelope("<CallingCardLogin><Found>false</Found></CallingCardLogin>"),
         "id_not_exist", "", nullptr},
        {"HTTP 500", ask::credit, 500, "", "id_not_exist", "", nullptr},
        {"names in other case and under prefixes", ask::login, 200,
         "<S:ENVELOPE xmlns:S=\"s\"><S:body><x:CallingCardLogin xmlns:x=\"u\"><x:FOUND>true</x:FOUND>"
         "<x:credit>3</x:credit></x:CallingCardLogin></S:body></S:ENVELOPE>",
         "numw", "", nullptr},
        {"credit for 90 s to two numbers", ask::credit, 200,
         envelope("<CallingCardCredit><Call-ID>7</Call-ID><Duration>90</Duration>"
                  "<Destination>0301234 0309999</Destination></CallingCardCredit>"),
         "noise", "", "0301234 0309999", "90"},
        {"found with credit and no PIN", ask::login, 200,
         envelope("<CallingCardLogin><Found>true</Found><Credit>12.50</Credit><PIN></PIN></CallingCardLogin>"), "numw",
         "", nullptr},
        {"found with a debt", ask::login, 200,
         envelope("<CallingCardLogin><Found>true</Found><Credit>-3</Credit><PIN>12</PIN></CallingCardLogin>"), "empty",
         "12", nullptr},
        {"credit for 600 s, the rest kept", ask::credit, 200,
         envelope("<CallingCardCredit><Duration>600</Duration><Destination>4930123456 x</Destination>"
                  "</CallingCardCredit>"),
         "noise", "", "4930123456 x", "600"},
        {"no credit for the destination", ask::credit, 200,
         envelope("<CallingCardCredit><Duration>0</Duration></CallingCardCredit>"), "permission", "", nullptr},
    };
    std::string answers;
    // Status and answer are split at the first blank, so the blank must be there even for an empty
    // answer: the line "500 " gives the parts "500" and "", while "500" alone would break the
    // server's unpacking.
    for (const service_case& c : cases) answers += std::to_string(c.status) + " " + c.answer + "\n";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server opens it.
    std::ofstream("answers.txt") << answers;
    std::ofstream("service.py") << service_py;
    peer_process service;
    ASSERT_TRUE(service.start({debian_python3, "service.py", std::to_string(port)}, "service.log"));
    // Without this wait the first request could reach the port before the server listens, and its
    // row would end as a failed request.
    ASSERT_TRUE(wait_for_listening(port, service)) << "the service listens";
    const str url(("http://127.0.0.1:" + std::to_string(port) + "/cc").c_str());
    log_capture log(log_category::soap, 9);
    // The first row is the only one whose answer has a From and the PIN 4711, so its call is
    // remembered for the checks after the loop.
    int32_t first_call = 0;
    for (const service_case& c : cases) {
        SCOPED_TRACE(c.why);
        new_call();
        if (first_call == 0) first_call = call;
        {
            // The object is gone before the answer arrives. Whatever the answer needs must
            // therefore be in the call's row, and the answer has to find the call from there.
            extcall_cobj e(call, 0);
            if (c.request == ask::login)
                e.request_calling_card_login(url, str("500"));
            else
                e.request_calling_card_credit(url, str("500"), str("0301234"));
        }
        // drive() returns at once for any other state, so this check tells a request that was sent
        // from one that never was.
        EXPECT_EQ(text(table(table_id::cobjs).get(call, str("is"))), "wait_server");
        // Ends the case at the first missing answer, since the rows after it would no longer match
        // the server's order.
        ASSERT_TRUE(drive()) << "an answer came";
        EXPECT_EQ(text(table(table_id::cobjs).get(call, str("is"))), c.state);
        EXPECT_EQ(text(table(table_id::cobjs).get(call, str("i2"))), c.code);
        if (c.numbers) {
            EXPECT_EQ(text(table(table_id::cobjs).get(call, str("i3"))), c.numbers);
            EXPECT_EQ(text(table(table_id::cobjs).get(call, str("i5"))), c.limit);
        }
    }
    EXPECT_EQ(text(table(table_id::cobjs).get(first_call, str("from"))), "\"Card\" <sip:4930555@pbx.example>")
        << "the service's caller identity";
    std::string responses;
    // The answers are kept as attachments of the log entries and not in their text, so the search
    // has to collect those.
    for (const log_entry& entry : global_log().entries)
        if (entry.text == "SOAP: Response") responses += std::string(entry.attachment.view()) + "\n";
    EXPECT_EQ(responses.find("4711"), std::string::npos) << "the PIN is not logged: " << responses;
    // The check before this one would also pass if no answer had been logged. The masked element
    // shows that the answer is there and that only its value was replaced, with the prefix kept.
    EXPECT_NE(responses.find("<m:PIN>********</m:PIN>"), std::string::npos) << responses;
    // The server writes and closes this file before it answers, so once the last answer has come,
    // all requests are in it.
    std::ifstream file("requests.txt");
    const std::string requests((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(requests.find("SOAPAction: CallingCardLogin"), std::string::npos) << requests;
    EXPECT_NE(requests.find("SOAPAction: CallingCardCredit"), std::string::npos) << requests;
    EXPECT_NE(requests.find("Content-Type: text/xml"), std::string::npos) << requests;
    const std::string first = std::to_string(first_call);
    // Ties the ids to the rows: the leg's id goes out as CallID and the call's row as UniqueID,
    // with the caller as it was before the answer changed it.
    EXPECT_NE(requests.find("<sns:CallingCardLogin><CallID>" + std::to_string(100 + first_call) +
                            "</CallID><UniqueID>" + first +
                            "</UniqueID><Account>500@pbx.example</Account>"
                            "<From>&lt;sip:030999@pbx.example&gt;</From>"),
              std::string::npos)
        << requests;
    // The method closes right after Parameter1, so the account's unset parameters are left out of
    // the request.
    EXPECT_NE(requests.find("<Destination>0301234</Destination><Parameter1>gold</Parameter1></sns:CallingCardCredit>"),
              std::string::npos)
        << requests;
}

}  // namespace
