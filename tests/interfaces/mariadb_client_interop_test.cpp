// The MariaDB client against Debian's mariadb-server, started by the test in
// a data directory of its own on a loopback port, with a user that logs in
// IDENTIFIED VIA mysql_native_password.  One server for the whole run (its
// start costs seconds): every case is a step of one test.  The client is
// served by its main-loop row in a bounded loop.  The protocol pieces have
// their own table tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/log.h"
#include "crypto/digest.h"
#include "interfaces/installs.h"
#include "interfaces/management/mariadb_client.h"
#include "interfaces/management/mariadb_packets.h"
#include "system/installs.h"
#include "tests/crypto/peer_util.h"
#include "tests/hand_clock.h"
#include "tests/interfaces/mariadb_server.h"
#include "tests/interfaces/serve_row.h"
#include "tests/log_capture.h"
#include "tests/loopback_ports.h"
#include "tests/net/peer_wait.h"
#include "tests/peer_process.h"
#include "tests/run_command.h"

namespace {

// Runs the client through whole conversations with a real server, then checks its packet readers
// and password response on fixed bytes without one. In the server test each query carries a
// pointer to a local list and a number; record() appends the outcome there while drive() serves
// the client, and the step waits for the expected count of answers. The steps share the server,
// its table and the global list of clients, so their order matters. The size of that list shows
// when a connection was reused or dropped.
const char* const password = "p w\"x'";

struct answer {
    int32_t id = 0;
    // Starts at -1 because 0 means success, so an answer never filled in cannot pass for a good
    // one.
    int32_t error = -1;
    std::vector<mariadb_column> columns;
    std::vector<mariadb_row> rows;
};
using answers = std::vector<answer>;

void record(void* context, int32_t id, int32_t error, const std::vector<mariadb_column>& columns,
            const std::vector<mariadb_row>& rows) {
    // The context is the list given to query(), which must therefore stay alive until its queries
    // are answered.
    static_cast<answers*>(context)->push_back({id, error, columns, rows});
}

// Serves the clients as the main loop does until `done` holds (20 s at most).
bool drive(const std::function<bool()>& done, uint64_t limit_ms = 20000) {
    return serve_row_until(mariadb_poll_row(), done, limit_ms);
}

TEST(mariadb_interop, queries_results_errors_and_a_lost_server) {
    if (!std::filesystem::exists("/usr/sbin/mariadbd")) GTEST_SKIP() << "mariadb-server is not installed";
    install_system();
    install_interfaces();
    log_capture log(log_category::general, 9);
    set_log_level(log_category::webclient, str("9"));
    mariadb_server server("maria");
    ASSERT_TRUE(server.start()) << server.log();
    // After C++ and SQL have each removed their escapes, the password equals the constant above,
    // with its space and both kinds of quote. Empty output means that the statements succeeded.
    std::string setup = server.sql(
        "CREATE USER 'pbx'@'127.0.0.1' IDENTIFIED VIA mysql_native_password USING PASSWORD('p w\\\"x\\'');"
        "CREATE DATABASE calls; GRANT ALL ON calls.* TO 'pbx'@'127.0.0.1';"
        "CREATE TABLE calls.cdr (id INT PRIMARY KEY, caller VARCHAR(40), note TEXT);"
        "INSERT INTO calls.cdr VALUES (1, 'alice', REPEAT('x', 300)), (2, 'bob', NULL);");
    ASSERT_EQ(setup, "");
    const str address_text = to_str("127.0.0.1:" + std::to_string(server.port()));
    // Asking again with the same address, database, user and password gives the client that
    // already exists, as the counts of one below confirm; other credentials give a client of their
    // own.
    auto client = [&](const char* user, const char* pass) -> mariadb_client& {
        return mariadb_client_for(address_text, str("calls"), str(user), str(pass));
    };

    {
        SCOPED_TRACE("a result set and an update, both queued before the login");
        answers got;
        mariadb_client& c = client("pbx", password);
        // Nothing is served until drive(), so both queries wait in the client and must come back
        // in the order they were queued.
        c.query(&got, str("SELECT id, caller, note FROM cdr ORDER BY id"), 1, record);
        c.query(&got, str("UPDATE cdr SET caller = 'carol' WHERE id = 2"), 2, record);
        EXPECT_EQ(mariadb_clients().size(), 1u);
        ASSERT_TRUE(drive([&] { return got.size() == 2; })) << log.text() << server.log();
        EXPECT_EQ(got[0].id, 1);
        EXPECT_EQ(got[0].error, 0);
        ASSERT_EQ(got[0].columns.size(), 3u);
        const char* names[] = {"id", "caller", "note"};
        const int32_t types[] = {3, 253, 252};  // LONG, VAR_STRING, BLOB
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(to_std(got[0].columns[i].name), names[i]);
            EXPECT_EQ(to_std(got[0].columns[i].table), "cdr");
            EXPECT_EQ(got[0].columns[i].type, types[i]);
        }
        ASSERT_EQ(got[0].rows.size(), 2u);
        EXPECT_EQ(to_std(got[0].rows[0][1]), "alice");
        // 300 is more than a single length byte can express, so this value travels with the
        // two-byte length form.
        EXPECT_EQ(to_std(got[0].rows[0][2]), std::string(300, 'x'));
        EXPECT_EQ(to_std(got[0].rows[1][0]), "2");
        // The note is NULL in the table; a row holds it as an empty string, with no mark to tell
        // the two apart.
        EXPECT_EQ(to_std(got[0].rows[1][2]), "");
        EXPECT_EQ(got[1].id, 2);
        EXPECT_EQ(got[1].error, 0);
        EXPECT_TRUE(got[1].columns.empty());
        EXPECT_TRUE(got[1].rows.empty());
        EXPECT_NE(log.text().find("MariaDB: Query returned 3 columns with 2 rows"), std::string::npos);
        EXPECT_EQ(mariadb_clients().size(), 1u);
    }
    {
        SCOPED_TRACE("a syntax error goes to its own query; the next one runs on the same connection");
        answers got;
        mariadb_client& c = client("pbx", password);
        c.query(&got, str("SELEC nothing"), 3, record);
        c.query(&got, str("SELECT caller FROM cdr WHERE id = 2"), 4, record);
        ASSERT_TRUE(drive([&] { return got.size() == 2; })) << log.text();
        EXPECT_EQ(got[0].id, 3);
        // 1064 is the server's own code for a syntax error, passed on unchanged.
        EXPECT_EQ(got[0].error, 1064);
        EXPECT_EQ(got[1].error, 0);
        ASSERT_EQ(got[1].rows.size(), 1u);
        // Written by the UPDATE of the first step, so this also proves that the update took
        // effect.
        EXPECT_EQ(to_std(got[1].rows[0][0]), "carol");
        EXPECT_EQ(mariadb_clients().size(), 1u);
    }
    {
        SCOPED_TRACE("a wrong password");
        answers got;
        client("pbx", "wrong").query(&got, str("SELECT 1"), 5, record);
        // The login has not been tried yet, so this query joins the first one; the single refusal
        // must then answer both, each with the server's access-denied code 1045.
        client("pbx", "wrong").query(&got, str("SELECT 2"), 6, record);
        ASSERT_TRUE(drive([&] { return got.size() == 2; })) << log.text();
        EXPECT_EQ(got[0].error, 1045);
        EXPECT_EQ(got[1].error, 1045);
        EXPECT_EQ(mariadb_clients().size(), 1u);  // the refused client is gone
    }
    {
        SCOPED_TRACE("a user of another authentication method: the switch to it is refused");
        ASSERT_EQ(server.sql("INSTALL SONAME 'auth_ed25519';"
                             "CREATE USER 'ed'@'127.0.0.1' IDENTIFIED VIA ed25519 USING PASSWORD('secret');"),
                  "");
        answers got;
        client("ed", "secret").query(&got, str("SELECT 1"), 10, record);
        ASSERT_TRUE(drive([&] { return got.size() == 1; })) << log.text();
        EXPECT_EQ(got[0].error, mariadb_auth_unsupported);
        EXPECT_NE(log.text().find("MariaDB: Authentication method client_ed25519 not supported here"),
                  std::string::npos);
        // The one left is the client of the first steps, still connected; the refused one has been
        // removed.
        EXPECT_EQ(mariadb_clients().size(), 1u);
    }
    // No log line holds the password or the authentication response.
    EXPECT_EQ(log.text().find("p w"), std::string::npos);
    // A packet logged as hex would slip past the plain search, so the encoded form is looked for
    // too.
    EXPECT_EQ(log.text().find(to_std(hex_encode(str(password), false))), std::string::npos);
    {
        SCOPED_TRACE("the server is killed while a query runs, then restarted");
        answers got;
        client("pbx", password).query(&got, str("SELECT SLEEP(20)"), 7, record);
        // The kill waits until the query shows up in the log, so that the connection is lost with
        // this query unanswered rather than before the client has dealt with it.
        ASSERT_TRUE(drive([&] { return log.text().find("SLEEP(20)") != std::string::npos; }));
        server.kill_now();
        ASSERT_TRUE(drive([&] { return got.size() == 1; })) << log.text();
        EXPECT_EQ(got[0].error, mariadb_connection_lost);
        // A lost client leaves the list, so the next call to client() makes a new one instead of
        // reusing a dead connection.
        EXPECT_TRUE(mariadb_clients().empty());
        // Nothing listens now.
        client("pbx", password).query(&got, str("SELECT 1"), 8, record);
        ASSERT_TRUE(drive([&] { return got.size() == 2; })) << log.text();
        EXPECT_EQ(got[1].error, mariadb_cannot_connect);
        // The address text was built once, before the first start, so the restarted server has to
        // listen on the same port.
        ASSERT_TRUE(server.start()) << server.log();
        client("pbx", password).query(&got, str("SELECT COUNT(*) FROM cdr"), 9, record);
        ASSERT_TRUE(drive([&] { return got.size() == 3; })) << log.text() << server.log();
        EXPECT_EQ(got[2].error, 0);
        ASSERT_EQ(got[2].rows.size(), 1u);
        // Both rows outlive the kill, as the restart uses the same data.
        EXPECT_EQ(to_std(got[2].rows[0][0]), "2");
    }
    // The list is global and would otherwise carry this client over into later tests.
    mariadb_clients().clear();
    server.kill_now();
}

TEST(mariadb_packets, length_encoded_values) {
    struct lenenc_case {
        const char* why;
        std::string input;
        // A null pointer stands for the 300-byte value, which is built at run time.
        const char* text;  // the value read
        int rest;          // bytes left
    };
    const std::string long_value(300, 'v');
    std::string two_bytes = "\xFC";
    // The length is little-endian: 0x2C + 0x01 * 256 = 44 + 256 = 300.
    two_bytes += static_cast<char>(0x2C);
    two_bytes += static_cast<char>(0x01);
    two_bytes.append(300, 'v');
    // Sizes are given because many inputs contain zero bytes, where a plain C string would end.
    // The literals are split because a hex escape swallows every hex digit that follows: "\x03abc"
    // would be one escape, not a length and three letters.
    const lenenc_case cases[] = {
        {"one length byte",
         std::string("\x03"
                     "abcZ",
                     5),
         "abc", 1},
        {"empty", std::string("\x00", 1), "", 0},
        {"NULL",
         std::string("\xFB"
                     "Z",
                     2),
         "", 1},
        {"two length bytes", two_bytes, nullptr, 0},
        {"three length bytes",
         std::string("\xFD\x02\x00\x00"
                     "ab",
                     6),
         "ab", 0},
        {"eight length bytes",
         std::string("\xFE\x01\x00\x00\x00\x00\x00\x00\x00"
                     "a",
                     10),
         "a", 0},
        {"short value: nothing consumed",
         std::string("\x05"
                     "ab",
                     3),
         "", 3},
        {"short length: nothing consumed", std::string("\xFD\x02", 2), "", 2},
        {"error marker", std::string("\xFF\x01", 2), "", 2},
        {"huge length",
         std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                     "a",
                     10),
         "", 10},
    };
    for (const lenenc_case& c : cases) {
        SCOPED_TRACE(c.why);
        str input = to_str(c.input);
        str value = mariadb_read_lenenc_string(input);
        EXPECT_EQ(to_std(value), c.text ? std::string(c.text) : long_value);
        // The reader removes what it has read from its argument. An incomplete value, an error
        // marker or a length beyond the input must leave every byte in place, so that for the huge
        // length all 10 remain.
        EXPECT_EQ(input.length(), c.rest);
    }
    str text("ab\0cd", 5);
    EXPECT_EQ(to_std(mariadb_read_cstring(text)), "ab");
    EXPECT_EQ(to_std(text), "cd");
    // "cd" has no terminating zero: the result is empty, yet the rest is consumed, unlike with the
    // length-encoded reader.
    EXPECT_EQ(to_std(mariadb_read_cstring(text)), "");
    EXPECT_TRUE(text.empty());
    // The header is three little-endian length bytes and a sequence number. Here it promises one
    // byte of payload that has not arrived, and 0 means that the packet is incomplete.
    EXPECT_EQ(mariadb_packet_length(str("\x01\x00\x00\x00", 4)), 0);
    EXPECT_EQ(mariadb_packet_length(str("\x01\x00\x00\x00x", 5)), 5);
    // An empty payload is a complete packet of just its header; the sequence number 7 does not
    // count towards the length.
    EXPECT_EQ(mariadb_packet_length(str("\x00\x00\x00\x07", 4)), 4);
}

TEST(mariadb_packets, native_password_response) {
    // SHA1(pw) XOR SHA1(scramble + SHA1(SHA1(pw))), over the first 20 bytes.
    str scramble("0123456789abcdefghijKLMN");
    str stage1 = sha1_raw(str("secret"));
    // The scramble has 24 characters, and only the first 20 may enter the hash; including "KLMN"
    // would change the whole mask.
    str mask = sha1_raw(scramble.left(20) + sha1_raw(stage1));
    str response = mariadb_native_password(str("secret"), scramble);
    ASSERT_EQ(response.length(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(response.at(i), stage1.at(i) ^ mask.at(i));
    EXPECT_EQ(mariadb_native_password(str(), scramble).length(), 20);
}

TEST(mariadb_client, address_without_a_usable_port_connects_to_3306) {
    // The cases are no port, port zero and a port above 65535.
    for (const char* address : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000"}) {
        SCOPED_TRACE(address);
        mariadb_client c;
        c.connect(str(address));
        // Nothing needs to listen there: the port is read from the socket right after connect(),
        // without serving the client.
        EXPECT_EQ(c.socket.peer_address().port, 3306);
    }
}

}  // namespace
