// system.http against Debian's nginx, started by the test on loopback with
// HTTP and HTTPS (a certificate of the test authority for localhost):
// methods, headers both ways, a secret header masked in our log, callbacks
// in the order of the answers, a silent listener, a certificate for
// another name, a scheme that is not HTTP, and a name that dnsmasq does not
// know; the ACME script's guarded work.  Time-outs run on the hand clock;
// the loop that serves the client polls with short real waits and is
// bounded.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "../crypto/tls_test_util.h"
#include "../hand_clock.h"
#include "../loopback_ports.h"
#include "../net/dns_test_util.h"
#include "../net/peer_wait.h"
#include "../net/webclient_serve.h"
#include "../peer_process.h"
#include "core/timer.h"
#include "crypto/certificate_store.h"
#include "net/client_dns.h"
#include "net/hosts_file.h"
#include "net/webclient.h"
#include "script/acme_scripts.h"
#include "script/js_call_frame.h"
#include "script_fixture.h"

namespace {

class script_http : public script_host {
protected:
    void SetUp() override {
        use_hand_clock();
        script_host::SetUp();
        set_log_level(log_category::webclient, str("9"));
        webclients().clear();
        server_dns_resolver.reset();
        write_text_file("hosts", "127.0.0.1 localhost wrong.test\n");
        set_hosts_file_path(str("hosts"));
        js_init();
        ASSERT_TRUE(js_run_rest_script(str("var got = []; function answer(label) {"
                                           "  return function (status, body, headers) {"
                                           "    got.push({label: label, status: status, body: body, headers: headers});"
                                           "  }; }")));
    }
    void TearDown() override {
        webclients().clear();
        http_thread_queue.disarm_all();
        tls_services_to_install() = tls_services();
        script_host::TearDown();
    }
    static void run(const std::string& text) { ASSERT_TRUE(js_run_rest_script(str(text.c_str()))) << text; }
    // Serves the client until `count` answers came, moving the hand clock
    // by `step_ms` per round; at most 20 s of real time.
    static bool answered(int count, int step_ms = 0, int limit_ms = 20000) {
        return serve_webclients_until([count] { return std::stoi(value("got.length")) >= count; }, limit_ms, step_ms);
    }
    // nginx on two claimed ports: HTTP on the first, HTTPS on the second.
    bool start_nginx() {
        install_test_certificates();
        use_tls_test_services();
        if (certificate_store_add(str("server"), str("Test Root"), to_str(read_file("root.pem")), str()).chain_empty())
            return false;
        std::filesystem::create_directories("nginx/www");
        std::string dir = std::filesystem::absolute("nginx").string();
        write_text_file("nginx/www/slow.bin", std::string(96 * 1024, 's'));
        http_port = claimed_loopback_port();
        https_port = http_port + 1;
        write_text_file("nginx/nginx.conf",
                        "daemon off; user root; worker_processes 1; pid " + dir + "/nginx.pid; error_log " + dir +
                            "/error.log;\n"
                            "events { worker_connections 64; }\n"
                            "http { access_log off; client_body_temp_path " + dir + "/body; proxy_temp_path " + dir +
                            "/proxy; fastcgi_temp_path " + dir + "/fcgi; uwsgi_temp_path " + dir +
                            "/uwsgi; scgi_temp_path " + dir + "/scgi;\n"
                            "  server { listen 127.0.0.1:" + std::to_string(http_port) +
                            "; listen 127.0.0.1:" + std::to_string(https_port) +
                            " ssl; ssl_certificate " + std::filesystem::absolute("chain.pem").string() +
                            "; ssl_certificate_key " + std::filesystem::absolute("leaf.key").string() +
                            "; root " + dir + "/www;\n"
                            "    location /echo { add_header X-First one; add_header X-Second two; set $s unchanged;"
                            "      if ($http_secret != \"hush-hush\") { set $s changed; }"
                            "      return 200 \"$request_method $http_x_a $http_x_b $s\"; }\n"
                            "    location /slow.bin { limit_rate 48k; limit_rate_after 0; }\n"
                            "  } }\n");
        return nginx.start({"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"},
                           "nginx.log") &&
               wait_for_listening(http_port, nginx) && wait_for_listening(https_port, nginx);
    }

    // The log's lines with what they carry (a request's text).
    static std::string logged_with_attachments() {
        std::string text;
        for (const log_entry& e : global_log().entries) {
            text.append(e.text.view()) += '\n';
            text.append(e.attachment.view());
        }
        return text;
    }

    peer_process nginx;
    int http_port = 0;
    int https_port = 0;
};

}  // namespace

TEST_F(script_http, requests_headers_order_timeouts_and_certificates) {
    if (!std::filesystem::exists("/usr/sbin/nginx")) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(start_nginx()) << read_file("nginx/error.log");
    std::string http = "http://127.0.0.1:" + std::to_string(http_port);
    std::string https_port_text = std::to_string(https_port);

    // The slow answer is asked first and comes last.
    run("system.http({url: '" + http + "/slow.bin', callback: answer('slow')});"
        "system.http({url: '" + http.substr(0, 4) + "://localhost:" + std::to_string(http_port) +
        "/echo', method: 'post', body: 'b', header: [{name: 'X-A', value: '1'}, {name: 'X-B', value: '2'},"
        "  {name: 'Secret', value: 'hush-hush', secret: true}, 7, {name: '', value: 'none'}],"
        "  callback: answer('echo')});");
    int contexts = 0;
    for (const auto& [name, client] : webclients())
        for (const webclient_request& r : client.queue) contexts += r.context == "1" ? 1 : r.context == "2" ? 10 : 0;
    EXPECT_EQ(contexts, 11);
    ASSERT_TRUE(answered(2)) << log.text();
    EXPECT_EQ(value("got[0].label + ' ' + got[1].label"), "echo slow");
    EXPECT_EQ(value("got[0].status + ' ' + got[0].body"), "200 POST 1 2 unchanged");
    EXPECT_EQ(value("got[0].headers.map(function (h) { return h.name; }).filter(function (n) {"
                    "  return n.indexOf('X-') == 0; }).join()"),
              "X-First,X-Second");
    EXPECT_EQ(value("got[1].status + ' ' + got[1].body.length"), "200 98304");
    std::string logged = logged_with_attachments();
    EXPECT_NE(logged.find("X-A: 1\r\nX-B: 2\r\nSecret: ****************"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("hush-hush"), std::string::npos);

    // A certificate for localhost: refused for another name unless the name
    // is not checked.
    run("system.http({url: 'https://wrong.test:" + https_port_text + "/echo', callback: answer('checked')});"
        "system.http({url: 'HTTPS://wrong.test:" + https_port_text +
        "/echo', verify: false, callback: answer('unchecked')});");
    ASSERT_TRUE(answered(4, 100)) << log.text();
    EXPECT_EQ(value("got.slice(2).map(function (a) { return a.label + ' ' + a.status; }).sort().join()"),
              "checked 503,unchecked 200");

    // A listener that never answers: two attempts, then 408.
    loopback_listener silent;
    run("system.http({url: 'http://127.0.0.1:" + std::to_string(silent.port()) +
        "/', attempts: 2, readTimeout: 500, connectTimeout: 500, callback: answer('silent')});");
    ASSERT_TRUE(answered(5, 100)) << log.text();
    EXPECT_EQ(value("got[4].status + ' ' + got[4].body + ' ' + got[4].headers.length"), "408  0");
    int first = silent.accept_one(0);
    int second = silent.accept_one(0);
    EXPECT_GE(first, 0);
    EXPECT_GE(second, 0);
    close(first);
    close(second);

    // Another scheme sends nothing and calls nothing.
    run("system.http({url: 'ftp://127.0.0.1:" + std::to_string(silent.port()) + "/x', callback: answer('ftp')});");
    // The other requests were answered within milliseconds on loopback.
    EXPECT_FALSE(answered(6, 0, 2000));
    EXPECT_EQ(silent.accept_one(0), -1);
    EXPECT_NE(log.text().find("HTTP address is empty"), std::string::npos);
}

// A request with a header marked secret is secret as a whole: its log
// copy shows neither the header's value nor the body (an OAuth grant's
// refresh token), and the answer's body (the tokens granted) is not logged
// either; a request without one logs both.  Nothing is sent to port 9.
TEST_F(script_http, a_secret_header_keeps_both_bodies_out_of_the_log) {
    run("system.http({url: 'http://127.0.0.1:9/token', method: 'POST', body: 'refresh_token=r-7f3a',"
        "  header: [{name: 'Authorization', value: 'Basic Y2xpZW50OnNlY3JldA==', secret: true}]});"
        "system.http({url: 'http://127.0.0.1:9/plain', method: 'POST', body: 'hello=1',"
        "  header: [{name: 'X-A', value: '1'}]});");
    std::map<std::string, std::pair<std::string, bool>> logged;  // by path: log copy, answer logged
    for (const auto& [name, client] : webclients())
        for (const webclient_request& r : client.queue) {
            str text, log_text;
            r.build(text, log_text);
            EXPECT_NE(std::string(text.view()).find(std::string(r.body.view())), std::string::npos) << "sent as given";
            logged[std::string(r.path.view())] = {std::string(log_text.view()), r.log_answer};
        }
    ASSERT_EQ(logged.size(), 2u);
    const auto& [token_log, token_answer] = logged["/token"];
    EXPECT_EQ(token_log.find("r-7f3a"), std::string::npos) << token_log;
    EXPECT_EQ(token_log.find("Y2xp"), std::string::npos) << token_log;
    EXPECT_FALSE(token_answer);
    const auto& [plain_log, plain_answer] = logged["/plain"];
    EXPECT_TRUE(plain_log.ends_with("\r\n\r\nhello=1")) << plain_log;
    EXPECT_TRUE(plain_answer);
}

TEST_F(script_http, a_name_that_does_not_resolve_gives_404) {
    std::string why;
    if (!enter_test_network(why)) GTEST_SKIP() << why;
    peer_process dnsmasq;
    ASSERT_TRUE(start_dnsmasq(dnsmasq, "127.0.0.2", {"--local=/example.test/"})) << "dnsmasq did not start";
    ASSERT_TRUE(use_only_name_server("127.0.0.2"));
    run("system.http({url: 'http://nx.example.test/', callback: answer('nx')});");
    ASSERT_TRUE(answered(1)) << log.text();
    EXPECT_EQ(value("got[0].status + ' ' + got[0].body + ' ' + got[0].headers.length"), "404  0");
}

// The ACME script's work for a service that an administrator below the
// super administrator could name ("acme.test", the hosts file's name for
// loopback) is guarded in what it leaves behind: the requests made from
// the service's answer (as a directory names its URLs, here at
// 127.0.0.1) and from a timer set there are refused at connect, answered
// 404, and the listener sees nothing.  For the super administrator's
// service at 127.0.0.1 the same three requests connect.
TEST_F(script_http, the_acme_scripts_work_stays_guarded_through_answers_and_timers) {
    loopback_listener sink;
    const std::string at = "127.0.0.1:" + std::to_string(sink.port());
    write_text_file("hosts", "127.0.0.1 acme.test\n");
    std::string script = R"(system.acme = function (r) {
  if (r.operation == 'challenge') return '';
  system.http({url: system.setting('acme_url'), callback: function (status) {
    answer('directory')(status, '', []);
    system.http({url: 'http://@at@/nonce', callback: answer('nonce')});
    system.setTimeout(function () {
      system.http({url: 'http://@at@/order', callback: answer('order')});
    }, 5);
  }});
};
)";
    for (size_t i; (i = script.find("@at@")) != std::string::npos;) script.replace(i, 4, at);
    store("acme.js", script);
    auto labels = [] { return value("got.map(function (a) { return a.label + ' ' + a.status; }).join()"); };

    ctrl_write_setting(setting_acme_url, str(("http://acme.test:" + std::to_string(sink.port()) + "/dir").c_str()));
    js_acme_create({str("a.example")});
    ASSERT_TRUE(answered(3, 10)) << log.text();
    EXPECT_EQ(labels(), "directory 404,nonce 404,order 404");
    const std::string logged = log.text();
    EXPECT_NE(logged.find("HTTP client: acme.test:" + std::to_string(sink.port()) + " refused, it reaches 127.0.0.1"),
              std::string::npos)
        << logged;
    size_t refusals = 0;
    for (size_t i = logged.find("HTTP client: " + at + " refused"); i != std::string::npos;
         i = logged.find("HTTP client: " + at + " refused", i + 1))
        ++refusals;
    EXPECT_EQ(refusals, 2u) << logged;
    EXPECT_EQ(sink.accept_one(0), -1);

    run("got = [];");
    ctrl_write_setting(setting_acme_url, str(("http://" + at + "/dir").c_str()));
    js_acme_create({str("a.example")});
    ASSERT_TRUE(answered(3, 1000)) << log.text();
    for (int n = 0; n < 3; ++n) {
        const int connection = sink.accept_one(0);
        EXPECT_GE(connection, 0) << "connection " << n << " of the super administrator's service";
        close(connection);
    }
    ctrl_write_setting(setting_acme_url, str());
}
