// The fixture of the SMTP client's tests: tables, settings and the TLS
// authority of the test, the way of DNS answers through the message
// channel (names from a hosts file), the hand clock for the client's
// timer, the log, and a bounded loop that serves the clients as the main
// loop does.  Peers are started on 127.0.0.1 with ports of the system's
// choice.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/installs.h"
#include "channel/ctrl_messages.h"
#include "channel/dns_answers.h"
#include "channel/dns_service.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/json.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "interfaces/email/email_client.h"
#include "interfaces/email/email_polling.h"
#include "interfaces/installs.h"
#include "net/client_dns.h"
#include "net/dns_resolver.h"
#include "net/hosts_file.h"
#include "net/webclient.h"
#include "system/installs.h"
#include "system/registry.h"
#include "tests/crypto/tls_test_util.h"
#include "tests/hand_clock.h"
#include "tests/interfaces/email_test_util.h"
#include "tests/net/peer_wait.h"
#include "tests/peer_process.h"
#include "tests/run_command.h"
#include "tests/test_sources.h"
#include "web/files/archive_writer.h"
#include "web/files/data_archive.h"
#include "web/installs.h"

class email_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        init_tables();
        reset_registry_for_test();
        install_system();
        install_interfaces();
        // The defaults of the settings file that the client reads.
        for (const auto& [setting, value] : {std::pair<int, const char*>{setting_smtp_starttls, "true"},
                                             {setting_email_global, "false"},
                                             {setting_email_certs, "true"},
                                             {setting_email_retry, "10"}})
            set(setting, value);
        email_clients().clear();
        reset_email_counts_for_test();
        logging_active = true;
        set_log_length(-1);
        clear_log();
        set_log_level(log_category::email, str("9"));
        // Names resolve through the server half's resolver, from a hosts file.
        write_peer_file(std::string("hosts"), std::string("127.0.0.1 localhost\n"));
        set_hosts_file_path(to_str(std::filesystem::absolute("hosts").string()));
        server_dns_resolver.reset();
        client_dns_services_to_install().post_dns_request = post_dns_request;
        set_srv_command_handler(srv_command::soap_dns_lookup, soap_dns_lookup);
        set_ctrl_message_handler(ctrl_message::ctrl_on_dns_answer, ctrl_on_dns_answer);
        dns_answer_clients_to_install().web = webclient::on_dns_answer;
        open_dns_answer_pair();
    }
    void TearDown() override {
        email_clients().clear();
        webclients().clear();
        client_dns_services_to_install() = client_dns_services();
        certificate_store_delete(str("server"), str("Test Root"));  // trusted by this case only
        logging_active = false;
    }

    static void set(int setting, const std::string& value) { ctrl_write_registry(setting, to_str(value), false); }

    // What the notices of the applications need: the account, application
    // and web records, the named default templates, and a sender allowed
    // 100 messages.
    static void install_notice_senders(std::initializer_list<const char*> templates) {
        install_accounts();
        install_apps();
        install_web();
        install_interfaces();
        ASSERT_NO_FATAL_FAILURE(install_default_templates(templates));
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
    }

    // Loads the named default templates of data/web as the build packs them.
    static void install_default_templates(std::initializer_list<const char*> names) {
        std::vector<archive_entry> entries;
        for (const char* name : names)
            entries.push_back({str(name), to_str(read_file(test_source_file(std::string("../data/web/") + name)))});
        str error, listing;
        ASSERT_TRUE(read_data_archive(write_data_archive(entries, true, error), listing)) << to_std(error);
    }

    // An extension of the domain with a row of its own and that e-mail
    // address; the account id.
    static int32_t mail_extension(int32_t domain, const char* name, const char* address) {
        int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
        db_table& extensions = memory_table(table_id::extensions);
        int32_t row = extensions.new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        extensions.set(row, str("email_address"), str(address), db_write::none);
        return account;
    }

    // A conference room of the domain for scheduled conferences; the
    // account id.
    static int32_t conference_room(int32_t domain, const char* name) {
        int32_t room = create_user(domain, 0, {str(name)}, str("conferences"), true, false).to_int();
        int32_t row = memory_table(table_id::conferences).new_row(false);
        memory_table(table_id::users).set(room, str("id"), str(row, 0), db_write::none);
        memory_table(table_id::conferences).set(row, str("name"), str("Board room"), db_write::none);
        memory_table(table_id::conferences).set(row, str("type"), str("scheduled"), db_write::none);
        return room;
    }

    // The test's authority for server certificates, and the certificate
    // for "localhost" under it (root.pem, leaf.pem, leaf.key).
    static void trust_test_authority() {
        install_test_certificates();
        ASSERT_FALSE(
            certificate_store_add(str("server"), str("Test Root"), to_str(read_file("root.pem")), str()).chain_empty());
    }

    // Starts the aiosmtpd sink (aiosmtpd_sink.py) in `mode` with its
    // messages in `dir` (N.json, N.eml); the port.
    static std::string start_sink(peer_process& sink, const std::string& mode, const std::string& dir,
                                  const std::vector<std::string>& auth = {}) {
        std::filesystem::create_directory(dir);
        std::vector<std::string> argv = {
            debian_python3, test_source_file("interfaces/aiosmtpd_sink.py"), mode, dir + "/port", dir, "chain.pem",
            "leaf.key"};
        argv.insert(argv.end(), auth.begin(), auth.end());
        EXPECT_TRUE(sink.start(argv, dir + "/sink.out"));
        std::string port = wait_for_file(dir + "/port", sink);
        EXPECT_FALSE(port.empty()) << read_file(dir + "/sink.out");
        return port;
    }
    // Message n of the sink taken apart: its headers and the first part.
    static json_value read_message(const std::string& dir, int n, std::string& body) {
        std::string out = dir + "/m" + std::to_string(n);
        std::filesystem::create_directory(out);
        run_command(std::string(debian_python3) + " " + test_source_file("interfaces/read_message.py") + " " + dir +
                    "/" + std::to_string(n) + ".eml " + out);
        body = read_file(out + "/part-0.bin");
        return json_value(to_str(read_file(out + "/headers.json")));
    }
    static bool received(const std::string& dir, int n = 1) {
        return std::filesystem::exists(dir + "/" + std::to_string(n) + ".json");
    }

    // Serves the clients and the DNS road until `done` holds or `limit_ms`
    // of real time passed; timers due on the hand clock run.
    static bool drive(const std::function<bool()>& done, uint64_t limit_ms = 20000) {
        uint64_t end = real_ms() + limit_ms;
        while (!done() && real_ms() < end) {
            poll_set set;
            email_poll_fill(set);
            webclient_poll_fill(set);
            int dns = dns_answer_control_end().fd();
            set.add(dns, true, false);
            set.wait(10);
            if (set.readable(dns)) dispatch_dns_response(dns_answer_control_end());
            email_poll_serve(set);
            webclient_poll_serve(set);
            pbxsrv_soap();
            calvorn_soap();
            run_due_timers(http_thread_queue);
        }
        return done();
    }

    static std::string log_text() {
        std::string out;
        for (const log_entry& e : global_log().entries) {
            out.append(e.text.view());
            out += '\n';
            if (!e.attachment.empty()) {
                out.append(e.attachment.view());
                out += '\n';
            }
        }
        return out;
    }
    static bool logged(const std::string& text) { return log_text().find(text) != std::string::npos; }
    static int count_of(const std::string& haystack, const std::string& needle) {
        int n = 0;
        for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
        return n;
    }

    static disk_table& emails() { return disk_table_of(table_id::emails); }
    static int pending() { return static_cast<int>(emails().size()); }
    static bool idle(const std::string& server) {
        auto it = email_clients().find(to_str(server));
        return it == email_clients().end() || it->second.state == email_state::idle;
    }

    // One e-mail from a@example.com to b@example.com with the body.
    static email_message test_message(const std::string& body, const std::string& to = "<b@example.com>") {
        email_message m;
        m.body = to_str(body);
        m.addresses = {{str("From"), str("<a@example.com>")}, {str("To"), to_str(to)}};
        m.headers = {{str("From"), str("<a@example.com>")}, {str("To"), to_str(to)}, {str("Subject"), str("Test")}};
        m.to = {to_str(to)};
        return m;
    }
};
