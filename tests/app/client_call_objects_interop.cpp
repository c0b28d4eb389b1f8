// The domain administrators' call-object editors in headless Chromium
// (client_call_objects.py): an auto attendant's settings written and read
// back, its prompts uploaded from a 44.1 kHz stereo WAV and an Ogg file
// and stored as 8000 Hz mono WAV of the same length, a text file refused
// without touching the stored prompt, a prompt deleted; an IVR node's
// settings and its dial test, sent only when confirmed, which calls through the node's dial
// plan and rings 101's baresip showing the caller number typed; a hunt group made by name with
// its display name, its first stage's members picked (a name that is no
// extension refused) and its dial test ringing both members' baresips; an
// agent group's agents (a removed one logged out), its outbound list and
// its report e-mail, which reaches aiosmtpd; a service flag whose schedule
// texts are checked, whose sound is chosen from the domain's audio files
// and whose clock mode turns it on, then switched by hand; a park orbit's columns, its music on hold
// picked from the domain's sources; a paging group, its tone picked from the audio files, whose members answer a
// spoken page, and whose recorded message is listed and stopped by the
// classic form; a conference
// room, opened from its kind tab of the accounts, with its schedules shown
// and its write-only user PIN kept by an empty field and removed; and a user who
// gets no editor and no dial test, and another domain's administrator
// who gets neither.
#include <fstream>

#include "client_suite.h"
#include "notice_peers.h"

namespace {

// An account of the kind whose row holds the column's value; the account.
int32_t call_object(int32_t domain, const char* name, const char* kind, const char* column, const char* value) {
    int32_t row = 0;
    const int32_t account = kind_account(domain, name, kind, row);
    table_by_name(str(kind)).set(row, str(column), str(value), db_write::notify);
    return account;
}

void call_object_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"101", "102", "103"});
    set_extension_column(find_account(domain, str("101")), "web_pass", "Web-Pass-101x");
    add_admin_row("boss", domain, "Boss-Pass-19x");
    create_domain({str("b.test")});
    add_admin_row("bee", find_domain_exact(str("b.test")), "Bee-Pass-33x");
    call_object(domain, "70", "attendants", "display", "Reception");
    call_object(domain, "500", "ivrnodes", "display", "Menu");
    const int32_t room = call_object(domain, "850", "conferences", "name", "Board");
    call_object(domain, "700", "acds", "display", "Support");
    call_object(domain, "800", "hoots", "display", "Floor");
    call_object(domain, "900", "srvflags", "display", "Day");
    call_object(domain, "950", "orbits", "name", "Lobby");
    db_table& audio = memory_table(table_id::audiofiles);
    const int32_t chime = audio.new_row(false);
    audio.set(chime, str("domain"), str(domain, 0), db_write::none);
    audio.set(chime, str("name"), str("recordings/chime.wav"), db_write::none);
    audio.set(chime, str("desc"), str("Chime"), db_write::notify);
    db_table& mohs = memory_table(table_id::mohs);
    const int32_t jazz = mohs.new_row(false);
    mohs.set(jazz, str("domain"), str(domain, 0), db_write::none);
    mohs.set(jazz, str("type"), str("file"), db_write::none);
    mohs.set(jazz, str("name"), str("Jazz"), db_write::notify);
    db_table& schedules = memory_table(table_id::schedules);
    const int32_t meeting = schedules.new_row(false);
    schedules.set(meeting, str("id"), str(room, 0), db_write::none);
    schedules.set(meeting, str("start"), str("1798790400"), db_write::none);
    schedules.set(meeting, str("end"), str("1798794000"), db_write::none);
    schedules.set(meeting, str("name"), str("Weekly review"), db_write::notify);
}

using client_call_objects = client_suite;

}  // namespace

TEST_F(client_call_objects, attendant_settings_and_prompts) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    if (run_command(std::string(debian_python3) + " -c 'import aiosmtpd' 2>&1 && echo ok") != "ok\n")
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    // The agent group's report e-mail goes to aiosmtpd (mail/*.json).
    notice_peers peers;
    ASSERT_TRUE(peers.start());
    ASSERT_NO_FATAL_FAILURE(start_server("client_call_objects", call_object_rows,
                                         "<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                             "</email_smtp><email_from>pbx@example.com</email_from>"));
    // The paging group pages 101 and 102, the hunt group's dial test rings
    // them and the IVR node's 101; their phones answer at once, and the
    // script reads their SIP traces (phone_101.log, phone_102.log).
    phone_domain = "pbx.test";
    peer_process phone101, phone102;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone101, 0, "101", "auto", phone_seconds, "", true));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone102, 1, "102", "auto", phone_seconds));
    // 101's console ends the IVR node's call, which it answered.
    std::ofstream(server.dir + "/phones.json")
        << "{\"101\": {\"dir\": \"" << phone_dir("101") << "\", \"console\": " << console_port(0) << "}}";
    run_suite("client_call_objects.py");
}
