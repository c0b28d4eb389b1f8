// What counts towards the automatic blacklisting of an address, against
// the server program over verified HTTPS on loopback, with curl as the web
// client, a python3 socket as the SIP peer that asks OPTIONS and as the
// client that connects and sends nothing or garbage, and sipp as a phone.
// Every caller speaks from a loopback address of its own (127.0.0.x), so
// that one blacklisting touches no other case.
//
//  - Right Basic credentials never count, also where the right is missing
//    (another tenant's resources too), where an earlier check of the same
//    request refuses them, or where they name their account or
//    administrator as its sign-in does ("40@pbx.example"); the agent's own
//    login resource knows the extension by them.  A wrong password counts
//    in every spelling of the name.
//  - A correct login of one account does not let its connection guess the
//    passwords of others: the tenth wrong password blacklists the address
//    however many correct logins come between, and the guesser's own
//    keep-alive connection is served no further; a phone registering from
//    another address goes on registering.
//  - Connections that show a valid session, or that ask only for what
//    needs no credentials (the sign-in page, its style sheet, the session
//    resource), are no unsuccessful connections; connections that send
//    nothing, garbage or a request refused without credentials are, also
//    when another connection of the address shows a valid session.
//  - A mixed run of six identities' requests, allowed and refused, from
//    one address blacklists nobody.
//
// The blacklisting period is a minute here, so that the counts do not
// depend on the pace of the machine; out-of-dialog OPTIONS are answered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../loopback_ports.h"
#include "accounts/domain_creation.h"
#include "rest_over_https.h"

namespace {

// Extensions 40 and 41 with web passwords, 42 as a phone, a second system
// administrator "ops", the domain administrator "da" of "pbx.example" and
// "db" of "b.example".
void counting_rows(int32_t domain, int32_t a40, int32_t a41) {
    set_extension_column(a40, "web_pass", "web40");
    set_extension_column(a41, "web_pass", "web41");
    real_call_extension(domain, "42", "secret42");
    add_admin_row("ops", 0, "ops-pw");
    add_admin_row("da", domain, "da-pw");
    create_domain({str("b.example")});
    add_admin_row("db", find_domain_exact(str("b.example")), "db-pw");
}

// One request of a curl run.
struct transfer {
    std::string method = "GET";
    std::string path;
    std::string body;  // JSON, sent as such
    std::string user;  // Basic "name:password"
    std::string session;
    bool close = false;  // "Connection: close": the next request opens a new connection
};

// What curl saw of a request: its status ("000" for no answer), the bytes
// of the body and whether it opened a connection.
struct seen {
    std::string code;
    int bytes = 0;
    int connects = 0;
};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class failed_login_counting : public rest_over_https {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_server(testing::UnitTest::GetInstance()->current_test_info()->name(),
                                             counting_rows,
                                             "<blacklist_period>60000</blacklist_period>"
                                             "<out_of_dialog_options>true</out_of_dialog_options>"));
    }

    // The requests in one curl run from `address`, one after the other on
    // as few connections as they allow; the run ends at the first request
    // without an answer within `seconds`.
    std::vector<seen> run(const std::string& address, const std::vector<transfer>& requests, int seconds = 5) {
        return answers_of(run_command("timeout 600 curl --fail-early -K " + curl_config(address, requests, seconds)));
    }
    // Several such runs at once, each from its own address; their answers
    // in the order of the runs.
    std::vector<std::vector<seen>> run_together(const std::vector<std::pair<std::string, std::vector<transfer>>>& runs,
                                                int seconds) {
        std::string command;
        for (const auto& [address, requests] : runs)
            command += "timeout 600 curl --fail-early -K " + curl_config(address, requests, seconds) + " > " +
                       server.dir + "/answers-" + address + " 2>/dev/null & ";
        run_command(command + "wait");
        std::vector<std::vector<seen>> out;
        for (const auto& run : runs) out.push_back(answers_of(case_file_text(server.dir + "/answers-" + run.first)));
        return out;
    }
    // The first line of the server's answer to an OPTIONS sent over UDP from
    // the address, or "no answer" within three seconds.
    std::string sip_options_from(const std::string& address) {
        const std::string script = server.dir + "/options.py";
        std::ofstream(script) << "import socket, sys\n"
                                 "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                 "s.bind((sys.argv[1], 0)); s.settimeout(3)\n"
                                 "me = '%s:%d' % s.getsockname()\n"
                                 "s.sendto(('OPTIONS sip:pbx.example SIP/2.0\\r\\n'\n"
                                 "  'Via: SIP/2.0/UDP ' + me + ';branch=z9hG4bK-probe;rport\\r\\n'\n"
                                 "  'From: <sip:probe@pbx.example>;tag=probe\\r\\nTo: <sip:pbx.example>\\r\\n'\n"
                                 "  'Call-ID: probe-' + me + '\\r\\nCSeq: 1 OPTIONS\\r\\nMax-Forwards: 70\\r\\n'\n"
                                 "  'Content-Length: 0\\r\\n\\r\\n').encode(), ('127.0.0.1', int(sys.argv[2])))\n"
                                 "try:\n"
                                 "    print(s.recv(4096).decode(errors='replace').split('\\r\\n')[0])\n"
                                 "except socket.timeout:\n"
                                 "    print('no answer')\n";
        std::string line = run_command("timeout 10 python3 " + script + " " + address + " " + std::to_string(server.port));
        while (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    int blacklistings(const std::string& address) const {
        return server.log_count("The IP address " + address + " has been blacklisted");
    }
    std::string logs() const {
        std::string log = case_file_text(server.dir + "/server.log");
        return "\nserver log: " + log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }
    // The curl configuration of such a run.
    std::string curl_config(const std::string& address, const std::vector<transfer>& requests, int seconds) const {
        const std::string port = std::to_string(https_port);
        const std::string config = server.dir + "/curl-" + address + ".cfg";
        std::ofstream out(config);
        for (size_t i = 0; i < requests.size(); ++i) {
            const transfer& t = requests[i];
            if (i) out << "next\n";
            out << "url = " << quoted("https://localhost:" + port + t.path) << "\n"
                << "cacert = " << quoted(server.dir + "/root_ca.pem") << "\n"
                << "resolve = " << quoted("localhost:" + port + ":127.0.0.1") << "\n"
                << "interface = " << quoted(address) << "\n"
                << "max-time = " << seconds << "\nsilent\noutput = \"/dev/null\"\n"
                << "write-out = \"%{http_code} %{size_download} %{num_connects}\\n\"\n"
                << "request = " << quoted(t.method) << "\n";
            if (!t.body.empty())
                out << "data-binary = " << quoted(t.body) << "\nheader = \"Content-Type: application/json\"\n";
            if (!t.user.empty()) out << "user = " << quoted(t.user) << "\n";
            if (!t.session.empty()) out << "cookie = " << quoted("session=" + t.session) << "\n";
            if (t.close) out << "header = \"Connection: close\"\n";
        }
        return config;
    }
    static std::vector<seen> answers_of(const std::string& lines) {
        std::vector<seen> out;
        for (size_t at = 0, end; at < lines.size(); at = end + 1) {
            end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            seen s;
            char code[8] = {0};
            if (std::sscanf(lines.c_str() + at, "%7s %d %d", code, &s.bytes, &s.connects) >= 1) s.code = code;
            out.push_back(s);
        }
        return out;
    }
    // The session of a login from 127.0.0.50 (an address that no case
    // below speaks from), or an empty text.
    std::string session_of(const std::string& name, const std::string& password) {
        const std::string body = run_command(curl(name) + "--interface 127.0.0.50 -H 'Content-Type: application/json' -d '" +
                                             login(name, password).body + "' " + url("/rest/system/session"));
        return body.size() == 22 ? body.substr(1, 20) : std::string();
    }
    // `count` connections from `address` over TLS, one after the other,
    // that send nothing ("nothing") or a line of garbage ("garbage").
    void bare_connections(const std::string& address, const char* kind, int count) const {
        const std::string script = server.dir + "/connect.py";
        std::ofstream(script) << "import socket, sys\n"
                                 "for i in range(int(sys.argv[3])):\n"
                                 "    try:\n"
                                 "        s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=3,\n"
                                 "                                     source_address=(sys.argv[4], 0))\n"
                                 "        if sys.argv[2] == 'garbage':\n"
                                 "            s.sendall(b'GARBAGE / HTTP/1.1\\r\\n\\r\\n')\n"
                                 "        s.close()\n"
                                 "    except OSError:\n"
                                 "        pass\n";
        run_command("timeout 60 python3 " + script + " " + std::to_string(https_port) + " " + kind + " " +
                    std::to_string(count) + " " + address);
    }
    static transfer login(const std::string& name, const std::string& password) {
        transfer t;
        t.method = "POST";
        t.path = "/rest/system/session";
        t.body = "{\"name\":\"auth\",\"value\":\"" + name + " " + md5_text(password) + "\"}";
        return t;
    }
};

}  // namespace

// Each sequence ten times, a new connection for every request: an
// extension at a resource that also answers callers who are not
// administrators, a domain administrator at the system's administrators,
// a domain administrator and a second system administrator at a domain's
// configuration (whose check asks for the super administrator, then for a
// system administrator), and the agent at its own login resource.  Every
// answer is as the rights say, nobody is blacklisted, and SIP from each
// address is still answered.
TEST_F(failed_login_counting, right_credentials_never_count_as_failed_logins) {
    struct sequence {
        const char* address;
        const char* user;
        const char* path;
        const char* code;
    } sequences[] = {
        {"127.0.0.11", "40:web40", "/rest/system/visibility", "200"},
        {"127.0.0.12", "da:da-pw", "/rest/system/administrators", "403"},
        {"127.0.0.13", "da:da-pw", "/rest/domain/pbx.example/config", "403"},
        {"127.0.0.13", "ops:ops-pw", "/rest/domain/pbx.example/config", "200"},
        {"127.0.0.14", "40:web40", "/rest/domain/pbx.example/account/40/acd_login", "200"},
        {"127.0.0.15", "40@pbx.example:web40", "/rest/domain/b.example/settings", "403"},
        {"127.0.0.15", "40@pbx.example:web40", "/rest/domain/pbx.example/account/40/user_settings", "403"},
        {"127.0.0.16", "da@pbx.example:da-pw", "/rest/domain/b.example/users", "403"},
        {"127.0.0.17", "db@b.example:db-pw", "/rest/domain/pbx.example/account/40/user_settings", "403"},
    };
    for (const sequence& s : sequences) {
        transfer t;
        t.path = s.path;
        t.user = s.user;
        t.close = true;
        const std::vector<seen> answers = run(s.address, std::vector<transfer>(10, t));
        ASSERT_EQ(answers.size(), 10u) << s.address << " " << s.user << logs();
        for (const seen& a : answers) {
            EXPECT_EQ(a.code, s.code) << s.address << " " << s.user << " " << s.path;
            EXPECT_EQ(a.connects, 1) << s.address;
        }
    }
    for (const char* address :
         {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14", "127.0.0.15", "127.0.0.16", "127.0.0.17"}) {
        EXPECT_EQ(blacklistings(address), 0) << address << logs();
        EXPECT_EQ(sip_options_from(address), "SIP/2.0 200 Ok") << address << logs();
    }
    transfer guess;
    guess.path = "/rest/domain/b.example/settings";
    guess.user = "40@pbx.example:guess";
    guess.close = true;
    const std::vector<seen> guesses = run("127.0.0.18", std::vector<transfer>(11, guess));
    ASSERT_EQ(guesses.size(), 11u) << logs();
    EXPECT_EQ(guesses.back().code, "000") << "the eleventh is not served";
    EXPECT_EQ(server.log_count_within("The IP address 127.0.0.18 has been blacklisted for 60 minutes because there "
                                      "were 10 unsuccessful authentication attempts",
                                      5),
              1)
        << logs();
}

// Every access check (system, super and domain administrator, user, the
// agent's own login, and a domain's configuration, which asks two of
// them) by its resource, against callers with the right
// password, with the right password but without the right, with a wrong
// password and without credentials, by Basic credentials and by session,
// each case from an address of its own and all cases at once, each on one
// keep-alive connection.  What a case adds to its address's count of
// failed logins shows where its address is blacklisted, after which the
// connection is served no further: a wrong password's case (by session,
// its wrong login before each request) is served to its tenth wrong
// password exactly; any other case's twelve requests come between five
// wrong passwords and five more, so that the address is blacklisted at
// the last of them exactly when the case added nothing.
TEST_F(failed_login_counting, a_refused_request_counts_only_for_a_wrong_password_and_once) {
    const std::string super = super_credentials();
    const std::string super_name = super.substr(0, super.find(':'));
    const std::map<std::string, std::string> sessions = {
        {"super", session_of(super_name, super.substr(super.find(':') + 1))},
        {"ops", session_of("ops", "ops-pw")},
        {"da", session_of("da@pbx.example", "da-pw")},
        {"40", session_of("40@pbx.example", "web40")},
        {"41", session_of("41@pbx.example", "web41")},
    };
    for (const auto& [who, id] : sessions) ASSERT_EQ(id.size(), 20u) << who << logs();

    enum kind { right, without_right, wrong, none };
    struct caller {
        std::string basic;    // "name:password"
        std::string session;  // whose session; for a wrong password the login's name and password
    };
    struct check {
        const char* name;
        const char* path;
        caller callers[4];  // by kind
    };
    const check checks[] = {
        {"system", "/rest/system/access",
         {{"ops:ops-pw", "ops"}, {"da:da-pw", "da"}, {"ops:guess", "ops:guess"}, {"", ""}}},
        {"super", "/rest/system/textedit?format=json",
         {{super, "super"}, {"ops:ops-pw", "ops"}, {super_name + ":guess", super_name + ":guess"}, {"", ""}}},
        {"domain", "/rest/domain/pbx.example/settings",
         {{"da:da-pw", "da"}, {"40:web40", "40"}, {"da:guess", "da@pbx.example:guess"}, {"", ""}}},
        {"user", "/rest/domain/pbx.example/account/40/user_settings",
         {{"40:web40", "40"}, {"41:web41", "41"}, {"40:guess", "40@pbx.example:guess"}, {"", ""}}},
        {"agent", "/rest/domain/pbx.example/account/40/acd_login",
         {{"40:web40", "40"}, {"41:web41", "41"}, {"40:guess", "40@pbx.example:guess"}, {"", ""}}},
        // Asks for the super administrator, then for a system administrator.
        {"configuration", "/rest/domain/pbx.example/config",
         {{"ops:ops-pw", "ops"}, {"da:da-pw", "da"}, {"ops:guess", "ops:guess"}, {"", ""}}},
    };
    transfer guess;  // names nobody
    guess.path = "/rest/system/access";
    guess.user = "nobody:guess";

    struct case_run {
        std::string label;
        std::string code;     // of the case's own requests
        size_t served = 0;    // requests answered before the blacklisting
        size_t first = 0;     // the case's own requests: [first, first + count)
        size_t count = 0;
    };
    std::vector<case_run> cases;
    std::vector<std::pair<std::string, std::vector<transfer>>> runs;
    int host = 60;
    for (const check& k : checks)
        for (int who = right; who <= none; ++who)
            for (const bool by_session : {false, true}) {
                const caller& c = k.callers[who];
                transfer own;
                own.path = k.path;
                if (!by_session) own.user = c.basic;
                if (by_session && who != wrong && !c.session.empty()) own.session = sessions.at(c.session);
                std::vector<transfer> requests;
                case_run r;
                r.label = std::string(k.name) + (by_session ? " session " : " Basic ") +
                          (by_session ? c.session : c.basic);
                r.code = who == right ? "200" : "403";
                if (who == wrong) {
                    // Ten wrong passwords, then one more request that is
                    // not served.
                    const size_t colon = c.session.find(':');
                    for (int i = 0; i < 11; ++i) {
                        if (by_session) requests.push_back(login(c.session.substr(0, colon), c.session.substr(colon + 1)));
                        requests.push_back(own);
                    }
                    r.served = by_session ? 19 : 10;
                    r.count = requests.size();
                } else {
                    requests.assign(5, guess);
                    r.first = requests.size();
                    r.count = 12;
                    requests.insert(requests.end(), 12, own);
                    requests.insert(requests.end(), 6, guess);
                    r.served = 22;
                }
                cases.push_back(r);
                runs.emplace_back("127.0.0." + std::to_string(host++), requests);
            }
    ASSERT_EQ(cases.size(), 48u);
    const std::vector<std::vector<seen>> answers = run_together(runs, 3);
    for (size_t i = 0; i < cases.size(); ++i) {
        const case_run& r = cases[i];
        const std::vector<seen>& a = answers[i];
        size_t served = 0;
        while (served < a.size() && a[served].code != "000") ++served;
        EXPECT_EQ(served, r.served) << r.label << " from " << runs[i].first;
        EXPECT_EQ(a.size(), std::min(r.served + 1, runs[i].second.size())) << r.label << ": the run ends there";
        for (size_t j = r.first; j < std::min(served, r.first + r.count); ++j) {
            if (runs[i].second[j].path == "/rest/system/session") continue;
            EXPECT_EQ(a[j].code, r.code) << r.label << " request " << j;
        }
        int connects = 0;
        for (size_t j = 0; j < served; ++j) connects += a[j].connects;
        EXPECT_EQ(connects, 1) << r.label << ": one keep-alive connection";
        EXPECT_EQ(server.log_count_within("The IP address " + runs[i].first + " has been blacklisted for 60 minutes "
                                          "because there were 10 unsuccessful authentication attempts",
                                          5),
                  1)
            << r.label << logs();
    }
}

// From 127.0.0.21 on one keep-alive connection: eight wrong passwords for
// 40, then the correct login of 41, over and over.  The tenth wrong
// password blacklists the address; the guess after it gets no answer on
// that same connection, nor does 40's correct login on a new one, nor SIP.
// From 127.0.0.22 the same guesses without the correct logins end the
// same way.  Meanwhile the phone 42 registers from 127.0.0.23 once a
// second, 24 times, every time with success.
TEST_F(failed_login_counting, a_correct_login_between_guesses_lets_no_guessing_on) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    const std::string phone_dir = server.dir + "/phone";
    ASSERT_EQ(mkdir(phone_dir.c_str(), 0755), 0);
    std::ofstream(phone_dir + "/register.xml") << sipp_scenario("register", sipp_register("42", 40042));
    const std::string phone = "timeout 60 sipp" + sipp_media_option() + " -sf " + phone_dir +
                              "/register.xml -i 127.0.0.23 -p " + std::to_string(claimed_loopback_port()) +
                              " -t u1 -s 42 -au 42 "
                              "-ap secret42 -r 1 -m 24 -recv_timeout 5000 -nostdin -trace_stat -stf " +
                              phone_dir + "/stat.csv 127.0.0.1:" + std::to_string(server.port) +
                              " >/dev/null 2>&1; echo $? > " + phone_dir + "/status";
    run_command("(" + phone + ") >/dev/null 2>&1 &");

    std::vector<transfer> with_logins, without;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 8; ++i) with_logins.push_back(login("40@pbx.example", "guess" + std::to_string(round * 8 + i)));
        with_logins.push_back(login("41@pbx.example", "web41"));
    }
    for (int i = 0; i < 12; ++i) without.push_back(login("40@pbx.example", "guess" + std::to_string(i)));
    for (const auto& [address, requests] :
         {std::pair{std::string("127.0.0.21"), with_logins}, std::pair{std::string("127.0.0.22"), without}}) {
        const std::vector<seen> answers = run(address, requests, 4);
        int wrong = 0, logged_in = 0, connects = 0;
        for (size_t i = 0; i < answers.size(); ++i) {
            connects += answers[i].connects;
            if (answers[i].code != "200") break;
            (answers[i].bytes == 22 ? logged_in : wrong) += 1;
            EXPECT_EQ(answers[i].bytes, requests[i].body.find("41@") != std::string::npos ? 22 : 2) << address << i;
        }
        EXPECT_EQ(wrong, 10) << address << logs();
        EXPECT_EQ(logged_in, address == "127.0.0.21" ? 1 : 0) << address << ": 41 logs in before the tenth";
        EXPECT_EQ(connects, 1) << address << ": one keep-alive connection";
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back().code, "000") << address << ": the guess after the tenth is not served";
        EXPECT_EQ(server.log_count_within("The IP address " + address +
                                              " has been blacklisted for 60 minutes because there were 10 "
                                              "unsuccessful authentication attempts",
                                          5),
                  1)
            << address << logs();
        const std::vector<seen> own = run(address, {login("40@pbx.example", "web40")}, 4);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].code, "000") << address << ": 40's correct login from the guesser's address";
        EXPECT_EQ(sip_options_from(address), "no answer") << address;
    }
    for (int n = 0; n < 400 && case_file_text(phone_dir + "/status").empty(); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(case_file_text(phone_dir + "/status"), "0\n") << case_file_text(phone_dir + "/stat.csv");
    EXPECT_EQ(blacklistings("127.0.0.23"), 0) << logs();
    EXPECT_EQ(sip_options_from("127.0.0.23"), "SIP/2.0 200 Ok");
}

// Over TLS every connection weighs 3 towards the 100 that blacklist an
// address until it shows a valid caller or asks only for what needs none.
// From 127.0.0.31, 100 connections with 40's session (logged in from
// 127.0.0.30) each answered 403; from 127.0.0.32, 200 connections each
// asking for the sign-in page, its style sheet and the session resource
// without credentials: neither address is blacklisted, and SIP from both
// is answered.  From 127.0.0.33, connections that send nothing, that send
// garbage instead of TLS and that ask for the domains without credentials
// (403): the thirty-fourth of them blacklists the address, "because there
// were 100 unsuccessful connections", and a hundred in all leave one
// blacklisting.
TEST_F(failed_login_counting, only_connections_that_never_show_valid_credentials_count) {
    const std::string body = run_command(curl("forty") + "--interface 127.0.0.30 -H 'Content-Type: application/json' -d '" +
                                         login("40@pbx.example", "web40").body + "' " + url("/rest/system/session"));
    ASSERT_EQ(body.size(), 22u) << body << logs();
    const std::string session = body.substr(1, 20);
    transfer refused;
    refused.path = "/rest/system/domains";
    refused.session = session;
    refused.close = true;
    const std::vector<seen> answers = run("127.0.0.31", std::vector<transfer>(100, refused));
    ASSERT_EQ(answers.size(), 100u) << logs();
    int connects = 0;
    for (const seen& a : answers) {
        EXPECT_EQ(a.code, "403");
        connects += a.connects;
    }
    EXPECT_EQ(connects, 100);

    std::vector<transfer> visits;
    for (int i = 0; i < 200; ++i)
        for (const char* path : {"/", "/css/client.css", "/rest/system/session"}) {
            transfer t;
            t.path = path;
            t.close = path[1] == 'r';
            visits.push_back(t);
        }
    const std::vector<seen> pages = run("127.0.0.32", visits);
    ASSERT_EQ(pages.size(), 600u) << logs();
    connects = 0;
    for (const seen& a : pages) {
        EXPECT_EQ(a.code, "200");
        connects += a.connects;
    }
    EXPECT_EQ(connects, 200);
    for (const char* address : {"127.0.0.31", "127.0.0.32"}) {
        EXPECT_EQ(blacklistings(address), 0) << address << logs();
        EXPECT_EQ(sip_options_from(address), "SIP/2.0 200 Ok") << address;
    }

    // Eleven of each kind, in turn, then the thirty-fourth.
    transfer anonymous;
    anonymous.path = "/rest/system/domains";
    anonymous.close = true;
    bare_connections("127.0.0.33", "nothing", 11);
    bare_connections("127.0.0.33", "garbage", 11);
    const std::vector<seen> refusals = run("127.0.0.33", std::vector<transfer>(11, anonymous));
    ASSERT_EQ(refusals.size(), 11u) << logs();
    for (const seen& a : refusals) EXPECT_EQ(a.code, "403");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(blacklistings("127.0.0.33"), 0) << "33 connections" << logs();
    bare_connections("127.0.0.33", "nothing", 1);
    EXPECT_EQ(server.log_count_within("The IP address 127.0.0.33 has been blacklisted for 60 minutes because there "
                                      "were 100 unsuccessful connections",
                                      5),
              1)
        << logs();
    bare_connections("127.0.0.33", "nothing", 66);
    EXPECT_EQ(blacklistings("127.0.0.33"), 1);
    EXPECT_EQ(sip_options_from("127.0.0.33"), "no answer");
}

// A connection that shows a valid session takes back its own weight only:
// the address's connections that showed nothing still count, so 32 of
// them (96 of the threshold of 100), a request with 40's session from the
// address (counted as it opens, 99, then taken back), and two more
// blacklist it.
TEST_F(failed_login_counting, a_valid_session_takes_back_only_its_own_connection) {
    const std::string session = session_of("40@pbx.example", "web40");
    ASSERT_FALSE(session.empty()) << logs();
    bare_connections("127.0.0.34", "nothing", 32);
    transfer valid;
    valid.path = "/rest/system/session";
    valid.session = session;
    valid.close = true;
    const std::vector<seen> answers = run("127.0.0.34", {valid});
    ASSERT_EQ(answers.size(), 1u) << logs();
    EXPECT_EQ(answers[0].code, "200");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(blacklistings("127.0.0.34"), 0) << logs();
    bare_connections("127.0.0.34", "nothing", 2);
    EXPECT_EQ(server.log_count_within("The IP address 127.0.0.34 has been blacklisted for 60 minutes because there "
                                      "were 100 unsuccessful connections",
                                      5),
              1)
        << logs();
}

// Six identities (the settings' administrator, a second system
// administrator, the domain administrators of "pbx.example" and of
// "b.example", extensions 40 and 41) with their right Basic credentials,
// one after another from 127.0.0.41, a new connection for each request:
// GET and POST at system, domain and user resources, allowed and refused
// as the rights say, 240 requests in all.  Nobody is blacklisted; the
// figures go to the test's record.
TEST_F(failed_login_counting, a_mixed_run_of_six_identities_blacklists_nobody) {
    const std::string super = super_credentials();
    ASSERT_NE(super.find(':'), std::string::npos);
    const std::vector<std::string> identities = {super, "ops:ops-pw", "da:da-pw", "db:db-pw", "40:web40", "41:web41"};
    struct resource {
        const char* method;
        const char* path;
        const char* body;
        const char* codes;  // by identity in the order above: '2' for 200, '4' for 403
    } resources[] = {
        {"GET", "/rest/system/administrators", "", "224444"},
        {"GET", "/rest/system/visibility", "", "222222"},
        {"POST", "/rest/system/session", "{\"name\":\"lang\",\"value\":\"en\"}", "222222"},
        {"GET", "/rest/domain/pbx.example/settings", "", "222444"},
        {"POST", "/rest/domain/pbx.example/settings", "{}", "222444"},
        {"GET", "/rest/domain/pbx.example/config", "", "224444"},
        {"GET", "/rest/domain/pbx.example/account/40/user_settings", "", "222424"},
        {"POST", "/rest/domain/pbx.example/account/40/acd_login", "{\"login\":false}", "222424"},
    };
    std::vector<transfer> requests;
    std::vector<char> expected;
    for (int round = 0; round < 5; ++round)
        for (size_t who = 0; who < identities.size(); ++who)
            for (const resource& r : resources) {
                transfer t;
                t.method = r.method;
                t.path = r.path;
                t.body = r.body;
                t.user = identities[who];
                t.close = true;
                requests.push_back(t);
                expected.push_back(r.codes[who]);
            }
    const auto began = std::chrono::steady_clock::now();
    const std::vector<seen> answers = run("127.0.0.41", requests);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(answers.size(), requests.size()) << logs();
    std::map<std::string, int> by_code;
    int connects = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].code, expected[i] == '2' ? "200" : "403")
            << requests[i].user.substr(0, requests[i].user.find(':')) << " " << requests[i].method << " "
            << requests[i].path;
        ++by_code[answers[i].code];
        connects += answers[i].connects;
    }
    EXPECT_EQ(connects, static_cast<int>(requests.size()));
    EXPECT_EQ(blacklistings("127.0.0.41"), 0) << logs();
    EXPECT_EQ(sip_options_from("127.0.0.41"), "SIP/2.0 200 Ok");
    RecordProperty("requests", static_cast<int>(requests.size()));
    RecordProperty("answered_200", by_code["200"]);
    RecordProperty("answered_403", by_code["403"]);
    RecordProperty("connections", connects);
    std::printf("mixed run: %zu requests, %d answered 200, %d answered 403, %d connections, %.1f s\n",
                requests.size(), by_code["200"], by_code["403"], connects, seconds);
}
