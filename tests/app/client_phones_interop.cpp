// The domain administrators' phone screens in headless Chromium
// (client_phones.py): a MAC bound to an extension in the browser and
// listed by the server, a phone's texts and the domain's resync; the
// extension editor's Phones tab with a sipp phone registered as 101 that
// receives the check-sync NOTIFY only when the resync is confirmed, a
// contact added by hand and deleted, and the key template "Front" given
// to the phone; a phone fetch by curl that carries the domain's
// plug-and-play parameter, 101's own value and, from a copy of the phone
// file, a changed line; the shared address book (a CSV import with markup
// in a name, a black mark, an entry's column); music on hold from a 48 kHz
// MP3 served back as 8000 Hz mono, a text file refused; key templates (a
// key's value picked by its type: a line, an extension, the orbit 700, a
// number to dial) and the registration summary; an audio file from a stereo WAV and a logo
// (a text file refused, a PNG stored); the domain settings (a secret kept write-only, a limit
// read-only), star codes (baresip dials the new do-not-disturb code),
// action URLs and log levels; credit and the seen phones of a system
// administrator; and the refusals of a user and of another domain's
// administrator.
#include "client_suite.h"

namespace {

void phone_rows(int32_t domain, int32_t, int32_t) {
    const int32_t a101 = real_call_extension(domain, "101", "Sip-Pass-101x");
    set_extension_column(a101, "web_pass", "Web-Pass-101x");
    add_admin_row("boss", domain, "Boss-Pass-19x");
    db_table& templates = memory_table(table_id::btmpl);
    const int32_t front = templates.new_row(false);
    templates.set(front, str("domain"), str(domain, 0), db_write::none);
    templates.set(front, str("name"), str("Front"), db_write::none);
    templates.set(front, str("buttons"), str(R"({"1":{"type":"blf","parameter":"101"}})"), db_write::notify);
    // A park orbit for a park key's picker.
    int32_t orbit = 0;
    kind_account(domain, "700", "orbits", orbit);
    // The answer of the star code that turns do-not-disturb on.
    mkdir("audio_en", 0755);
    write_tone_wav("audio_en/code_dnde.wav", 600, 1);
    create_domain({str("b.test")});
    add_admin_row("bee", find_domain_exact(str("b.test")), "Bee-Pass-33x");
}

using client_phones = client_suite;

}  // namespace

TEST_F(client_phones, phones_provisioning_and_domain_settings) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(
        start_server("client_phones", phone_rows, "<rest_show_passwords>true</rest_show_passwords><tftp_log>true</tftp_log>"));
    run_suite("client_phones.py");
}
