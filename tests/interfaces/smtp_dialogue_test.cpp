// The SMTP dialogue against a scripted server (scripted_smtp_server.py, a
// python3 socket script that records every command): the capability cases
// of EHLO with and without STARTTLS and a user, AUTH PLAIN and LOGIN with
// their prompts, HELO after a refused EHLO, replies split across reads,
// refusals, a refused STARTTLS that ends by the time-out, no clear-text
// login without STARTTLS, a flood without a line break, and a server that
// drops the connection after the data.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/setting_list.h"
#include "tests/interfaces/email_fixture.h"

namespace {

// A go-ahead for the server: once the log holds the line, the test writes
// the file that the server waits for.
struct release {
    // Looked for in the client's log; it marks that the client has taken in what the server sent
    // so far.
    const char* after_log;
    const char* file;
};

// One run of the dialogue: steps is the server's side, commands what the client must have sent,
// and the other members set up the client or say how the attempt ends.
struct dialogue_case {
    const char* why;
    const char* starttls;  // setting smtp_starttls
    const char* user;      // setting email_user ("" for none)
    // Each step is a verb with at most one argument, played from first to last; scenario_json puts
    // them into the form the server reads.
    std::vector<std::vector<std::string>> steps;
    std::vector<std::string> commands;  // what the server saw, in order
    // "retry" and "timeout" both leave the message queued with its retry count at 1; "timeout"
    // gets there only once the clock is moved on.
    const char* outcome;                // "sent", "retry", "timeout"
    std::vector<std::string> log_lines;
    std::vector<release> releases;
};

// A hyphen after the code says that more lines follow, a space marks the last one. LOGIN stands
// before PLAIN here, and the client is still expected to choose PLAIN.
const std::string ehlo_tls_auth = "250-mail.test\r\n250-AUTH LOGIN PLAIN\r\n250-STARTTLS\r\n250 8BITMIME\r\n";
const std::string user = "user@example.com";
const std::string smtp_password = "Secret-Pass-77";

std::string b64(const std::string& text) { return to_std(base64_encode(to_str(text), 100)); }
// The argument is an empty authorization identity, the user and the password, with a NUL before
// each of the last two. The explicit length 1 is needed: std::string("\0") would stop at the NUL
// and come out empty.
std::string plain_argument() { return b64(std::string("\0", 1) + user + std::string("\0", 1) + smtp_password); }

// The four read steps take MAIL FROM, RCPT TO, DATA and QUIT; read_data takes the message between
// the 354 and the 250 that accepts it. A case appends this to its own greeting and login steps.
std::vector<std::vector<std::string>> tail_steps() {
    return {{"read"}, {"send", "250 ok\r\n"},    {"read"},      {"send", "250 ok\r\n"},
            {"read"}, {"send", "354 go on\r\n"}, {"read_data"}, {"send", "250 queued\r\n"},
            {"read"}, {"send", "221 bye\r\n"},   {"close"}};
}
// Has to match tail_steps command for command. The 12 depends on the message queued by the test,
// so a header or body line more there changes it here.
std::vector<std::string> tail_commands() {
    return {"C: MAIL FROM:<a@example.com>", "C: RCPT TO:<b@example.com>", "C: DATA", "DATA 12 lines", "C: QUIT"};
}
std::vector<std::vector<std::string>> join(std::vector<std::vector<std::string>> a,
                                           const std::vector<std::vector<std::string>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The const char* members point at literals or into user, which lives as long as the program, so
// the returned cases stay valid. The test numbers its directories by the order here.
std::vector<dialogue_case> dialogue_cases() {
    // The byte counts in the split-reply case come from its send steps: "220 x" is 5 bytes, and
    // "250-mail.test" and "250-STARTTLS" with their line breaks are 15 + 14 = 29. A change to
    // those texts must change the log lines too, or the server waits for a file that is not
    // written.
    return {
        {"STARTTLS offered and wanted, then AUTH PLAIN inside TLS",
         "true",
         user.c_str(),
         join({{"send", "220 mail.test ESMTP\r\n"},
               {"read"},
               {"send", ehlo_tls_auth},
               {"read"},
               {"send", "220 go ahead\r\n"},
               {"starttls"},
               {"read"},
               {"send", "250-mail.test\r\n250 AUTH PLAIN LOGIN\r\n"},
               {"read"},
               {"send", "235 ok\r\n"}},
              tail_steps()),
         join({"C: EHLO localhost", "C: STARTTLS", "C: EHLO localhost", "C: AUTH PLAIN " + plain_argument()},
              tail_commands()),
         "sent",
         {"Send SMTP traffic\nAUTH PLAIN ****"},
         {}},
        {"STARTTLS not wanted: AUTH PLAIN in clear text",
         "false",
         user.c_str(),
         join(
             {{"send", "220 mail.test ESMTP\r\n"}, {"read"}, {"send", ehlo_tls_auth}, {"read"}, {"send", "235 ok\r\n"}},
             tail_steps()),
         join({"C: EHLO localhost", "C: AUTH PLAIN " + plain_argument()}, tail_commands()),
         "sent",
         {},
         {}},
        {"no user: no AUTH after the second EHLO",
         "true",
         "",
         join({{"send", "220 mail.test ESMTP\r\n"},
               {"read"},
               {"send", ehlo_tls_auth},
               {"read"},
               {"send", "220 go ahead\r\n"},
               {"starttls"},
               {"read"},
               {"send", "250-mail.test\r\n250 AUTH PLAIN\r\n"}},
              tail_steps()),
         join({"C: EHLO localhost", "C: STARTTLS", "C: EHLO localhost"}, tail_commands()),
         "sent",
         {},
         {}},
        {"AUTH LOGIN answers the two prompts",
         "false",
         user.c_str(),
         join({{"send", "220 mail.test ESMTP\r\n"},
               {"read"},
               {"send", "250-mail.test\r\n250 AUTH LOGIN\r\n"},
               {"read"},
               {"send", "334 VXNlcm5hbWU6\r\n"},
               {"read"},
               {"send", "334 UGFzc3dvcmQ6\r\n"},
               {"read"},
               {"send", "235 ok\r\n"}},
              tail_steps()),
         join({"C: EHLO localhost", "C: AUTH LOGIN", "C: " + b64(user), "C: " + b64(smtp_password)}, tail_commands()),
         "sent",
         {"Send SMTP traffic\n****"},
         {}},
        {"EHLO refused: HELO, and no AUTH",
         "true",
         user.c_str(),
         join({{"send", "220 old server\r\n"},
               {"read"},
               {"send", "502 unknown command\r\n"},
               {"read"},
               {"send", "250 hello\r\n"}},
              tail_steps()),
         join({"C: EHLO localhost", "C: HELO localhost"}, tail_commands()),
         "sent",
         {},
         {}},
        {"replies split across reads, EHLO lines one by one",
         "true",
         "",
         join({{"send", "220 x"},
               {"wait_file", "go1"},
               {"send", "\r\n"},
               {"read"},
               {"send", "250-mail.test\r\n250-STARTTLS\r\n"},
               {"wait_file", "go2"},
               {"send", "250 8BITMIME\r\n"},
               {"read"},
               {"send", "220 go ahead\r\n"},
               {"starttls"},
               {"read"},
               {"send", "250 mail.test\r\n"}},
              tail_steps()),
         join({"C: EHLO localhost", "C: STARTTLS", "C: EHLO localhost"}, tail_commands()),
         "sent",
         {},
         {{"Received 5 SMTP bytes", "go1"}, {"Received 29 SMTP bytes", "go2"}}},
        {"a refused recipient fails the attempt",
         "false",
         "",
         {{"send", "220 mail.test\r\n"},
          {"read"},
          {"send", "250 mail.test\r\n"},
          {"read"},
          {"send", "250 ok\r\n"},
          {"read"},
          {"send", "550 5.1.1 no such user\r\n"},
          {"read"},
          {"send", "221 bye\r\n"},
          {"close"}},
         {"C: EHLO localhost", "C: MAIL FROM:<a@example.com>", "C: RCPT TO:<b@example.com>", "C: QUIT"},
         "retry",
         {"SMTP Server returned 550", "1 retries to "},
         {}},
        {"a refused STARTTLS ends by the time-out",
         "true",
         "",
         {{"send", "220 mail.test\r\n"},
          {"read"},
          {"send", ehlo_tls_auth},
          {"read"},
          {"send", "454 TLS not available\r\n"},
          {"read_raw"}},
         {"C: EHLO localhost", "C: STARTTLS", "RAW"},
         "timeout",
         {"Timeout to 127.0.0.1:", "1 retries to "},
         {}},
        {"no STARTTLS offered: no clear-text AUTH",
         "true",
         user.c_str(),
         {{"send", "220 mail.test\r\n"},
          {"read"},
          {"send", "250-mail.test\r\n250 AUTH PLAIN LOGIN\r\n"},
          {"read"},
          {"send", "221 bye\r\n"},
          {"close"}},
         {"C: EHLO localhost", "C: QUIT"},
         "retry",
         {"Server did not offer STARTTLS, not sending credentials in clear text", "1 retries to "},
         {}},
        {"AUTH PLAIN answered with a prompt",
         "false",
         user.c_str(),
         {{"send", "220 mail.test\r\n"},
          {"read"},
          {"send", "250 AUTH PLAIN\r\n"},
          {"read"},
          {"send", "334 \r\n"},
          {"read"},
          {"send", "221 bye\r\n"},
          {"close"}},
         {"C: EHLO localhost", "C: AUTH PLAIN " + plain_argument(), "C: QUIT"},
         "retry",
         {"SMTP Server returned unexpected authentication result 334"},
         {}},
        {"a flood without a line break",
         "false",
         "",
         {{"send", "220 mail.test\r\n"}, {"read"}, {"flood", "70000"}, {"read"}},
         {"C: EHLO localhost", "C: QUIT"},
         "retry",
         {"without a complete reply", "1 retries to "},
         {}},
        {"a connection dropped after the data is a failed attempt",
         "false",
         "",
         {{"send", "220 mail.test\r\n"},
          {"read"},
          {"send", "250 mail.test\r\n"},
          {"read"},
          {"send", "250 ok\r\n"},
          {"read"},
          {"send", "250 ok\r\n"},
          {"read"},
          {"send", "354 go on\r\n"},
          {"read_data"},
          {"close"}},
         {"C: EHLO localhost", "C: MAIL FROM:<a@example.com>", "C: RCPT TO:<b@example.com>", "C: DATA",
          "DATA 12 lines"},
         "retry",
         {"1 retries to "},
         {}},
    };
}

// Writes the steps as a JSON array of arrays: {"read"} becomes ["read"] and {"flood", "70000"}
// becomes ["flood",70000]. Each step needs at least its verb, as step[0] is read unchecked. Only
// CR, LF, the quote and the backslash are escaped, so an argument may hold no other control
// character.
std::string scenario_json(const std::vector<std::vector<std::string>>& steps) {
    std::string out = "[";
    for (const auto& step : steps) {
        if (out.size() > 1) out += ",";
        out += "[\"" + step[0] + "\"";
        if (step.size() > 1) {
            if (step[0] == "flood") {
                out += "," + step[1];
            } else {
                out += ",\"";
                for (char c : step[1]) {
                    if (c == '\r')
                        out += "\\r";
                    else if (c == '\n')
                        out += "\\n";
                    else if (c == '"' || c == '\\')
                        out += std::string("\\") + c;
                    else
                        out += c;
                }
                out += "\"";
            }
        }
        out += "]";
    }
    return out + "]";
}

// The commands the server logged, without the connection lines.
std::vector<std::string> server_commands(const std::string& log_name) {
    std::vector<std::string> out;
    std::istringstream in(read_file(log_name));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("---", 0) == 0) continue;
        // The rest of a RAW line is cut off, so a case asks only that raw bytes came, not which.
        out.push_back(line.rfind("RAW ", 0) == 0 ? std::string("RAW") : line);
    }
    return out;
}

class smtp_dialogue : public email_fixture {};

TEST_F(smtp_dialogue, cases_against_a_scripted_server) {
    trust_test_authority();
    int n = 0;
    for (const dialogue_case& c : dialogue_cases()) {
        SCOPED_TRACE(c.why);
        ++n;
        // A directory for each case keeps the port, log, data and go-ahead files of an earlier one
        // from being taken for its own: a port file left over would end the wait below at once
        // with the wrong port.
        std::string dir = "case" + std::to_string(n);
        std::filesystem::create_directory(dir);
        for (const char* f : {"chain.pem", "leaf.key"}) std::filesystem::copy_file(f, dir + "/" + f);
        std::filesystem::current_path(dir);
        // One fixture serves the whole loop. A case that ends in a retry leaves its message
        // queued, which would upset the next count of pending messages, and old log lines would
        // satisfy the next case's checks.
        email_clients().clear();
        emails().delete_all();
        clear_log();
        set(setting_smtp_starttls, c.starttls);
        set(setting_email_user, c.user);
        set(setting_email_pass, c.user[0] ? smtp_password : "");
        set(setting_email_retry, "5");
        write_peer_file(std::string("scenario.json"), scenario_json(c.steps));
        peer_process server;
        ASSERT_TRUE(server.start({debian_python3, test_source_file("interfaces/scripted_smtp_server.py"),
                                  "scenario.json", "port", "server.log", "chain.pem", "leaf.key"},
                                 "server.out"));
        std::string port = wait_for_file("port", server);
        ASSERT_FALSE(port.empty()) << read_file("server.out");
        std::string name = "localhost:" + port;
        int32_t sent_before = emails_sent();
        // The body has lines that SMTP could take for the end of the data. A sender must double a
        // leading dot, "." going out as ".." and "..x" as "...x", and the receiver takes the added
        // dot off again.
        email_client_for(to_str(name)).queue(test_message("Ym9keQ==\r\n.\r\n..x\r\n.\r\nend"));
        size_t released = 0;
        size_t expected_lines = c.commands.size();
        bool seen = drive([&] {
            // Go-aheads are given in order, each only after its log line. This keeps the two
            // halves of a reply in separate reads, as the server sends the second half only when
            // the client has logged the first.
            while (released < c.releases.size() && logged(c.releases[released].after_log))
                write_peer_file(std::string(c.releases[released++].file), std::string("go"));
            if (server_commands("server.log").size() < expected_lines) return false;
            // The client is still waiting at this point and would not become idle before its
            // time-out, which needs the clock moved below.
            if (std::string(c.outcome) == "timeout") return true;
            return idle(name);
        });
        EXPECT_TRUE(seen) << read_file("server.log") << log_text();
        EXPECT_EQ(server_commands("server.log"), c.commands) << log_text();
        if (std::string(c.outcome) == "timeout") {
            // Nothing happens until the client's 60 s pass without activity.
            EXPECT_FALSE(logged("Timeout to"));
            // The clock is moved first, then the timers that are now due are run, so the 60 s cost
            // no real time.
            advance_clock_s(60);
            run_due_timers(http_thread_queue);
        }
        for (const std::string& line : c.log_lines) EXPECT_TRUE(logged(line)) << line << "\n" << log_text();
        if (std::string(c.outcome) == "sent") {
            EXPECT_EQ(emails_sent(), sent_before + 1);
            EXPECT_EQ(pending(), 0);
            // The data arrived whole: the message's lines of one dot and
            // of leading dots came back as they were.
            std::string data = read_file("data-1.txt");
            // The blank line in front ties the match to the start of the body. The queued body
            // ends in "end" without a line break; one is added, as the closing dot needs a line of
            // its own.
            EXPECT_NE(data.find("\r\n\r\nYm9keQ==\r\n.\r\n..x\r\n.\r\nend\r\n"), std::string::npos) << data;
        } else {
            EXPECT_EQ(emails_sent(), sent_before);
            ASSERT_EQ(pending(), 1);
            EXPECT_EQ(to_std(emails().get(emails().first(), str("retry"))), "1");
            // Not sent again before the timer.
            EXPECT_EQ(count_of(read_file("server.log"), "--- connection"), 1);
        }
        // No password in any log line.
        EXPECT_EQ(log_text().find(smtp_password), std::string::npos);
        // Base64 hides the password from the search above, so the forms sent by AUTH PLAIN and
        // AUTH LOGIN are looked for separately.
        EXPECT_EQ(log_text().find(plain_argument()), std::string::npos);
        EXPECT_EQ(log_text().find(b64(smtp_password)), std::string::npos);
        email_clients().clear();
        server.stop();
        // The next case creates its directory and finds the certificate files from here.
        std::filesystem::current_path("..");
    }
}

}  // namespace
