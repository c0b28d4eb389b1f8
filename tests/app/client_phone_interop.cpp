// The users' browser phone in headless Chromium (client_phone.py) against
// the server program and baresip: extension 110 signs in, switches the
// phone on (registered as a browser), calls baresip 111 (auto-answer,
// 880 Hz) and each hears the other, holds, mutes and hangs up; 111
// calls 110 (its console dials), is rejected, answered and gives up; a
// typed number with a control character is refused; baresip 112 (660 Hz)
// calls during a call (call waiting) and takes a blind transfer; the
// held 111 and 112 are joined by an attended transfer, or go with the
// browser into the open room 801; the transfers' records (the parties
// they join and who transferred them) are read back over REST and in the
// domain administrator's call records; 111 transfers 112's call to the
// browser, whose call history names 111.  A second Chromium as 113 (550 Hz)
// talks to 110 and retrieves the call 110 parked on orbit 700.  The key 2
// pressed in a call to the auto attendant 70 calls 112.  The browser's
// microphone is a 440 Hz file.
#include <fstream>

#include "client_suite.h"

namespace {

void phone_rows(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"110", "111", "112", "113"});
    // Busy on busy: a rejected call ends with 486 (no call-back offer).
    set_extension_cells(domain, "110",
                        {{"web_pass", "Web-Pass-110x"}, {"display_name", "Ada Browser"}, {"bob", "true"}});
    // 110 chooses its caller ID among its own numbers.
    memory_table(table_id::users)
        .set(find_account(domain, str("110")), str("ani"), str("+12125550101 +12125550102"), db_write::notify);
    memory_table(table_id::domains).set(domain, str("anipolicy"), str("own"), db_write::notify);
    set_extension_cells(domain, "111", {{"display_name", "Bert Desk"}});
    // 113's mailbox takes its calls while it has no phone.
    set_extension_cells(domain, "113",
                        {{"web_pass", "Web-Pass-113x"}, {"display_name", "Cleo Browser"}, {"mb_enable", ""}});
    add_admin_row("boss", domain, "Boss-Pass-19x");
    // The open room 801 (no introduction), where the browser's calls go.
    int32_t cells = 0;
    kind_account(domain, "801", "conferences", cells);
    memory_table(table_id::conferences).set(cells, str("type"), str("open"), db_write::notify);
    memory_table(table_id::conferences).set(cells, str("intro"), str("none"), db_write::notify);
    // The orbit 700, where a call is parked, and the code that retrieves it.
    kind_account(domain, "700", "orbits", cells);
    memory_table(table_id::orbits).set(cells, str("reminder"), str("false"), db_write::notify);
    memory_table(table_id::domains).set(domain, str("orbits"), str("700"), db_write::notify);
    memory_table(table_id::domains).set(domain, str("code_retrieve"), str("*86"), db_write::notify);
    memory_table(table_id::domains).set(domain, str("code_pickup"), str("*87"), db_write::notify);
    // The auto attendant 70, whose key 2 calls 112.
    kind_account(domain, "70", "attendants", cells);
    for (const auto& [column, value] : {std::pair{"verify", "false"}, {"input_0", "2"}, {"code_0", "112"}})
        memory_table(table_id::attendants).set(cells, str(column), str(value), db_write::notify);
}

class client_phone : public client_phone_suite {};

}  // namespace

TEST_F(client_phone, registers_calls_and_takes_calls) {
    ASSERT_NO_FATAL_FAILURE(start_server("client_phone", phone_rows));
    peer_process phone111;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone111, 0, "111", "auto", phone_seconds, "", true, 880, 100));
    peer_process phone112;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone112, 1, "112", "auto", phone_seconds, "", true, 660, 100));
    // The browsers' microphones are three times as loud as the phones' tones:
    // Chromium's processing of the captured audio (echo cancelling, noise
    // suppression, gain) sends them at about a quarter of the file's level,
    // where in the room, beside the phones' full tones, the mixer's noise
    // gate takes them for quiet input while others talk and keeps them out.
    ASSERT_TRUE(write_tone_wav(server.dir + "/microphone.wav", 440, 100, 24000));
    ASSERT_TRUE(write_tone_wav(server.dir + "/microphone-113.wav", 550, 100, 24000));
    // What the script needs of the phones: where 111 keeps its log and
    // decoded audio, and its console.
    std::ofstream(server.dir + "/phones.json")
        << "{\"111\": {\"dir\": \"" << phone_dir("111") << "\", \"console\": " << console_port(0) << "},"
        << " \"112\": {\"dir\": \"" << phone_dir("112") << "\", \"console\": " << console_port(1) << "}}";
    run_suite("client_phone.py");
}
