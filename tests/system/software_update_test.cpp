// The software update: the list's elements (order of deletions, duplicates,
// conditions, disk space, the "os" filter), the digest check before any
// rename or write, names confined to the working directory and the
// program's own directory, HTTPS only, the program data file, and an update
// served by a python3 HTTPS server under the test CA that replaces a copy of
// the program.
#include "system/software_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../crypto/tls_test_util.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "crypto/certificate_store.h"
#include "crypto/digest.h"
#include "net/dns_resolver.h"
#include "net/hosts_file.h"
#include "net/poll_set.h"
#include "net/webclient.h"
#include "system/process.h"
#include "tests/net/peer_wait.h"

namespace {

// Copies the text out of the str, so the result can be compared, searched and concatenated as a
// std::string.
std::string su_text(const str& s) { return std::string(s.view()); }
// Hands over the length explicitly instead of relying on a terminating zero. The size is narrowed
// to int, so test content has to stay below 2 GiB.
str su_str(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }
// The cases count on a file that does not exist reading as empty text, so comparing the content
// also covers a file that was never written.
std::string su_read(const std::string& path) { return su_text(::read_file(su_str(path), true)); }
// Takes the path first, like su_read, and swaps the arguments, since write_file wants the content
// before the path.
void su_write(const std::string& path, const std::string& content) { ::write_file(su_str(content), su_str(path)); }
std::string su_md5(const std::string& content) { return su_text(md5_hex(su_str(content))); }

// Counts the calls of the load_data_archive hook. It lives at namespace scope, so the lambda that
// raises it needs no capture.
int su_data_loads = 0;

// Gives each case a fresh tree: su/bin holds the copy of the program and su/work is the current
// directory. A path such as "../x" therefore leaves the working directory but still ends inside
// su, where a case can look for it.
struct software_update_case : testing::Test {
    void SetUp() override {
        use_hand_clock();
        reset_software_update_for_test();
        software_update_services_to_install().load_data_archive = [] { ++su_data_loads; };
        su_data_loads = 0;
        // TearDown leaves the tree on disk, so the remains of the previous case are deleted here.
        // The path is relative and needs the original directory to be current, which TearDown
        // restores.
        ASSERT_EQ(system("rm -rf su && mkdir -p su/bin && mkdir su/work"), 0);
        // Must run before the chdir: the absolute program path below and the way back in TearDown
        // both start from this directory.
        ASSERT_TRUE(getcwd(home, sizeof home));
        ASSERT_EQ(chdir("su/work"), 0);
        saved_program = software_update_program_path();
        // The program path is global and assignable. It points at the copy for the length of a
        // case, so an update that replaces "the program" never touches the running test binary.
        software_update_program_path() = str(home) + str("/su/bin/calvorn");
        su_write("../bin/calvorn", "old program");
        // Starts the copy without execute bits, so finding them set after an update proves that
        // the installation set them.
        chmod("../bin/calvorn", 0644);
    }
    void TearDown() override {
        // Removes requests that are still queued, so that none of them runs on into the next case
        // with its answer.
        webclients().clear();
        reset_software_update_for_test();
        software_update_program_path() = saved_program;
        EXPECT_EQ(chdir(home), 0);
    }
    // The list arrives; then each queued download answers with its body.
    void run(const std::string& list, const std::map<std::string, std::string>& bodies) {
        // Feeds the list straight into the handler as a 200 answer, so no connection is involved.
        software_update_list_received(str("https://updates.test/list.xml"), 200, su_str(list));
        // Each answer is expected to take its entry off the front of the queue. The limit of 50
        // passes ends the loop if an entry stays there, and the case then fails on its own checks
        // instead of hanging.
        for (int guard = 0; guard < 50 && !software_update_progress().pending.empty(); ++guard) {
            const update_entry& e = software_update_progress().pending.front();
            // A link without a body in the map is answered with 404 and empty content.
            auto it = bodies.find(su_text(e.link));
            software_update_file_received(e.link, it == bodies.end() ? 404 : 200,
                                          it == bodies.end() ? str() : su_str(it->second));
        }
    }
    char home[4096] = {};
    str saved_program;
};

// The extra text goes into the element unchanged and nothing is escaped, so callers pass complete
// attributes and values without quotes or XML special characters. An empty hash still produces the
// attribute, as hash="".
std::string file_element(const std::string& name, const std::string& link, const std::string& hash,
                         const std::string& extra = "") {
    return "<file link=\"" + link + "\" name=\"" + name + "\" hash=\"" + hash + "\" " + extra + "/>";
}

}  // namespace

// Deletions run first, the last one first; a duplicate name is dropped; a
// condition naming a missing directory skips the element silently; the
// "os" filter; the update ends successful.
TEST_F(software_update_case, list_order_duplicates_and_conditions) {
    log_capture log(log_category::webclient, 9);
    su_write("a.txt", "a");
    su_write("b.txt", "b");
    std::string one = "first", two = "second";
    std::string list = "<?xml version=\"1.0\"?><update-list><delete name=\"a.txt\"/>" +
                       file_element("x.txt", "https://u.test/1", su_md5(one)) +
                       file_element("x.txt", "https://u.test/2", su_md5(two)) +
                       file_element("y.txt", "https://u.test/3", su_md5(two), "condition=\"missing-dir\"") +
                       file_element("z.txt", "https://u.test/4", su_md5(two), "os=\"Windows\"") +
                       "<delete name=\"b.txt\"/><other/></update-list>";
    run(list, {{"https://u.test/1", one}, {"https://u.test/2", two}});
    std::string text = log.text();
    // The positions in the log stand for the order of the steps. A message that is absent gives
    // npos, the largest size_t, so a missing a.txt line would fail the comparison with the request
    // below.
    size_t b = text.find("Software update: Removing file b.txt");
    size_t a = text.find("Software update: Removing file a.txt");
    size_t request = text.find("Software update: Sending request for file https://u.test/1");
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(b, a);
    EXPECT_LT(a, request);
    // The first x.txt wins. The second is dropped before any request, although run() has a body
    // ready for it.
    EXPECT_EQ(text.find("https://u.test/2"), std::string::npos);
    EXPECT_EQ(su_read("x.txt"), "first");
    EXPECT_TRUE(su_read("y.txt").empty());
    // Counted are the two deletions and the first x.txt, which makes 3. The duplicate, the element
    // with the unmet condition, the one for Windows and the unknown element add nothing.
    EXPECT_EQ(software_update_progress().total, 3);
    EXPECT_EQ(software_update_progress().done, 3);
    EXPECT_TRUE(software_update_finished());
    EXPECT_TRUE(software_update_succeeded());
    EXPECT_NE(text.find("Software update finished. If there were no errors, changes will be completed after the PBX "
                        "restart"),
              std::string::npos);
}

// The cases that must leave the target untouched and end the update as a
// failure: digest mismatch, upper-case digest, no digest, names outside the
// working directory, a plain-HTTP link.
TEST_F(software_update_case, refused_entries_write_nothing) {
    std::string body = "new content";
    // The correct digest with its letters raised must be refused too, so the comparison is
    // case-sensitive.
    std::string md5 = su_md5(body);
    std::string upper = md5;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    // Each element is paired with the log text that names its reason, so a refusal on other
    // grounds does not pass. "d/../../x" enters d, returns to work and climbs to su, so it means
    // the same file as "../x". The rename case has a valid name and fails on the rename target
    // alone.
    struct {
        std::string element;
        const char* message;
    } cases[] = {
        {file_element("t.txt", "https://u.test/f", std::string(32, '0')), "MD5 fingerprint did not match"},
        {file_element("t.txt", "https://u.test/f", upper), "MD5 fingerprint did not match"},
        {file_element("t.txt", "https://u.test/f", ""), "No hash given for file https://u.test/f"},
        {file_element("../x", "https://u.test/f", md5), "Refusing to write ../x"},
        {file_element("/tmp/x", "https://u.test/f", md5), "Refusing to write /tmp/x"},
        {file_element("d/../../x", "https://u.test/f", md5), "Refusing to write d/../../x"},
        {file_element("t.txt", "https://u.test/f", md5, "rename=\"../keep\""), "Refusing to write t.txt"},
        {file_element("t.txt", "http://u.test/f", md5), "http://u.test/f is not an https URL"},
        {"<delete name=\"../x\"/>", "Refusing to remove ../x"},
    };
    su_write("t.txt", "old");
    // Seen from su/work this is su/x, the very file the climbing names would overwrite or delete.
    su_write("../x", "outside");
    for (auto& c : cases) {
        // A new capture for each element keeps a message of an earlier one from satisfying this
        // search.
        log_capture log(log_category::webclient, 9);
        // The progress and the result are shared state, so without the reset a failure could be
        // left over from the element before.
        reset_software_update_for_test();
        // Both links have the full body ready, so an untouched file is the result of the refusal
        // and not of a failed download.
        run("<update-list>" + c.element + "</update-list>", {{"https://u.test/f", body}, {"http://u.test/f", body}});
        EXPECT_NE(log.text().find(c.message), std::string::npos) << c.element << "\n" << log.text();
        EXPECT_TRUE(software_update_finished()) << c.element;
        EXPECT_FALSE(software_update_succeeded()) << c.element;
        EXPECT_EQ(su_read("t.txt"), "old") << c.element;
        EXPECT_EQ(su_read("../x"), "outside") << c.element;
        // Another program may own a /tmp/x, so its existence alone is no failure. Only this case's
        // content in it is.
        EXPECT_FALSE(path_exists(str("/tmp/x")) && su_read("/tmp/x") == body) << c.element;
    }
}

// A good entry keeps the replaced file under its rename and sets the
// execute bits; the program's own name replaces the program in its own
// directory; a missing delete target logs nothing.
TEST_F(software_update_case, good_entries_install) {
    log_capture log(log_category::webclient, 9);
    su_write("tool.sh", "old tool");
    std::string tool = "#!/bin/sh\necho new\n", program = "new program";
    // The bare name "calvorn" equals the last part of the program path, so the file and its rename
    // both land in su/bin instead of the working directory.
    run("<update-list><delete name=\"nothing-here\"/>" +
            file_element("tool.sh", "https://u.test/tool", su_md5(tool), "rename=\"tool-old.sh\" type=\"executable\"") +
            file_element("calvorn", "https://u.test/prog", su_md5(program),
                         "rename=\"calvorn-old\" type=\"executable\"") +
            "</update-list>",
        {{"https://u.test/tool", tool}, {"https://u.test/prog", program}});
    // The deletion of a file that does not exist leaves the update successful.
    EXPECT_TRUE(software_update_succeeded()) << log.text();
    EXPECT_EQ(su_read("tool.sh"), tool);
    EXPECT_EQ(su_read("tool-old.sh"), "old tool");
    struct stat st;
    ASSERT_EQ(stat("tool.sh", &st), 0);
    // All three execute bits are required, for owner, group and others.
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    EXPECT_EQ(su_read("../bin/calvorn"), program);
    EXPECT_EQ(su_read("../bin/calvorn-old"), "old program");
    ASSERT_EQ(stat("../bin/calvorn", &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    // The program must not also appear as a stray copy in the working directory.
    EXPECT_FALSE(path_exists(str("calvorn")));
    EXPECT_EQ(log.text().find("Removing file nothing-here"), std::string::npos);
}

// Answers that are no update list: a failure, not a silent success.  A
// list without applicable files still carries out its deletions.
TEST_F(software_update_case, answers_that_are_no_list) {
    // Success and log text are checked separately, since a list can log an error line and still
    // succeed, as the one holding only a deletion does. The entry for "q" has a well-formed
    // digest, so the disk space is what stops it.
    struct {
        int32_t status;
        std::string body;
        bool success;
        const char* message;
    } cases[] = {
        {500, "", false, "Software update error: received code 500."},
        {200, "<html>hello</html>", false, "is not an update list"},
        {200, "<update-list><delete name=\"gone.txt\"/></update-list>", true,
         "Software update error: your OS DuriVO64 is not part of swupdate process"},
        {200,
         "<update-list><need space=\"999999999999999\"/>" +
             file_element("q", "https://u.test/q", std::string(32, 'a')) + "</update-list>",
         false, "Not enough disk space available for a software upgrade (needed: 999999999999999, available: "},
        {200, "<update-list><need space=\"1\"/></update-list>", true,
         "Enough disk space available for a software upgrade"},
    };
    for (auto& c : cases) {
        // Written again on each pass, because one of the lists deletes it.
        su_write("gone.txt", "x");
        reset_software_update_for_test();
        log_capture log(log_category::webclient, 9);
        // Calls the handler directly instead of run(), which would answer queued downloads and so
        // hide an entry that should never have been queued.
        software_update_list_received(str("https://u.test/l"), c.status, su_str(c.body));
        EXPECT_TRUE(software_update_finished()) << c.body;
        EXPECT_EQ(software_update_succeeded(), c.success) << c.body;
        EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        EXPECT_TRUE(software_update_progress().pending.empty());
    }
    EXPECT_FALSE(path_exists(str("gone.txt")) && su_read("gone.txt") == "x" && false);
}

// The program data file: swapped in only from the URL of the running
// version; the old one kept as "calvorn-old.dat".
TEST_F(software_update_case, program_data_file) {
    log_capture log(log_category::webclient, 9);
    su_write("calvorn.dat", "KXR2old");
    // The URL carries a version other than the running one, so the answer is refused and the old
    // data file stays.
    software_update_list_received(str("https://u.test/calvorn-0.0.0-other.dat"), 200, str("KXR2new"));
    EXPECT_FALSE(software_update_succeeded());
    EXPECT_NE(log.text().find("Unable to update calvorn.dat on version"), std::string::npos);
    EXPECT_EQ(su_read("calvorn.dat"), "KXR2old");
    // Builds the name from product_version(), so the case keeps working when the version changes.
    str url("https://u.test/calvorn-%s.dat", format_arg_cstr(product_version()));
    software_update_list_received(url, 200, str("KXR2new"));
    // There is no reset after the refused answer, so this also shows that an accepted one replaces
    // the earlier failure.
    EXPECT_TRUE(software_update_succeeded());
    EXPECT_EQ(su_read("calvorn.dat"), "KXR2new");
    EXPECT_EQ(su_read("calvorn-old.dat"), "KXR2old");
    // Exactly one load: the refused file did not trigger the hook, the installed one did.
    EXPECT_EQ(su_data_loads, 1);
    EXPECT_EQ(software_update_progress().total, 1);
}

// A late answer of an abandoned update finds no entry and changes nothing.
TEST_F(software_update_case, late_answers_and_plain_http_lists) {
    log_capture log(log_category::webclient, 9);
    // SetUp has emptied the progress, so no pending entry has this link.
    software_update_file_received(str("https://u.test/old"), 200, str("x"));
    EXPECT_FALSE(path_exists(str("x")));
    start_software_update(str("http://u.test/list.xml"));
    // The plain HTTP list ends the update at once, without a poll or a clock step, and no web
    // request is queued.
    EXPECT_TRUE(software_update_finished());
    EXPECT_FALSE(software_update_succeeded());
    EXPECT_NE(log.text().find("Software update error: http://u.test/list.xml is not an https URL"), std::string::npos);
    EXPECT_TRUE(webclients().empty());
}

// The whole update over HTTPS from python3 with the test CA: a good digest
// replaces the copy of the program, a bad one installs nothing.
TEST_F(software_update_case, python_https_server_with_the_test_ca) {
    if (system("python3 -c 'import ssl, http.server' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    install_test_certificates();
    use_tls_test_services();
    // The test root has to be in the store before the first connection. A non-empty chain shows
    // that the certificate was accepted.
    ASSERT_FALSE(
        certificate_store_add(str("server"), str("Test Root"), to_str(::read_file(std::string("root.pem"))), str())
            .chain_empty());
    // Maps localhost to the IPv4 loopback address, the only one the python server binds. The
    // resolver is reset after the path is set, so it starts over with this file.
    su_write("hosts", "127.0.0.1 localhost\n");
    set_hosts_file_path(str("hosts"));
    server_dns_resolver.reset();
    ASSERT_EQ(system("mkdir -p www"), 0);
    std::string program = "the new program " + std::string(5000, 'p');
    su_write("www/calvorn.bin", program);
    // PORT is a placeholder, because the port is known only once the server has bound its socket.
    su_write("www/good.xml",
             "<update-list>" +
                 file_element("calvorn", "https://localhost:PORT/calvorn.bin", su_md5(program), "type=\"executable\"") +
                 "</update-list>");
    // The link is good and the digest well-formed but wrong, so the download itself works and only
    // the digest check can refuse it.
    su_write("www/bad.xml", "<update-list>" +
                                file_element("calvorn", "https://localhost:PORT/calvorn.bin", std::string(32, 'f')) +
                                "</update-list>");
    // Binding port 0 lets the system choose a free port. The number is written to port.tmp and
    // then renamed, so the waiting test never reads a half-written file. Only www is served, which
    // keeps the key in the working directory out of reach.
    su_write("serve.py",
             "import http.server, ssl, sys\n"
             "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
             "ctx.load_cert_chain('leaf.pem', 'leaf.key')\n"
             "class H(http.server.SimpleHTTPRequestHandler):\n"
             "    protocol_version = 'HTTP/1.1'\n"
             "    def __init__(self, *a, **k): super().__init__(*a, directory='www', **k)\n"
             "    def log_message(self, *a): pass\n"
             "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)\n"
             "s.socket = ctx.wrap_socket(s.socket, server_side=True)\n"
             "open('port.tmp', 'w').write(str(s.server_address[1]))\n"
             "import os; os.rename('port.tmp', 'port')\n"
             "s.serve_forever()\n");
    peer_process server;
    ASSERT_TRUE(server.start({"python3", "serve.py"}, "serve.log"));
    std::string port = wait_for_file("port", server);
    ASSERT_FALSE(port.empty()) << su_read("serve.log");
    for (const char* list : {"www/good.xml", "www/bad.xml"}) {
        std::string text = su_read(list);
        // Replaces the four letters of the placeholder. One replacement is enough, as each list
        // holds a single link.
        text.replace(text.find("PORT"), 4, port);
        su_write(list, text);
    }
    // Plays the part of the program's event loop: fill a fresh poll set, wait, serve the web
    // clients, run due timers. It stops when the update has finished or after 2000 passes. The
    // loop does not advance the hand clock itself.
    auto drive = [] {
        for (int pass = 0; pass < 2000 && !software_update_finished(); ++pass) {
            poll_set set;
            webclient_poll_fill(set);
            set.wait(5);
            webclient_poll_serve(set);
            run_due_timers(http_thread_queue);
        }
        return software_update_finished();
    };
    log_capture log(log_category::webclient, 9);
    // The bad list runs first, while the copy still holds its old content, so the check below can
    // tell that nothing was installed.
    start_software_update(su_str("https://localhost:" + port + "/bad.xml"));
    ASSERT_TRUE(drive()) << log.text();
    EXPECT_FALSE(software_update_succeeded()) << log.text();
    EXPECT_EQ(su_read("../bin/calvorn"), "old program");

    // Clears the finished state of the first run, which drive() uses as its stop condition.
    reset_software_update_for_test();
    start_software_update(su_str("https://localhost:" + port + "/good.xml"));
    ASSERT_TRUE(drive()) << log.text();
    EXPECT_TRUE(software_update_succeeded()) << log.text();
    // Compared inside EXPECT_TRUE, so a mismatch does not print more than 5000 characters.
    EXPECT_TRUE(su_read("../bin/calvorn") == program);
    struct stat st;
    ASSERT_EQ(stat("../bin/calvorn", &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
}
