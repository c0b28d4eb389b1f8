// Speech synthesis for a prompt in the server program: sipp's 201 dials
// the echo code, whose spoken introduction is a "$s/" text; "transcribe.js"
// answers with a 16 kHz WAV that espeak-ng and sox made, which the server
// stores at 8 kHz under "audio_en/synth".  A result named outside the
// asked item writes nothing, and a second answer is ignored.
#include <gtest/gtest.h>

#include <string>

#include "starcode_phone.h"
#include "web/files/web_file_store.h"

namespace {

void speech_rows(int32_t domain, int32_t main, int32_t other) {
    starcode_rows(domain, main, other);
    run_command("espeak-ng -w speech22k.wav 'Echo test' 2>&1 && sox speech22k.wav -r 16000 speech16k.wav 2>&1");
    store_system_file(str("transcribe.js"),
                      str("system.speech = function (names, id, done) {\n"
                          "  console.log(1, 'SPEECH ' + names.join(' '));\n"
                          "  var wav = system.readFile('speech16k.wav');\n"
                          "  done([{name: names[0], content: wav}, {name: '../escape.wav', content: wav}], id);\n"
                          "  done([{name: names[0], content: wav}], id);\n"
                          "};\n"),
                      access_tier::super_admin);
}

class speech_prompt : public starcode_phone {
protected:
    void SetUp() override {
        if (run_command("command -v espeak-ng").empty()) GTEST_SKIP() << "espeak-ng is not installed";
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("<log_event_script>5</log_event_script>", speech_rows));
    }
};

}  // namespace

TEST_F(speech_prompt, the_scripts_speech_is_stored_at_8_khz_once) {
    ASSERT_FALSE(case_file_text(server.dir + "/speech16k.wav").empty()) << "espeak-ng and sox made no WAV";
    // The echo goes on until 201 hangs up.
    dial("*56", {}, "  <pause milliseconds=\"2000\"/>\n" + ext_caller_bye("3"));
    EXPECT_EQ(server.log_count_within("SPEECH text:en:", 5), 1) << server.lines_with("peech");
    const std::string made = run_command("cd " + server.dir + " && ls audio_en/synth/*.wav 2>/dev/null");
    ASSERT_EQ(made.rfind("audio_en/synth/", 0), 0u) << made << server.lines_with("peech");
    EXPECT_EQ(made.find('\n'), made.size() - 1) << "one file: " << made;
    const std::string file = made.substr(0, made.size() - 1);
    EXPECT_EQ(run_command("soxi -r " + server.dir + "/" + file + " 2>&1"), "8000\n");
    EXPECT_EQ(run_command("find " + server.dir + "/.. -name escape.wav"), "") << "nothing outside the asked item";
    EXPECT_EQ(server.log_count_within("ignored: it is not waiting", 5), 1) << "the second answer posts nothing";
}
