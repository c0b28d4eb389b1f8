// The delivery of finished messages: the voicemail e-mail (style, recipients,
// attachment, vmail_option, transcription decision), the fax e-mails, and
// what a written file completes (recordings, faxes, pages, copies for other
// mailboxes, a comment joined in front of its message, a recording made on
// request).  The template engine and the mail client are recording fakes;
// the real ones meet in the voicemail interop test of the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../run_command.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/mailbox/fax_emails.h"
#include "apps/file_written_handler.h"
#include "apps/mailbox/message_flags.h"
#include "apps/mailbox/message_store.h"
#include "apps/mailbox/voicemail_email.h"
#include "apps/written_files.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/file.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "media/wav_files.h"
#include "system/registry.h"
#include "tests/apps/notice_fakes.h"
#include "tests/channel/poster_capture.h"
#include "tests/file_size_limit.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"

namespace {

std::string vd_text(const str& s) { return std::string(s.view()); }

// The fake below writes the names and the variables, and the tests read them. SetUp empties the
// names; last_variables is overwritten by each expansion instead.
std::vector<std::string> expanded_files;
variable_map last_variables;
std::string template_headers;  // "Subject", "Recording" or both, added by the fake

// Stands in for the template engine: it notes what it was asked to expand and adds the header
// entries that template_headers names. The names are looked for as substrings, so "Subject
// Recording" adds two entries.
str fake_voicemail_template(const str& name, int32_t, variable_map& variables, email_header_list& headers) {
    expanded_files.push_back(vd_text(name));
    last_variables = variables;
    if (template_headers.find("Subject") != std::string::npos) headers.push_back({str("Subject"), str("own")});
    if (template_headers.find("Recording") != std::string::npos) headers.push_back({str("Recording"), str("rec")});
    if (template_headers.find("sms") != std::string::npos) headers.push_back({str("sms"), str("New voicemail")});
    // The title holds the template's name, so a subject taken from the title can be told from one
    // taken from an entry.
    return str("<title>T %s</title>", format_arg_str(name));
}

struct transcribed {
    int32_t message;
    std::string key;
};
std::vector<transcribed> transcriptions;

// One second of 16-bit linear audio per `seconds`, of a constant sample.
str linear_wav(int seconds, int16_t sample) {
    std::string data;
    // 8000 samples a second with the low byte first: two seconds make 32000 bytes.
    for (int n = 0; n < 8000 * seconds; ++n) {
        data += static_cast<char>(sample & 0xff);
        data += static_cast<char>((sample >> 8) & 0xff);
    }
    // The header states the size of the audio, so the audio has to be built first.
    str header = wav_header(wav_linear_mono, static_cast<int32_t>(data.size()));
    // The length is passed along because the audio contains zero bytes: the sample 100 is stored
    // as 100, 0.
    return str("%s%s", format_arg_str(header), format_arg_str(str(data.data(), static_cast<int>(data.size()))));
}

// Gives each test one domain with the extensions 41 (the owner), 42 and 43, and a temporary
// working directory for the message files. Mails, texts, transcription requests and posted
// commands are recorded instead of carried out.
class voicemail_delivery : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_accounts();
        install_notice_fakes();
        poster_capture::install();
        // Ten seconds after the start that message() gives its rows. The duration of a recording
        // and the expiry of a link are worked out from this difference and this time.
        hand_wall_ms = 1700000010000;
        expanded_files.clear();
        transcriptions.clear();
        template_headers.clear();
        // Assigned after install_notice_fakes, so these two hooks are the ones in force for this
        // fixture.
        email_services& mail = email_services_to_install();
        mail.expand_template_file = fake_voicemail_template;
        mail.send_email_to_address = [](int32_t domain, const str& address, const str& body,
                                        const email_header_list& headers,
                                        const std::vector<email_attachment>& attachments) {
            sent_mails.push_back({domain, "", vd_text(address), vd_text(body), header_of(headers, "Subject"),
                                  header_of(headers, "Content-Type"), headers, attachments});
            return true;
        };
        // A request is noted with its message and key, and nothing is fetched; the size of the
        // list tells whether the decision was yes.
        transcription_services_to_install().js_transcribe = [](int32_t message, const str& key, const str&, bool,
                                                               const str&, const str&) {
            transcriptions.push_back({message, vd_text(key)});
        };
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        owner = create_user(domain, 0, {str("41")}, str("extensions"), true, false).to_int();
        a42 = create_user(domain, 0, {str("42")}, str("extensions"), true, false).to_int();
        a43 = create_user(domain, 0, {str("43")}, str("extensions"), true, false).to_int();
        // The id column of a user points to its row in the extensions table. set_account() follows
        // that link, so the row must exist before a test sets a column.
        for (int32_t account : {owner, a42, a43}) {
            int32_t row = memory_table(table_id::extensions).new_row(false);
            memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        }
        // mkdtemp replaces the six X in place, so this has to be a writable array, and `dir` is
        // taken from it afterwards.
        char tmpl[] = "/tmp/calvorn-delivery-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        // The file names in the rows are relative, such as "recordings/...", so changing the
        // directory sends them into the temporary folder.
        ASSERT_EQ(chdir(tmpl), 0);
    }
    void TearDown() override {
        // The hook is shared by the whole test program; left in place it would go on filling this
        // file's list.
        transcription_services_to_install().js_transcribe = nullptr;
        hand_wall_ms = 0;
        poster_capture::drain();
        // The process leaves the temporary folder before the folder is removed.
        EXPECT_EQ(chdir(previous), 0);
        EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
    }
    // The e-mail and voicemail columns are in the extensions row, so the value is written there
    // and not in the users row.
    void set_account(int32_t account, const char* column, const char* value) {
        memory_table(table_id::extensions)
            .set(memory_table(table_id::users).get(account, str("id")).to_int(), str(column), str(value),
                 db_write::none);
    }
    // A message of the owner whose file exists.
    int32_t message(const char* type, const char* extension) {
        int32_t id = new_message_row(owner, str(type), str(extension), str("\"Bob\" <sip:40@pbx.example>"),
                                     str("<sip:41@pbx.example>"), str("call-1"));
        set(id, "start", "1700000000.000");
        set(id, "duration", "3");
        // The row's name was chosen by new_message_row; the file is written under it because the
        // mails attach the file's content.
        write_file(str("audio"), memory_table(table_id::messages).get(id, str("filename")));
        return id;
    }
    void set(int32_t id, const char* column, const char* value) {
        memory_table(table_id::messages).set(id, str(column), str(value), db_write::none);
    }
    std::string cell(int32_t id, const char* column) {
        return vd_text(memory_table(table_id::messages).get(id, str(column)));
    }
    // A blank follows every address, so an expected list ends in one, and an empty string means
    // that no mail was sent.
    std::string to_list() const {
        std::string out;
        for (const sent_mail& m : sent_mails) out += m.to + " ";
        return out;
    }

    int32_t domain = 0, owner = 0, a42 = 0, a43 = 0;
    std::string dir;
    char previous[4096] = {};
};

}  // namespace

// The style, the type and vmail_option decide on the mail, its recipients
// and what becomes of the message.
struct style_case {
    // One voicemail or recording under the owner's columns, and what must come out of it. An N in
    // the names stands for the message's id, which is not known until the row is made.
    const char* why;
    const char* type;
    const char* style;
    const char* option;
    const char* recadr;
    const char* mp3;  // the MP3 column; empty: none
    const char* recipients;
    const char* attachment;  // "type name", empty: none
    // The value of the "new" column afterwards: "false" once the message counts as read.
    const char* new_after;
    bool deleted_after;
};

// "delete" marks the message as deleted and leaves it new, "read" clears "new". The option takes
// effect when the voicemail is mailed, so with style "none" it changes nothing. A recording goes
// to email_recadr whatever the style says, and the option does not touch it. An MP3 is attached in
// place of the WAV.
const style_case style_cases[] = {
    {"attach, delete", "vmail", "attach", "delete", "", "", "41<ann@example.com> ", "audio/wav msgN.wav", "true", true},
    {"attach, read", "vmail", "attach", "read", "", "", "41<ann@example.com> ", "audio/wav msgN.wav", "false", false},
    {"attach with MP3", "vmail", "attach", "", "", "recordings/msgN.mp3", "41<ann@example.com> ", "audio/mp3 msgN.mp3",
     "true", false},
    {"no attachment, to the user's addresses", "vmail", "", "read", "", "", "user ", "", "false", false},
    {"none: no mail and the option ignored", "vmail", "none", "delete", "", "", "", "", "true", false},
    {"a recording with none: mailed to email_recadr", "rec", "none", "delete", "rec@example.com", "",
     "41<rec@example.com> ", "audio/wav msgN.wav", "true", false},
};

TEST_F(voicemail_delivery, style_type_and_option_decide) {
    for (const style_case& c : style_cases) {
        SCOPED_TRACE(c.why);
        sent_mails.clear();
        // All four columns are written for every case, so nothing carries over from the one
        // before.
        set_account(owner, "email_address", "ann@example.com");
        set_account(owner, "email_vmail", c.style);
        set_account(owner, "vmail_option", c.option);
        set_account(owner, "email_recadr", c.recadr);
        int32_t id = message(c.type, ".wav");
        std::string n = std::to_string(id);
        std::string mp3 = c.mp3;
        if (!mp3.empty()) {
            // The first capital N in the name is the placeholder, so one replacement is enough.
            mp3.replace(mp3.find('N'), 1, n);
            set(id, "mp3", mp3.c_str());
            write_file(str("mp3 bytes"), str(mp3.c_str()));
        }
        compose_voicemail_email(id);
        EXPECT_EQ(to_list(), c.recipients);
        std::string attachment = c.attachment;
        if (!attachment.empty()) attachment.replace(attachment.find('N'), 1, n);
        // Stays empty when there is no mail or no attachment, which is what an empty expectation
        // compares with.
        std::string got;
        if (!sent_mails.empty() && !sent_mails[0].attachments.empty())
            got = vd_text(sent_mails[0].attachments[0].content_type) + " " +
                  vd_text(sent_mails[0].attachments[0].file_name);
        EXPECT_EQ(got, attachment);
        if (!sent_mails.empty()) {
            EXPECT_EQ(sent_mails[0].content_type, "text/html");
        }
        EXPECT_EQ(cell(id, "new"), c.new_after);
        // Deleting here is a flag on a row that remains, so the columns can still be read.
        EXPECT_EQ(message_has_flag(id, str("deleted")), c.deleted_after);
    }
}

TEST_F(voicemail_delivery, the_template_gets_the_message_and_its_subject) {
    // The empty entry between the two semicolons must not become a recipient.
    set_account(owner, "email_address", "x@example.com;;y@example.com");
    set_account(owner, "email_vmail", "attach");
    int32_t id = message("vmail", ".wav");
    set(id, "text", "call me");
    // The template offers a Recording entry although the message is a voicemail: it must neither
    // become the subject nor remain among the mail's headers.
    template_headers = "Recording";
    compose_voicemail_email(id);
    ASSERT_EQ(to_list(), "41<x@example.com> 41<y@example.com> ") << "no empty recipient";
    EXPECT_EQ(sent_mails[0].subject, "T email_voicemail.htm") << "the title, as no Subject entry was made";
    EXPECT_EQ(header_of(sent_mails[0].headers, "Recording"), "") << "the entry is removed";
    EXPECT_EQ(vd_text(sent_mails[0].attachments[0].content), "audio");
    EXPECT_EQ(vd_text(last_variables[str("dest")]), "40");
    EXPECT_EQ(vd_text(last_variables[str("cid")]), "call-1");
    EXPECT_EQ(vd_text(last_variables[str("ext")]), "41");
    EXPECT_EQ(vd_text(last_variables[str("transscript")]), "true");
    EXPECT_EQ(vd_text(last_variables[str("text")]), "call me");
    EXPECT_EQ(vd_text(last_variables[str("narrow")]), "true");
    sent_mails.clear();
    // With both entries present a recording must prefer its own one, "rec", over the general
    // "own".
    template_headers = "Subject Recording";
    set(id, "type", "rec");
    compose_voicemail_email(id);
    ASSERT_FALSE(sent_mails.empty());
    EXPECT_EQ(sent_mails[0].subject, "rec") << "a recording takes the Recording entry";
}

// The template's SMS section goes to the owner's cell phone with the
// message's audio link, even with style "none": under the domain's web base
// URL, the owner's address encoded, valid for 30 minutes, and signed with
// SHA-256 (computed here by sha256sum) over the address, the app password,
// the id and the expiry.  An owner without an app password gets a random
// one, which the next link reuses.
TEST_F(voicemail_delivery, the_sms_carries_the_signed_audio_link) {
    set_format_url_encoder([](const str& text) { return text.replace_all(str("@"), str("%40")); });
    ctrl_write_registry(setting_c2d_root, str("https://pbx.example:8443"), false);
    ctrl_write_registry(setting_sms_default_ani, str("+4930123"), false);
    ctrl_write_registry(setting_sms_default_enabled, str("true"), false);
    // The text goes to the number in the owner's cells row, so without this row there would be
    // nobody to send it to.
    db_table& cells = memory_table(table_id::cells);
    int32_t phone = cells.new_row(false);
    cells.set(phone, str("user"), str(owner, 0), db_write::none);
    cells.set(phone, str("number"), str("+4917111"), db_write::none);
    // With style "none" a mail cannot hide a missing text, and the end of the test checks that no
    // mail was sent.
    set_account(owner, "email_vmail", "none");
    template_headers = "sms";
    int32_t id = message("vmail", ".wav");
    compose_voicemail_email(id);
    const std::string password = vd_text(get_account_setting(owner, str("app_pass")));
    // Nothing set a password for the owner, so this one was made while the link was composed. Its
    // characters are letters and digits, which also lets it stand between the quotes of the shell
    // command below.
    EXPECT_EQ(password.size(), 16u);
    EXPECT_EQ(password.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
              std::string::npos)
        << password;
    const std::string expiry = "1700001810.000";  // the hand clock's 1700000010.000 and 1800 s
    // printf adds no newline, as one more byte would give another digest. The signed text is
    // address, password, id and expiry joined by colons, in that order.
    std::string digest = run_command("printf '%s' '41@pbx.example:" + password + ":" + std::to_string(id) + ":" +
                                     expiry + "' | sha256sum");
    // sha256sum prints a file name after the digest, so the line is cut at the first blank and
    // must then be 64 hex digits long.
    digest = digest.substr(0, digest.find(' '));
    ASSERT_EQ(digest.size(), 64u) << digest;
    ASSERT_EQ(sent_texts.size(), 1u);
    EXPECT_EQ(sent_texts[0].to, "+4917111");
    EXPECT_EQ(sent_texts[0].text, "New voicemail");
    // The path names the encoded address, the message id, the expiry and the digest, and ends with
    // the extension of the message's file.
    EXPECT_EQ(sent_texts[0].link, "https://pbx.example:8443/rest/user/41%40pbx.example/message/" + std::to_string(id) +
                                      "/" + expiry + "/" + digest + ".wav");
    // One minute later the expiry moves along, 1700000070 + 1800 = 1700001870, while the password
    // has to stay the same.
    hand_wall_ms += 60000;
    compose_voicemail_email(id);
    EXPECT_EQ(vd_text(get_account_setting(owner, str("app_pass"))), password) << "the password is reused";
    ASSERT_EQ(sent_texts.size(), 2u);
    EXPECT_NE(sent_texts[1].link.find("/1700001870.000/"), std::string::npos) << sent_texts[1].link;
    EXPECT_TRUE(sent_mails.empty()) << "style none sends no e-mail";
    // The encoder is shared, so it is taken back before another test formats a link.
    set_format_url_encoder(nullptr);
}

// Transcription happens only with a key, when the domain and the owner
// allow it, for a voicemail not longer than the limit.
struct transcription_case {
    // An empty flag means not set: the domain's flag then falls back to the system default, and an
    // empty system default counts as on.
    const char* why;
    const char* key;
    const char* domain_flag;
    const char* system_default;
    const char* type;
    const char* duration;
    bool transcribed;
};

// The limit is inclusive: 30 seconds are transcribed, 31 are not. The domain's "true" wins over a
// system default of "false". Without a key no flag is enough, and a recording is refused even with
// everything else in order.
const transcription_case transcription_cases[] = {
    {"enabled by default", "k", "", "", "vmail", "30", true},
    {"one second over the limit", "k", "", "", "vmail", "31", false},
    {"no key", "", "", "", "vmail", "3", false},
    {"the system default off", "k", "", "false", "vmail", "3", false},
    {"the domain overrides the default", "k", "true", "false", "vmail", "3", true},
    {"a recording", "k", "", "", "rec", "3", false},
};

TEST_F(voicemail_delivery, transcription_decision) {
    ctrl_write_registry(setting_transcode_url, str(), false);
    for (const transcription_case& c : transcription_cases) {
        SCOPED_TRACE(c.why);
        // Made anew in each round, so the log text belongs to one case.
        log_capture log(log_category::email, 8);
        transcriptions.clear();
        sent_mails.clear();
        ctrl_write_registry(setting_google_voice2text_key, str(c.key), false);
        ctrl_write_registry(setting_google_voice2text_default, str(c.system_default), false);
        memory_table(table_id::domains).set(domain, str("voice2text"), str(c.domain_flag), db_write::none);
        int32_t id = message(c.type, ".wav");
        set(id, "duration", c.duration);
        // Goes through send_voicemail_email, the call that decides on the transcription, and not
        // through compose_voicemail_email as the tests above do.
        send_voicemail_email(id);
        EXPECT_EQ(transcriptions.size(), c.transcribed ? 1u : 0u);
        // Being too long is the refusal that is checked for a log line with the length and the
        // limit.
        if (std::string(c.duration) == "31") {
            EXPECT_NE(log.text().find("Voicemail message is too long for transcription: 31s (limit is 30s)"),
                      std::string::npos)
                << log.text();
        }
    }
}

TEST_F(voicemail_delivery, a_received_fax_is_mailed_then_deleted_or_read) {
    for (const char* option : {"delete", "read"}) {
        SCOPED_TRACE(option);
        sent_mails.clear();
        // Commands posted in the first round are thrown away, or its file deletion could be taken
        // for one of the second.
        poster_capture::drain();
        set_account(owner, "email_address", "ann@example.com");
        set_account(owner, "vmail_option", option);
        int32_t id = message("fax", ".pdf");
        std::string file = cell(id, "filename");
        // The first argument is the number of pages, which the template gets as text.
        send_fax_email(2, id);
        ASSERT_EQ(to_list(), "41<ann@example.com> ");
        EXPECT_EQ(vd_text(last_variables[str("pages")]), "2");
        EXPECT_EQ(vd_text(sent_mails[0].attachments[0].content_type), "application/pdf");
        // The attachment carries the file's name without its folder.
        EXPECT_EQ(vd_text(sent_mails[0].attachments[0].file_name), file.substr(file.find('/') + 1));
        bool deleted = std::string(option) == "delete";
        // A fax with "delete" loses its row altogether, unlike a voicemail, which is merely
        // flagged.
        EXPECT_EQ(memory_table(table_id::messages).exists(id), !deleted);
        if (!deleted) {
            EXPECT_EQ(cell(id, "new"), "false");
        }
        bool file_dropped = false;
        // The file is not removed by the call itself but by a posted command that names it. With
        // "read" no such command may appear, since the row still needs its file.
        for (const posted_command& p : poster_capture::drain())
            if (p.command == static_cast<int>(srv_command::soap_delete_file) && p.at(msg_tag::name) == file)
                file_dropped = true;
        EXPECT_EQ(file_dropped, deleted);
    }
}

TEST_F(voicemail_delivery, a_fax_receipt_carries_the_report_unchanged) {
    set_account(owner, "email_address", "ann@example.com");
    // The receipt is not tied to a message row: the PDF is passed as content, and its attachment
    // has the fixed name fax.pdf. The line break in the report must reach the template as it is.
    send_fax_receipt_email(owner, str("0301234"), 3, str("%PDF"), str("line 1\nline 2"));
    ASSERT_EQ(to_list(), "41<ann@example.com> ");
    EXPECT_EQ(expanded_files.back(), "email_faxreceipt.htm");
    EXPECT_EQ(vd_text(last_variables[str("report")]), "line 1\nline 2");
    EXPECT_EQ(vd_text(sent_mails[0].attachments[0].file_name), "fax.pdf");
    EXPECT_EQ(vd_text(sent_mails[0].attachments[0].content), "%PDF");
}

// Message 30 with the file of a row: the row completes by its type.
TEST_F(voicemail_delivery, a_written_file_completes_its_row) {
    set_account(owner, "email_address", "ann@example.com");
    set_account(owner, "email_vmail", "attach");
    log_capture log(log_category::general, 5);
    // With the setting off a finished recording is completed in its row but not mailed, and a log
    // line gives the reason.
    ctrl_write_registry(setting_send_recording, str("false"), false);
    int32_t rec = message("rec", ".wav");
    handle_file_written(domain, str(), str(cell(rec, "filename").c_str()));
    EXPECT_EQ(cell(rec, "avail"), "true");
    EXPECT_EQ(cell(rec, "new"), "false");
    // The 3 written by message() is replaced: 1700000010 - 1700000000 = 10 seconds.
    EXPECT_EQ(cell(rec, "duration"), "10") << "from its start to now";
    EXPECT_TRUE(sent_mails.empty());
    EXPECT_NE(log.text().find("Not sending email with recorded file " + cell(rec, "filename") +
                              " because send_recording setting is false"),
              std::string::npos);
    ctrl_write_registry(setting_send_recording, str("true"), false);
    // The same file is reported a second time, so the setting is the one thing that differs and
    // the mail can be put down to it.
    handle_file_written(domain, str(), str(cell(rec, "filename").c_str()));
    EXPECT_EQ(to_list(), "41<ann@example.com> ");
    sent_mails.clear();

    int32_t waiting = message("vmail", ".wav");
    set(waiting, "when", "send");
    // The row was waiting with "when" set to "send". The report sends the mail and empties the
    // column, so a further report would not find it waiting.
    handle_file_written(domain, str(), str(cell(waiting, "filename").c_str()));
    EXPECT_EQ(to_list(), "41<ann@example.com> ") << "the mail that waited for its file";
    EXPECT_EQ(cell(waiting, "when"), "");
    sent_mails.clear();

    set_account(owner, "vmail_option", "read");
    int32_t fax = message("fax", ".pdf");
    // For a fax the second argument is the number of pages, handed on to the fax mail.
    handle_file_written(domain, str("2"), str(cell(fax, "filename").c_str()));
    EXPECT_EQ(vd_text(last_variables[str("pages")]), "2");
    EXPECT_EQ(cell(fax, "new"), "false");

    // A new capture starts empty, so the text can be compared as a whole: one line and nothing
    // else. A trace file has no row to complete.
    log_capture pcap(log_category::general, 5);
    handle_file_written(domain, str(), str("pcap/trace.pcap"));
    EXPECT_EQ(pcap.text(), "Received PCAP file pcap/trace.pcap\n");
}

// Nothing announces a message that is not on the disk: while its audio is
// on its way (its row says "when" "send") it counts for no lamp, and a
// message whose row cannot be stored once the audio is there (the
// file-size limit at 0 stands in for a full disk) sends no mail, lights no
// lamp and keeps waiting; the next report with room announces it.
TEST_F(voicemail_delivery, a_message_is_announced_only_once_it_is_on_the_disk) {
    set_account(owner, "email_address", "ann@example.com");
    set_account(owner, "email_vmail", "attach");
    // The real row files are switched on for this test, because a row that cannot be stored is its
    // subject.
    db_row_file_hooks_to_install() = row_file_services();
    const int32_t waiting = message("vmail", ".wav");
    memory_table(table_id::messages).set(waiting, str("when"), str("send"), db_write::notify);
    voicemail_counts counts;
    count_voicemail_messages(owner, counts);
    EXPECT_EQ(counts.new_count, 0) << "a message whose audio is on its way lights the lamp";
    {
        // The limit holds for this block; the second report further down runs after its end and
        // can store the row.
        file_size_limit no_room(0);
        ASSERT_TRUE(no_room.set());
        handle_file_written(domain, str(), str(cell(waiting, "filename").c_str()));
    }
    EXPECT_TRUE(sent_mails.empty()) << "a message that is not on the disk was mailed";
    // A failed store must leave the row as it was, still waiting and not available, or the second
    // report would have nothing to announce.
    EXPECT_EQ(cell(waiting, "avail"), "");
    EXPECT_EQ(cell(waiting, "when"), "send");
    count_voicemail_messages(owner, counts);
    EXPECT_EQ(counts.new_count, 0);
    // Reported again with room on the disk, the same file now gives the mail, the cleared "when"
    // and the count of one.
    handle_file_written(domain, str(), str(cell(waiting, "filename").c_str()));
    EXPECT_EQ(to_list(), "41<ann@example.com> ");
    EXPECT_EQ(cell(waiting, "when"), "");
    count_voicemail_messages(owner, counts);
    EXPECT_EQ(counts.new_count, 1);
    // Back to empty hooks, so the following tests do not write row files.
    db_row_file_hooks_to_install() = db_row_file_hooks();
}

// A voicemail's file: mailbox_access copies share the Call-ID and carry the
// owner's delcopies; mailbox_group copies get "<call id>#<member>"; the
// owner and names that are no extension of the domain get none.
TEST_F(voicemail_delivery, a_voicemail_is_copied_for_access_and_group_members) {
    // 42 is the one name that yields a copy: 41 is the owner, and "nobody" is no extension.
    set_account(owner, "mailbox_access", "42 41 nobody");
    // The blanks around the name must not produce an empty member.
    set_account(owner, "mailbox_group", " 43  ");
    set_account(owner, "delcopies", "true");
    int32_t id = message("vmail", ".wav");
    handle_file_written(domain, str(), str(cell(id, "filename").c_str()));
    db_table& messages = memory_table(table_id::messages);
    id_set for42 = messages.select(str("user"), str(a42, 0));
    id_set for43 = messages.select(str("user"), str(a43, 0));
    ASSERT_EQ(for42.size(), 1u);
    ASSERT_EQ(for43.size(), 1u);
    EXPECT_EQ(cell(*for42.begin(), "callid"), "call-1");
    EXPECT_EQ(cell(*for42.begin(), "delcopy"), "true");
    // The original carries the mark as well as the access copy. The group copy below stays without
    // it, since it stands apart under a Call-ID of its own.
    EXPECT_EQ(cell(id, "delcopy"), "true");
    // The suffix is the member's account id, not the extension number 43.
    EXPECT_EQ(cell(*for43.begin(), "callid"), "call-1#" + std::to_string(a43));
    EXPECT_EQ(cell(*for43.begin(), "delcopy"), "");
    // The owner is named in mailbox_access but keeps one message, the original.
    EXPECT_EQ(messages.select(str("user"), str(owner, 0)).size(), 1u);
    EXPECT_EQ(to_list(), "user user ") << "the owner has no address, so each copy is mailed to its member";
}

// A file that no row names: a comment goes in front of its message's
// audio; a recording made on request is announced and leaves the wipe list.
TEST_F(voicemail_delivery, a_comment_is_joined_and_a_requested_recording_announced) {
    int32_t id = message("vmail", ".wav");
    str target = memory_table(table_id::messages).get(id, str("filename"));
    // The two files differ in length and in sample value, so the result shows both that they were
    // joined and in which order.
    ASSERT_TRUE(write_file(linear_wav(2, 100), target));
    ASSERT_TRUE(write_file(linear_wav(1, 200), str("recordings/comment.wav")));
    set(id, "comment", "recordings/comment.wav");
    poster_capture::drain();
    // The reported name is not the file of a message. It is found through the comment column of
    // the message it belongs to.
    handle_file_written(domain, str(), str("recordings/comment.wav"));
    // One second of comment and two of message give three.
    EXPECT_EQ(wav_duration(read_file(target, false)), 3);
    wav_parts parts = wav_split(read_file(target, false));
    ASSERT_GT(parts.payload.length(), 2);
    // The first payload byte is the low byte of the first sample: 200 from the comment, 100 if the
    // message came first.
    EXPECT_EQ(parts.payload.at(0), 200) << "the comment comes first";
    // The column is emptied so that another report of the file cannot join the comment twice.
    EXPECT_EQ(cell(id, "comment"), "");
    bool comment_deleted = false;
    for (const posted_command& p : poster_capture::drain())
        if (p.command == static_cast<int>(srv_command::soap_delete_file))
            comment_deleted = p.at(msg_tag::name) == "recordings/comment.wav";
    EXPECT_TRUE(comment_deleted);

    // The row is what ties the recording to its request: handling the file looks it up by name and
    // removes it, so the recording is no longer on the list to be wiped.
    db_table& wipers = memory_table(table_id::wipers);
    int32_t row = wipers.new_row(false);
    wipers.set(row, str("name"), str("recordings/call.wav"), db_write::none);
    wipers.set(row, str("context"), str("record"), db_write::none);
    wipers.set(row, str("domain"), str(domain, 0), db_write::none);
    wipers.set(row, str("info"), str("abc@host"), db_write::none);
    handle_file_written(domain, str(), str("recordings/call.wav"));
    EXPECT_FALSE(wipers.exists(row));
}

// Names that leave the working directory touch nothing.
TEST_F(voicemail_delivery, names_outside_the_folder_are_ignored) {
    int32_t id = message("vmail", ".wav");
    // One name is absolute, the other starts in an allowed folder and climbs out with "..". Both
    // must be refused before a row is looked up or a file opened.
    for (const char* name : {"/etc/passwd", "recordings/../../x.wav"}) {
        SCOPED_TRACE(name);
        log_capture log(log_category::app, 4);
        set(id, "comment", name);
        handle_file_written(domain, str(), str(name));
        // The comment column names the same file, so a name that was let through would be joined
        // and the column emptied. Its old value shows that the handling stopped earlier.
        EXPECT_EQ(cell(id, "comment"), name);
        EXPECT_NE(log.text().find("not a plain relative name"), std::string::npos);
    }
}

// Message 30 reaches the handling with its three items.
TEST_F(voicemail_delivery, message_30_reaches_the_handling) {
    log_capture log(log_category::general, 5);
    // Writes the same three values that the tests above pass directly: the domain, an empty text
    // and the file name.
    msg_writer w;
    w.number(43, domain);
    w.text(73, str());
    w.text(53, str("pcap/a.pcap"));
    ctrl_on_file_written(w.take());
    // The line names the file, so the text item was read from the message and reached
    // handle_file_written's PCAP case.
    EXPECT_EQ(log.text(), "Received PCAP file pcap/a.pcap\n");
}
