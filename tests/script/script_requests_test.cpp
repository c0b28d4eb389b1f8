// The smaller events and requests for scripts: the dialog state (only for a
// script that listens), OAuth codes, guest logins and softphone settings
// with their ids as numbers, and the billing and statistics requests with
// their callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "channel/audio_posters.h"
#include "core/encoding.h"
#include "core/file.h"
#include "crypto/digest.h"
#include "media/wav_files.h"
#include "script/js_call_frame.h"
#include "script/js_values.h"
#include "script/natives/account_event_natives.h"
#include "script/natives/app_request_natives.h"
#include "script/natives/installation_script_natives.h"
#include "script/natives/report_email_natives.h"
#include "script/natives/script_request_natives.h"
#include "script/natives/speech_natives.h"
#include "script/natives/transcription_natives.h"
#include "script_fixture.h"

namespace {

// Replaces system.emit by a recorder, so that a case calls a js_ function and then reads what the
// script got from events() or value() and what was logged from lines(). What a case's script puts
// on system can outlast the case, so one that expects a function to be missing must delete it or
// run before those that store it.
class script_requests : public script_host {
protected:
    void SetUp() override {
        // Set before the other steps, so that a case makes deadlines pass by moving hand_clock_ns.
        use_hand_clock();
        script_host::SetUp();
        install_accounts();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        js_init();
        // JSON.stringify writes numbers without quotes, which is how the cases see that an id is a
        // number. system.events is put back to undefined, as an earlier case may have set it.
        EXPECT_TRUE(
            js_run_rest_script(str("var seen = []; system.emit = function (e, d) {"
                                   " seen.push(e + ' ' + JSON.stringify(d)); }; system.events = undefined;")));
        lines();
    }
    void TearDown() override {
        // Timers still armed, such as transcription deadlines, must not reach the next case; they
        // go while ctrl_run_mutex is still held.
        http_thread_queue.disarm_all();
        script_host::TearDown();
    }
    // Returns and empties the list, so each call gives just the events since the one before.
    static std::string events() { return script_host::value("var s = seen.join('\\n'); seen = []; s"); }
    // Hides the base's value. Without the qualifier the call would turn the pointer back into a
    // std::string and call itself without end.
    static std::string value(const std::string& expression) { return script_host::value(expression.c_str()); }
    static std::string text_of(const str& s) { return std::string(s.view()); }

    int32_t domain = 0;
};

presence::dialog_list two_dialogs() {
    presence::dialog_list list;
    list.version = 4;
    presence::dialog_state early;
    early.id = "d1";
    early.cid = "c1@far";
    early.dir = "recipient";
    early.state = presence::dialog_phase::early;
    early.remote = {str("Ann"), str("sip:ann@far"), str("sip:ann@1.2.3.4"), str("t1")};
    early.rendering = false;
    // Sets only id and resume, so that the expected JSON shows the defaults of the rest: state
    // "terminated", rendering true and empty texts.
    presence::dialog_state ended;
    ended.id = "d2";
    ended.resume = true;
    list.dialogs = {early, ended};
    return list;
}

}  // namespace

// Only a script that defined system.events.dialog (any value but
// undefined) hears of dialog states; the others are not asked and nothing
// is logged.
TEST_F(script_requests, dialog_events_for_listening_scripts) {
    presence::dialog_list list = two_dialogs();
    // system.events is undefined here and an object without dialog in the next call; one check of
    // events() covers both.
    js_emit_dialog_state(domain, 0, list);
    value("system.events = {}");
    js_emit_dialog_state(domain, 0, list);
    EXPECT_EQ(events(), "");
    EXPECT_EQ(lines(), "");
    // 0 is neither true nor a function, yet it is enough: the property only marks interest, and
    // the event itself goes to system.emit. The user id 0 comes out as an empty name.
    value("system.events = { dialog: 0 }");
    js_emit_dialog_state(domain, 0, list);
    EXPECT_EQ(events(),
              "dialog {\"version\":4,\"domain\":\"pbx.example\",\"user\":\"\",\"state\":["
              "{\"id\":\"d1\",\"cid\":\"c1@far\",\"dir\":\"recipient\",\"state\":\"early\",\"user\":\"\","
              "\"local-display\":\"\",\"local-identity\":\"\",\"local-target\":\"\",\"local-tag\":\"\","
              "\"remote-display\":\"Ann\",\"remote-identity\":\"sip:ann@far\",\"remote-target\":\"sip:ann@1.2.3.4\","
              "\"remote-tag\":\"t1\",\"rendering\":false,\"resume\":false},"
              "{\"id\":\"d2\",\"cid\":\"\",\"dir\":\"\",\"state\":\"terminated\",\"user\":\"\","
              "\"local-display\":\"\",\"local-identity\":\"\",\"local-target\":\"\",\"local-tag\":\"\","
              "\"remote-display\":\"\",\"remote-identity\":\"\",\"remote-target\":\"\",\"remote-tag\":\"\","
              "\"rendering\":true,\"resume\":true}]}");
    value("system.events = undefined");
}

// The JSON given as data reaches the script as one string, hence the escaped quotes, and the
// script has to parse it. guest-login carries its id and no domain.
TEST_F(script_requests, account_events_carry_numeric_ids) {
    js_emit_oauth_code(str("zoho-oauth-code"), 12, domain, str("code-1"));
    js_emit_callback(str("counterpath"), 12, domain, str("{\"on\":true}"));
    js_emit_guest_login(str("guest-login"), 77, str("{\"guest\":1}"));
    const std::string d = std::to_string(domain);
    EXPECT_EQ(events(), "zoho-oauth-code {\"user\":12,\"domain\":" + d +
                            ",\"authdata\":\"code-1\"}\n"
                            "counterpath {\"user\":12,\"domain\":" +
                            d +
                            ",\"data\":\"{\\\"on\\\":true}\"}\n"
                            "guest-login {\"id\":77,\"data\":\"{\\\"guest\\\":1}\"}");
}

// The billing request: "json" only when there is one, the domain by name;
// true only when system.bill ran.  The statistics request: the ids as
// numbers; its callback ignores an id that is no number.
TEST_F(script_requests, billing_and_statistics_requests) {
    EXPECT_FALSE(js_bill_account(5, domain, str("retrieve"), str())) << "no bill function";
    // The script answers through r.callback before system.bill has returned, so the callback has
    // to cope with a call from inside the request. Object.keys is recorded because r.json alone
    // cannot tell a missing key from an undefined value.
    store("billing.js",
          "system.bill = function (r) { bills.push(Object.keys(r).join() + ' ' + r.id + ' ' + r.domain + ' ' +"
          " r.action + ' ' + r.json + ' ' + typeof r.callback); r.callback(r.id, 500, ''); };\nvar bills = [];\n");
    EXPECT_TRUE(js_bill_account(5, domain, str("retrieve"), str()));
    // Id 0 gets a callback too, unlike a connection of 0 in js_bill_month.
    EXPECT_TRUE(js_bill_account(0, domain, str("refill"), str()));
    EXPECT_TRUE(js_bill_account(6, domain, str("update"), str("{\"a\":1}")));
    EXPECT_EQ(value("bills.join('\\n')"),
              "id,domain,action,callback 5 pbx.example retrieve undefined function\n"
              "id,domain,action,callback 0 pbx.example refill undefined function\n"
              "id,domain,action,json,callback 6 pbx.example update {\"a\":1} function");
    EXPECT_EQ(lines(), "");

    EXPECT_FALSE(js_get_acd_info(9, 12, domain, str("info=other")));
    // The first answer has a string as its id, the second a number as its data. The true result
    // and the empty log show that no error comes of either.
    store("stats.js",
          "system.getAcdInfo = function (r, cb) { asked = JSON.stringify(r) + ' ' + typeof cb; cb('9', '[]');"
          " cb(9, 1); };\nvar asked;\n");
    EXPECT_TRUE(js_get_acd_info(9, 12, domain, str("info=other")));
    EXPECT_EQ(value("asked"),
              "{\"id\":9,\"user\":12,\"domain\":" + std::to_string(domain) + ",\"data\":\"info=other\"} function");
    EXPECT_EQ(lines(), "");
}

// The installation scripts' callouts: the start-up hook, the QR image (a
// string or a buffer; anything else an empty image and the catch text) and
// the SMS objects with exactly their keys; a missing system.sms is the
// catch-all's case.
TEST_F(script_requests, installation_scripts) {
    js_pbx_init();
    EXPECT_EQ(lines(), "") << "no pbxinit.js: nothing called, nothing logged";
    // Counts calls and arguments in one number: one call without arguments gives 0 + 0 + 1 = 1,
    // while a second call or an argument would give more.
    store("pbxinit.js", "var inits = 0; system.pbxInit = function () { inits += arguments.length + 1; };");
    js_pbx_init();
    EXPECT_EQ(value("inits"), "1");

    // No qrcode.js is stored yet: the image is empty and, as the next check of the log shows,
    // nothing is logged, unlike for a result of the wrong type.
    EXPECT_EQ(text_of(js_qrcode(str("otpauth://x"), 128)), "");
    store("qrcode.js",
          "system.qrcode = function (t, s) { return t === 'buffer' ? new Uint8Array([0x89, 0x50, 0, 0x47]) :"
          " t === 'number' ? 7 : t + ' ' + s; };");
    EXPECT_EQ(text_of(js_qrcode(str("otpauth://x"), 128)), "otpauth://x 128");
    // The length 4 is given because the bytes hold a zero, where a plain C string would end.
    EXPECT_EQ(text_of(js_qrcode(str("buffer"), 128)), std::string("\x89P\0G", 4));
    EXPECT_EQ(lines(), "");
    EXPECT_EQ(text_of(js_qrcode(str("number"), 128)), "");
    EXPECT_EQ(lines(), "JavaScript threw error for QR code\n");

    EXPECT_FALSE(js_send_sms(domain, str("+4930100"), str("+4930200"), str("hello")));
    EXPECT_EQ(lines(), "JavaScript threw error for send SMS\n");
    store("sms.js", "var sent = []; system.sms = { send: function (m) { sent.push(JSON.stringify(m)); } };");
    // send returns nothing, so true means that the script ran without an error and does not depend
    // on its result.
    EXPECT_TRUE(js_send_sms(domain, str("+4930100"), str("+4930200"), str("hello")));
    js_send_sms_voice(domain, str("+4930100"), str("+4930200"), str("new message"), str("https://pbx/m.wav"));
    js_send_sms_ex(domain, str("+4930100"), str("+4930200"), str("look"), str("image/png"), str(), str("https://pbx/i"),
                   str("i.png"));
    const std::string d = std::to_string(domain);
    EXPECT_EQ(value("sent.join('\\n')"),
              "{\"from\":\"+4930100\",\"to\":\"+4930200\",\"text\":\"hello\",\"domain\":" + d +
                  "}\n{\"from\":\"+4930100\",\"to\":\"+4930200\",\"text\":\"new message\",\"domain\":" + d +
                  ",\"wav\":\"https://pbx/"
                  "m.wav\"}\n{\"from\":\"+4930100\",\"to\":\"+4930200\",\"text\":\"look\",\"domain\":" +
                  d + ",\"url\":\"https://pbx/i\",\"filename\":\"i.png\",\"content-type\":\"image/png\"}");
    EXPECT_EQ(lines(), "");
}

// The app interface's answers: the code and reason rules, and answers that
// could break the header lines refused.
TEST_F(script_requests, app_answers) {
    // The request's body is the answer: eval turns the case's text into the returned value, so one
    // stored script serves the whole table. The parentheses make {code: 401} an object; without
    // them it would be a block with a label.
    store("app.js",
          "system.app = function (r) { last = Object.keys(r).join() + ' ' + r.user + ' ' + r.lang;"
          " return eval('(' + r.body + ')'); };\nvar last;\n");
    // A code that is missing or no number, as '404', counts as 200. 299 is kept with the reason
    // "Unknown"; 99 and 1000 become 500 with that reason, and the body 'b' still goes out. A line
    // break in a header text, or an answer that is no object, gives 500 with an empty reason
    // instead.
    const struct {
        const char* answer;
        int32_t status;
        const char* reason;
        const char* type;
        const char* body;
    } cases[] = {
        {"{body: 'x'}", 200, "Ok", "", "x"},
        {"{code: 401}", 401, "Unauthorized", "", ""},
        {"{code: 403}", 403, "Forbidden", "", ""},
        {"{code: 404}", 404, "Not Found", "", ""},
        {"{code: 302, explanation: 'Found', 'content-type': 'text/xml', body: '<a/>'}", 302, "Found", "text/xml",
         "<a/>"},
        {"{code: '404'}", 200, "Ok", "", ""},
        {"{code: 299}", 299, "Unknown", "", ""},
        {"{code: 1000, body: 'b'}", 500, "Unknown", "", "b"},
        {"{code: 99}", 500, "Unknown", "", ""},
        {"{explanation: 'Ok\\r\\nX-Evil: 1'}", 500, "", "", ""},
        {"{'content-type': 'text/xml\\nX: 1'}", 500, "", "", ""},
        {"'no object'", 500, "", "", ""},
    };
    for (const auto& c : cases) {
        // A new reply for each case, so that a field left unset cannot show the value of the case
        // before.
        app_script_reply reply;
        js_app_request(domain, 12, 0, str("GET"), str("https://pbx.example"), str("app/menu"), str(c.answer), str(),
                       reply);
        EXPECT_EQ(reply.status, c.status) << c.answer;
        EXPECT_EQ(text_of(reply.reason), c.reason) << c.answer;
        EXPECT_EQ(text_of(reply.content_type), c.type) << c.answer;
        EXPECT_EQ(text_of(reply.body), c.body) << c.answer;
    }
    EXPECT_EQ(value("last.split(' ')[0]"), "method,path,body,content-type,base,user,domain,lang");
    EXPECT_NE(lines().find("Script error system.app"), std::string::npos);
}

// The webhook's script gets the request and a callback that ignores what
// is no message object.
TEST_F(script_requests, received_sms_reach_the_callback) {
    store("sms.js",
          "var got; system.sms = { recv: function (m, p, d, b, cb) { got = [m, p, d, b, typeof cb].join('|');"
          " cb('not an object'); } };");
    js_receive_sms(str("POST"), str("sms/in?x=1"), domain, str("{\"from\":\"+1\"}"));
    EXPECT_EQ(value("got"), "POST|sms/in?x=1|" + std::to_string(domain) + "|{\"from\":\"+1\"}|function");
    EXPECT_EQ(lines(), "Received callback for SMS without object\n");
}

// The report e-mails of "emails.js": the agent group's charts with its
// period, and the performance e-mail that reports whether the script took
// it (a missing system.emails is the catch-all's case).
TEST_F(script_requests, report_emails) {
    EXPECT_FALSE(js_send_performance_email());
    EXPECT_EQ(lines(), "JavaScript threw error for send system status\n");
    store("emails.js",
          "var mails = []; system.emails = { acdstat: function () { mails.push(JSON.stringify("
          "Array.prototype.slice.call(arguments))); }, performance: function () { mails.push('performance'); } };");
    js_send_acd_statistics_email(0, str("a@pbx.example;b@pbx.example"), 7, str("week"));
    EXPECT_TRUE(js_send_performance_email());
    EXPECT_EQ(value("mails.join('\\n')"), "[0,0,\"a@pbx.example;b@pbx.example\",7,\"week\"]\nperformance");
    // One mail more than the two so far: the nightly run reaches the script too.
    js_nightly_performance_email();
    EXPECT_EQ(value("mails.length"), "3");
    EXPECT_EQ(lines(), "");
}

// A voicemail message goes out once: at the script's first answer with its
// text, at once when no script takes it, or without text at the deadline;
// later answers are ignored.
TEST_F(script_requests, transcribed_voicemail_goes_out_once) {
    db_table& messages = memory_table(table_id::messages);
    // One row for each way out: first finds no script, second is answered, third runs into the
    // deadline.
    int32_t first = messages.new_row(false), second = messages.new_row(false), third = messages.new_row(false);
    // Comes before transcribe.js is stored, so the message is delivered within the call and no
    // longer waits for an answer.
    js_transcribe(first, str("key"), str("\x01\x02"), false, str("en"), str("1"));
    store("transcribe.js",
          "var asked = []; system.transcribe = function (id, key, audio, cut, lang, country, callback) {"
          " asked.push([id, key, audio.length, cut, lang, country, typeof callback].join()); later = callback; };"
          "var later;");
    js_transcribe(second, str("key"), str("\x01\x02\x03\x04"), true, str("de"), str("49"));
    js_transcribe(third, str("key"), str("\x01\x02"), false, str("en"), str("1"));
    // asked[0] is second, so first never came to the script. The 4 is the number of audio bytes.
    EXPECT_EQ(value("asked[0]"), std::to_string(second) + ",key,4,true,de,49,function");
    lines();
    // later holds the callback that came with third's request, yet it answers second: the id
    // argument picks the message.
    value("later(" + std::to_string(second) + ", 'Call me back')");
    EXPECT_EQ(text_of(messages.get(second, str("text"))), "Call me back");
    value("later(" + std::to_string(second) + ", 'Again'); later(" + std::to_string(first) + ", 'Late')");
    EXPECT_EQ(text_of(messages.get(second, str("text"))), "Call me back");
    EXPECT_EQ(text_of(messages.get(first, str("text"))), "") << "delivered at once without a script";
    EXPECT_EQ(lines(), "Transcription of message " + std::to_string(second) +
                           " ignored: it is not waiting\nTranscription of message " + std::to_string(first) +
                           " ignored: it is not waiting\n");
    // The clock moves by the full deadline. The single timeout line shows that the answer to
    // second also ended its deadline.
    hand_clock_ns += ms_to_ns(js_transcribe_deadline_ms);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(lines(), "Transcription of message " + std::to_string(third) + " timed out\n");
    value("later(" + std::to_string(third) + ", 'Too late')");
    EXPECT_EQ(text_of(messages.get(third, str("text"))), "");
}

namespace {

// A 16-bit one-channel WAV of `rate` samples per second, 0.1 s of silence.
str linear_wav(int32_t rate) {
    // The four dots keep the place of the RIFF size, which is known only once the samples are in.
    std::string w = "RIFF....WAVEfmt ";
    auto u32 = [&](uint32_t v) {
        // Lowest byte first, as WAV needs: 16000 is 0x3e80 and is written 80 3e 00 00.
        for (int i = 0; i < 4; ++i) w += static_cast<char>(v >> (8 * i) & 0xff);
    };
    auto u16 = [&](uint16_t v) {
        w += static_cast<char>(v & 0xff);
        w += static_cast<char>(v >> 8);
    };
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * 2));
    u16(2);
    u16(16);
    // Samples in a tenth of a second times two bytes each: 16000 gives 3200 and 8000 gives 1600. A
    // rate that is no multiple of ten is rounded down.
    uint32_t bytes = static_cast<uint32_t>(rate / 10 * 2);
    w += "data";
    u32(bytes);
    w.append(bytes, '\0');
    // The size leaves out the first eight bytes: at 16000 the file has 44 + 3200 = 3244 bytes and
    // the field says 3236.
    uint32_t riff = static_cast<uint32_t>(w.size() - 8);
    for (int i = 0; i < 4; ++i) w[4 + i] = static_cast<char>(riff >> (8 * i) & 0xff);
    return str(w.data(), static_cast<int>(w.size()));
}

}  // namespace

// Speech results are written only where the held command asked, at 8 kHz,
// and release the command once; "../escape.wav" writes nothing.
TEST_F(script_requests, speech_results_stay_confined) {
    char tmpl[] = "/tmp/calvorn-speech-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char previous[4096];
    ASSERT_EQ(getcwd(previous, sizeof previous), previous);
    // The result names are relative, so the case works in a directory of its own. From here on the
    // checks are EXPECT and not ASSERT, so a failed one still gets to the chdir back and the
    // removal.
    ASSERT_EQ(chdir(tmpl), 0);
    const str text = base64_encode(str("Welcome"), 1000);
    const str item = str("text:en:") + text;
    // The file is named by the MD5 of the plain text, not of the item's base64, so the name the
    // script sends back differs from the path that is written.
    const str synth = str("audio_en/synth/") + md5_hex(str("Welcome")) + str(".wav");
    // Both temporaries live to the end of the statement, so the data pointer holds during the
    // push.
    js_push_bytes(js_context, linear_wav(16000).view().data(), linear_wav(16000).length());
    duk_put_global_string(js_context, "wav16k");
    store("transcribe.js",
          "var spoken = []; system.speech = function (items, token, callback) {"
          " spoken.push({ items: items.join(), token: token, callback: callback }); };");
    js_load_speech({item, str("audio_en/ring.wav")}, 41);
    EXPECT_EQ(value("spoken[0].items"), std::string(item.view()) + ",audio_en/ring.wav");
    js_push_str(js_context, item);
    duk_put_global_string(js_context, "item");
    // Of the four results just the first fits the request: the next two names were not asked for
    // and the last is no object. ring.wav was asked for and does not come, yet the command is
    // released.
    EXPECT_EQ(value("spoken[0].callback([{ name: item, content: wav16k }, { name: '../escape.wav', content: wav16k },"
                    " { name: 'audio_en/other.wav', content: wav16k }, 'not an object'], spoken[0].token)"),
              "undefined");
    str written = read_file(synth, true);
    EXPECT_TRUE(is_wav_data(written));
    // The script gave 16 kHz; the length of the 8 kHz file, 44 + 1600 = 1644 bytes, shows the
    // conversion.
    EXPECT_EQ(written.length(), linear_wav(8000).length());
    EXPECT_FALSE(path_exists(str("../escape.wav")));
    EXPECT_FALSE(path_exists(str("audio_en/other.wav")));
    std::string logged = lines();
    EXPECT_NE(logged.find("Speech result ../escape.wav skipped: not asked for"), std::string::npos) << logged;
    // The same token a second time finds nothing waiting, as the first answer used up the command.
    value("spoken[0].callback([], spoken[0].token)");
    EXPECT_EQ(lines(), "Speech results for command 41 ignored: it is not waiting\n");
    EXPECT_EQ(chdir(previous), 0);
    EXPECT_EQ(system((std::string("rm -rf ") + tmpl).c_str()), 0);
}

// Without a speech function nobody makes the files: a command that waits
// for speech goes out at once instead of keeping the call silent.
TEST_F(script_requests, speech_without_a_function_releases_the_command_at_once) {
    value("delete system.speech");  // set by an earlier case of the process
    // The hook is set for this case and cleared at its end, so later cases do not reach
    // js_load_speech through it.
    audio_poster_services_to_install().load_speech = js_load_speech;
    post_set_playfile(str("7"), str("$s/en/") + base64_encode(str("Nobody speaks"), 1000), false, false, str());
    // Checked without moving the clock, so the release came within the post and not from a
    // timeout.
    EXPECT_EQ(held_audio_messages(), 0);
    audio_poster_services_to_install().load_speech = nullptr;
}

// The monthly invoice reaches system.bill as an object, with a callback
// only when a connection waits; a failing script reports false, so that
// the month's rows are kept.
TEST_F(script_requests, monthly_invoice) {
    // r.month and r.fail can be read only because the JSON text is parsed before the script gets
    // it.
    store("billing.js",
          "var invoices = []; system.bill = function (r) { if (r.fail) throw new Error('no');"
          " invoices.push(r.month + ' ' + typeof r.callback); };");
    // The last argument is the waiting connection: 0 gives no callback, 7 in the next call gives
    // one.
    EXPECT_TRUE(js_bill_month(domain, str("{\"month\":\"2026-11\"}"), 0));
    EXPECT_TRUE(js_bill_month(domain, str("{\"month\":\"2026-12\"}"), 7));
    EXPECT_EQ(value("invoices.join()"), "2026-11 undefined,2026-12 function");
    EXPECT_FALSE(js_bill_month(domain, str("{\"fail\":true}"), 0));
    EXPECT_NE(lines().find("Script error system.bill"), std::string::npos);
}
