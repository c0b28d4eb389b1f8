// system.MySQLQuery and MySQLEncode of the scripts against Debian's
// mariadb-server, started by the test in a data directory of its own on a
// loopback port: value types, errors, one connection per server, database,
// user and password, a killed server, and the limit of clients.  One server
// for the whole run; the queries are served by the MariaDB row in a bounded
// loop.
#include <gtest/gtest.h>

#include <string>

#include "interfaces/installs.h"
#include "interfaces/management/mariadb_client.h"
#include "interfaces/management/mariadb_script_queries.h"
#include "script/js_call_frame.h"
#include "system/installs.h"
#include "tests/interfaces/mariadb_server.h"
#include "tests/interfaces/serve_row.h"
#include "tests/script/script_fixture.h"

namespace {

// Results travel through script globals: a script pushes what its callbacks receive into got,
// answered() serves the client row until got is long enough, and value() reads the entries back as
// text. The clients live in a map outside the fixture, so TearDown empties it before the script
// host goes down and no client is left for the next test.
class mariadb_script : public script_host {
protected:
    void SetUp() override {
        script_host::SetUp();
        set_log_level(log_category::webclient, str("8"));
        install_system();
        install_interfaces();
        js_init();
    }
    void TearDown() override {
        mariadb_clients().clear();
        script_host::TearDown();
    }
    // A fatal assertion returns from run() alone, which is why run() is void. The calling test
    // goes on and meets the missing results at its next answered().
    static void run(const std::string& text) { ASSERT_TRUE(js_run_rest_script(str(text.c_str()))) << text; }
    // The count is the total since got was created, not the number of new answers: after two
    // queries and two more the test waits for 4.
    static bool answered(int count) {
        return serve_row_until(
            mariadb_poll_row(), [count] { return std::stoi(value("got.length")) >= count; }, 20000);
    }
    // The server's connections, without the asking one.
    static int connections(mariadb_server& server) {
        // The client prints a heading row and then name, tab and number, so the digits after the
        // last tab are the value. An output ending in 4 gives 3, as the asking connection counts
        // itself.
        std::string out = server.sql("SHOW STATUS LIKE 'Threads_connected'");
        return std::stoi(out.substr(out.find_last_of('\t') + 1)) - 1;
    }
};

}  // namespace

TEST_F(mariadb_script, queries_values_errors_connections_and_a_killed_server) {
    if (!std::filesystem::exists("/usr/sbin/mariadbd")) GTEST_SKIP() << "mariadb-server is not installed";
    mariadb_server server("maria_script");
    ASSERT_TRUE(server.start()) << server.log();
    // sql() joins error output to normal output, so an empty string means that all statements
    // passed.
    ASSERT_EQ(server.sql("CREATE USER 'pbx'@'127.0.0.1' IDENTIFIED VIA mysql_native_password USING PASSWORD('one');"
                         "CREATE DATABASE calls; GRANT ALL ON calls.* TO 'pbx'@'127.0.0.1';"
                         "CREATE TABLE calls.cdr (id INT PRIMARY KEY, caller TEXT);"
                         "INSERT INTO calls.cdr VALUES (7, 'alice');"),
              "");
    // The later counts are taken relative to this one, so connections that the server holds on its
    // own account do not matter.
    int idle = connections(server);
    // got, address and q stay global in the script host, and the later run() calls build on them.
    run("var got = []; var address = '127.0.0.1:" + std::to_string(server.port()) +
        "';"
        "function q(text, password) { system.MySQLQuery({address: address, database: 'calls', username: 'pbx',"
        "  password: password, query: text, callback: function (status, columns, rows) {"
        "    got.push({status: status, columns: columns, rows: rows}); }}); }"
        "q('SELECT id, caller FROM cdr', 'one'); q('SELECT * FROM missing', 'one');");
    ASSERT_TRUE(answered(2)) << log.text() << server.log();
    // A column is described by a pair, the table's name and then the column's name.
    EXPECT_EQ(value("JSON.stringify(got[0].columns)"), "[[\"cdr\",\"id\"],[\"cdr\",\"caller\"]]");
    // An INT reaches the script as a string, while a TEXT value comes as bytes in a Uint8Array.
    EXPECT_EQ(value("typeof got[0].rows[0][0] + ' ' + got[0].rows[0][0]"), "string 7");
    EXPECT_EQ(value("got[0].rows[0][1] instanceof Uint8Array"), "true");
    EXPECT_EQ(value("String.fromCharCode.apply(null, got[0].rows[0][1])"), "alice");
    // 1146 is the server's own number for a table that does not exist. A failed query still passes
    // an array of rows, an empty one.
    EXPECT_EQ(value("got[0].status + ' ' + got[1].status + ' ' + got[1].rows.length"), "0 1146 0");
    EXPECT_EQ(mariadb_clients().size(), 1u);
    EXPECT_EQ(connections(server), idle + 1);

    // Every character that the escape treats, through an INSERT and a SELECT.
    run("var text = \"it's \\\"q\\\" \\\\ \\r\\n\\t \\u001a \\u0000 end\";"
        "q(\"INSERT INTO cdr VALUES (8, '\" + system.MySQLEncode(text) + \"')\", 'one');"
        "q('SELECT caller FROM cdr WHERE id = 8', 'one');");
    ASSERT_TRUE(answered(4)) << log.text();
    EXPECT_EQ(value("got[2].status + ' ' + got[3].status"), "0 0");
    // The comparison is made inside the script on the whole string, so what follows the NUL
    // character counts as well.
    EXPECT_EQ(value("String.fromCharCode.apply(null, got[3].rows[0][0]) === text"), "true");
    EXPECT_EQ(connections(server), idle + 1);

    // The new password does not end the connection that is already open. The next query carries
    // another password, gets a client of its own, and both counts rise by one.
    ASSERT_EQ(server.sql("ALTER USER 'pbx'@'127.0.0.1' IDENTIFIED VIA mysql_native_password USING PASSWORD('two');"),
              "");
    run("q('SELECT 1', 'two');");
    ASSERT_TRUE(answered(5)) << log.text();
    EXPECT_EQ(value("got[4].status"), "0");
    EXPECT_EQ(mariadb_clients().size(), 2u);
    EXPECT_EQ(connections(server), idle + 2);
    // The password tells clients apart, yet the map's key must not show it as readable text.
    for (const auto& [key, client] : mariadb_clients()) EXPECT_EQ(key.view().find(" two"), std::string_view::npos);

    // The sleeping query occupies the connection and the other two wait behind it. The kill comes
    // after the log names the first query, so it meets one running and two waiting queries, and
    // all three must end with 2013, the lost connection.
    run("q('SELECT SLEEP(20)', 'two'); q('SELECT 2', 'two'); q('SELECT 3', 'two');");
    ASSERT_TRUE(serve_row_until(
        mariadb_poll_row(), [&] { return log.text().find("MariaDB: Query SELECT SLEEP(20)") != std::string::npos; },
        20000));
    server.kill_now();
    ASSERT_TRUE(answered(8)) << log.text();
    EXPECT_EQ(value("got[5].status + ' ' + got[6].status + ' ' + got[7].status"), "2013 2013 2013");
    EXPECT_TRUE(mariadb_clients().empty());
}

TEST_F(mariadb_script, a_seventeenth_client_is_refused) {
    // Nothing is started on this port, so a connection attempt to it fails.
    int closed = claimed_loopback_port();
    // The user name differs in each round, u1 to u17, so no two queries can share a client.
    run("var got = []; for (var i = 1; i <= 17; i++) system.MySQLQuery({address: '127.0.0.1:" +
        std::to_string(closed) +
        "', username: 'u' + i, query: 'SELECT 1', callback: function (s, c, r) { got.push(s + ':' + c.length + ':' + "
        "r.length); }});");
    // The client beyond the limit is entered in the map too and stays there until the row has
    // reported its failure.
    ASSERT_EQ(mariadb_clients().size(), mariadb_script_client_limit + 1);
    int refused = 0;
    for (const auto& [key, client] : mariadb_clients()) refused += client.failure == mariadb_cannot_connect ? 1 : 0;
    // One failure is certain before the row is served, that of the client over the limit. More are
    // allowed, since a connect to a closed loopback port may fail at once.
    EXPECT_GE(refused, 1);
    ASSERT_TRUE(answered(17)) << log.text();
    // The script sees the same result for both causes: 2003 with empty columns and rows.
    EXPECT_EQ(value("got.every(function (a) { return a == '2003:0:0'; })"), "true");
    EXPECT_TRUE(mariadb_clients().empty());
}
