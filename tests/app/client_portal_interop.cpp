// The user portal in headless Chromium (client_portal.py) against the
// server program and baresip: extension 110 (also on baresip, answering
// by hand) runs its own extension from the browser: the start screen's
// do-not-disturb and counts kept live, its settings (forwarding to 111,
// which answers by itself, passwords against the policy, caller ID), its
// mailbox (a message 112 leaves, e-mailed to aiosmtpd; greetings uploaded
// and recorded from the browser's fake microphone), the call history
// (the calls the mailbox took say so, on 110's rows and on the caller
// 112's own) with its call back, the contacts with 111's busy lamp, a fax to 112
// cancelled while it rings and one to 111's fax number that the server's
// own fax reception takes into 111's mailbox (over its loopback), the
// service flags, a scheduled conference, and the refusals of another
// extension's resources.
// 112 (baresip with a console) makes the calls.
#include <fstream>
#include <tuple>

#include "client_suite.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "deposit_files.h"
#include "notice_peers.h"

namespace {

void portal_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"110", "111", "112"});
    set_extension_cells(domain, "110", {{"web_pass", "Web-Pass-110x"}, {"display_name", "Ada Portal"},
                                        {"mb_enable", ""}, {"mb_timeout", "3"}, {"personal", "1"},
                                        {"personal_greetings", "1"}, {"email_address", "ada@example.com"}, {"email_vmail", "attach"}});
    // The mailbox answers after 3 s; its prompts are tones, the greeting
    // 3 s long (a caller who gives up during it leaves a missed call).
    write_deposit_prompts(find_account(domain, str("110")), "3");
    // 111 takes faxes at 119, an alias of it that its setting "fax" names
    // (its other calls still ring its phone): its box's fax reception hears
    // the caller's calling tone (the CNG, 1100 Hz) and switches the call to
    // T.38; it answers with the real CED.
    set_extension_cells(domain, "111", {{"web_pass", "Web-Pass-111x"}, {"display_name", "Bert Desk"}, {"fax", "119"}});
    db_table& aliases = memory_table(table_id::user_alias);
    const int32_t alias = aliases.new_row(false);
    for (const auto& [column, value] : {std::pair<const char*, str>{"user", str(find_account(domain, str("111")), 0)},
                                        {"domain", str(domain, 0)}, {"name", str("119")}})
        aliases.set(alias, str(column), value, db_write::notify);
    run_command("sox -n -r 8000 -c 1 -b 16 audio_moh/bi_cng.wav synth 0.5 sine 1100 vol 0.5 2>&1");
    run_command("sox -n -r 8000 -c 1 -b 16 audio_moh/bi_ced.wav synth 2.6 sine 2100 vol 0.5 2>&1");
    set_extension_cells(domain, "112", {{"display_name", "Carl Caller"}, {"web_pass", "Web-Pass-112x"}});
    // A recording of 110's call with 112, of now (older ones are cleaned up).
    const int32_t a110 = find_account(domain, str("110"));
    mkdir("recordings", 0755);
    write_tone_wav("recordings/call110.wav", 440, 2);
    disk_table& recs = disk_table_of(table_id::recs);
    const int32_t rec = recs.new_row(false);
    const uint64_t now = now_ms();
    for (const auto& [column, value] : {std::pair<const char*, str>{"d", str(domain, 0)}, {"e", str(a110, 0)},
                                        {"F", str("\"Carl Caller\" <sip:112@pbx.test>")}, {"T", str("<sip:110@pbx.test>")},
                                        {"f", str("recordings/call110.wav")}, {"C", str("linear")}, {"D", str("2")},
                                        {"l", str("[]")}, {"t", format_seconds_ms(now)}})
        recs.set(rec, str(column), value, false);
    recs.set(rec, str("r"), format_local_date(static_cast<uint32_t>(now / 1000), domain_timezone(domain)), true);
    // 110 plays and manages recordings of every account.
    id_set own;
    own.insert(a110);
    add_group_permission(new_public_group(domain, str("recordings"), str("playrec"), own), str("manrec"));
    // Two service flags, one every extension may switch, one none may;
    // a room for scheduled conferences.
    int32_t row = 0;
    for (const auto& [name, display, allowed] : {std::tuple{"80", "Evening desk", "**"}, std::tuple{"81", "Holiday", ""}}) {
        kind_account(domain, name, "srvflags", row);
        for (const auto& [column, value] : {std::pair{"display", display}, std::pair{"allow_ext", allowed}})
            memory_table(table_id::srvflags).set(row, str(column), str(value), db_write::notify);
    }
    kind_account(domain, "700", "conferences", row);
    for (const auto& [column, value] : {std::pair{"type", "scheduled"}, std::pair{"name", "Board room"}})
        memory_table(table_id::conferences).set(row, str(column), str(value), db_write::notify);
    add_admin_row("boss", domain, "Boss-Pass-19x");
}

class client_portal : public client_phone_suite {};

}  // namespace

TEST_F(client_portal, home_settings_voicemail_history_and_refusals) {
    if (run_command(std::string(debian_python3) + " -c 'import aiosmtpd' 2>&1 && echo ok") != "ok\n")
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    if (run_command("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
    notice_peers peers;
    ASSERT_TRUE(peers.start());
    ASSERT_NO_FATAL_FAILURE(start_server("client_portal", portal_rows,
                                         "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                             "</email_smtp><email_from>pbx@example.com</email_from>"
                                             "<email_qrcode>600</email_qrcode>"));
    peer_process phone110, phone111, phone112;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone110, 0, "110", "manual", phone_seconds, "", true));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone111, 1, "111", "auto", phone_seconds));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone112, 2, "112", "manual", phone_seconds, "", true));
    ASSERT_TRUE(write_tone_wav(server.dir + "/microphone.wav", 440, 100));
    // Where the script finds the phones' logs and consoles.
    std::ofstream(server.dir + "/phones.json")
        << "{\"110\": {\"dir\": \"" << phone_dir("110") << "\", \"console\": " << console_port(0) << "},"
        << " \"111\": {\"dir\": \"" << phone_dir("111") << "\", \"console\": 0},"
        << " \"112\": {\"dir\": \"" << phone_dir("112") << "\", \"console\": " << console_port(2) << "}}";
    run_suite("client_portal.py");
}
