// Rows of "messages" and their files (see the header).
#include "apps/mailbox/message_store.h"

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "accounts/click_to_dial_links.h"
#include "calls/number_variables.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "crypto/digest.h"
#include "db/schema.h"

namespace {

constexpr int32_t audio_link_seconds = 1800;

db_table& ms_messages() { return memory_table(table_id::messages); }

str ms_default_file(int32_t id, const str& extension) {
    return str("recordings/msg%d.%s", format_arg_int(id), format_arg_str(extension));
}

// The file's name when it may be touched: relative and without "..".
str ms_confined(const str& file) { return safe_join_path(str(), file); }

// An empty file counts as absent, and so does a name that `ms_confined` refuses.
// `count_voicemail_messages` therefore ends up dropping a row with such a name as well, once it is
// old enough.
bool ms_file_present(const str& file) {
    str path = ms_confined(file);
    return !path.empty() && file_size(path) > 0;
}

}  // namespace

int32_t new_message_file(int32_t call, int32_t owner, const str& type, const str& extension_or_path) {
    db_table& m = ms_messages();
    const db_table& cobjs = memory_table(table_id::cobjs);
    int32_t id = m.new_row(false);
    // The text after the first "/" decides: "wav" for row 12 becomes "recordings/msg12.wav", while
    // "recordings/page.wav" is kept. A path therefore needs a directory part; a bare "page.wav"
    // would be taken as an extension.
    str file = extension_or_path.field(1, '/').empty() ? ms_default_file(id, extension_or_path) : extension_or_path;
    str owner_text(owner, 0);
    m.set(id, str("user"), owner_text, db_write::none);
    m.set(id, str("dest"), owner_text, db_write::none);
    m.set(id, str("from"), cobjs.get(call, str("from")), db_write::none);
    m.set(id, str("to"), cobjs.get(call, str("to")), db_write::none);
    m.set(id, str("did"), address_user(cobjs.get(call, str("oto"))), db_write::none);
    m.set(id, str("start"), format_seconds_ms(now_ms()), db_write::none);
    m.set(id, str("filename"), file, db_write::none);
    m.set(id, str("new"), str("true"), db_write::none);
    // Keep this the last column set: the ones before it use db_write::none, and the row is saved
    // together with this one.
    m.set(id, str("type"), type, db_write::silent);
    return id;
}

int32_t new_message_row(int32_t owner, const str& type, const str& file_or_extension, const str& from,
                        const str& to, const str& call_id) {
    db_table& m = ms_messages();
    int32_t id = m.new_row(false);
    // Here the extension brings its own dot, so the pattern has none: ".pdf" for row 12 becomes
    // "recordings/msg12.pdf". A text that starts with any other character is stored as the file
    // name unchanged.
    str file = file_or_extension.at(0) == '.'
                   ? str("recordings/msg%d%s", format_arg_int(id), format_arg_str(file_or_extension))
                   : file_or_extension;
    str owner_text(owner, 0);
    m.set(id, str("user"), owner_text, db_write::none);
    m.set(id, str("dest"), owner_text, db_write::none);
    m.set(id, str("from"), from, db_write::none);
    m.set(id, str("to"), to, db_write::none);
    m.set(id, str("did"), address_user(to), db_write::none);
    m.set(id, str("start"), format_seconds_ms(now_ms()), db_write::none);
    m.set(id, str("filename"), file, db_write::none);
    m.set(id, str("new"), str("true"), db_write::none);
    m.set(id, str("callid"), call_id, db_write::none);
    m.set(id, str("type"), type, db_write::silent);
    return id;
}

// No file is duplicated: the new row names the same audio and MP3, and `check_references` keeps
// them until the last row naming the audio is gone. "new" is copied as well, so a message already
// heard arrives as heard.
int32_t copy_message_to_mailbox(int32_t target, int32_t message, bool keep_call_id, const str& delcopy) {
    db_table& m = ms_messages();
    int32_t id = m.new_row(false);
    m.set(id, str("user"), str(target, 0), db_write::none);
    for (const char* column :
         {"dest", "from", "start", "duration", "filename", "mp3", "new", "urgent", "type", "comment", "avail"})
        m.set(id, str(column), m.get(message, str(column)), db_write::none);
    m.set(id, str("delcopy"), delcopy, db_write::none);
    str call_id = m.get(message, str("callid"));
    // With call id "abc" and target 41 the copy gets "abc#41", which `mark_call_messages_read` for
    // "abc" does not select. With the id kept, hearing one copy marks this one too.
    m.set(id, str("callid"), keep_call_id ? call_id : str("%s#%d", format_arg_str(call_id), format_arg_int(target)),
          db_write::none);
    m.write_row(id, true);
    return id;
}

void delete_voicemail_message(int32_t message) {
    db_table& m = ms_messages();
    if (!m.exists(message)) return;
    // Everything needed later is read now, because the row is gone after `delete_row`.
    str file = m.get(message, str("filename"));
    str mp3 = m.get(message, str("mp3"));
    bool permanent = m.get(message, str("new")) == "permanent";
    int32_t domain = account_domain(m.get(message, str("user")).to_int());
    // The row must go before `check_references`; otherwise the search there would find this very
    // row and keep the files.
    m.delete_row(message);
    if (!file.empty() && !permanent) check_references(domain, file, mp3);
}

void check_references(int32_t domain, const str& file, const str& mp3) {
    ctrl_run_mutex.must_own("check_references", 1);
    // `find` gives 0 when no row has the file name. If rows 12 and 15 share an audio file,
    // deleting 12 finds 15 and stops here; deleting 15 later requests the deletion. The MP3 is not
    // looked up by itself but shares the fate of the audio.
    if (ms_messages().find(str("filename"), file) != 0) return;
    str path = ms_confined(file);
    if (!path.empty()) post_delete_file(domain, path, false);
    str mp3_path = mp3.empty() ? str() : ms_confined(mp3);
    if (!mp3_path.empty()) post_delete_file(domain, mp3_path, false);
}

// Counting also tidies up: rows can be deleted on the way, so a call is not read-only. `counts` is
// reset first, and earlier values in it are lost.
str count_voicemail_messages(int32_t account, voicemail_counts& counts) {
    counts = voicemail_counts{};
    db_table& m = ms_messages();
    int32_t domain = account_domain(account);
    uint64_t now = now_ms();
    str fresh, heard;
    // One ordinal runs through both lists, which are only joined at the end. If 5 is heard, 8 new
    // and 9 heard, the result is "8:2 5:1 9:3". Skipped rows use up no number.
    int32_t ordinal = 1;
    for (int id : m.select2(str("user"), str(account, 0), str("type"), str("vmail"))) {
        str file = m.get(id, str("filename"));
        uint64_t start = parse_seconds_ms(m.get(id, str("start")));
        // The hour (3600000 ms) leaves time for audio that is not yet written. Adding it to
        // `start`, rather than subtracting from the unsigned `now`, avoids a wrap when `start`
        // lies in the future. This test precedes those for "deleted" and "send", so such rows are
        // dropped too.
        if (!ms_file_present(file) && now > start + 3600000) {
            int32_t age = static_cast<int32_t>((now - start) / 1000);
            log_domain_message(log_category::app, 5, domain,
                               "Message file %s was removed (age=%d), removing associated message",
                               format_arg_str(file), format_arg_int(age));
            str mp3 = ms_confined(m.get(id, str("mp3")));
            if (!mp3.empty()) post_delete_file(domain, mp3, false);
            m.delete_row(id);
            continue;
        }
        if (message_has_flag(id, str("deleted"))) continue;
        // A message whose audio is still on its way to the disk counts once
        // it is there (apps/written_files.h).
        if (m.get(id, str("when")) == "send") continue;
        // Anything but "false" counts as new, an empty column included.
        bool is_new = m.get(id, str("new")) != "false";
        str& list = is_new ? fresh : heard;
        if (!list.empty()) list += str(" ");
        list += str("%d:%d", format_arg_int(id), format_arg_int(ordinal++));
        (is_new ? counts.new_count : counts.heard) += 1;
        // Urgent and private are counted on top of the total, not instead of it: one new message
        // with both flags raises `new_count`, `new_urgent` and `new_private`.
        if (message_has_flag(id, str("urgent"))) (is_new ? counts.new_urgent : counts.heard_urgent) += 1;
        if (message_has_flag(id, str("private"))) (is_new ? counts.new_private : counts.heard_private) += 1;
    }
    if (!fresh.empty() && !heard.empty()) return fresh + str(" ") + heard;
    return fresh + heard;
}

str message_audio_url(int32_t domain, int32_t account, int32_t message) {
    uint64_t expires = now_ms();
    // The expiry text is made once and used in both the digest and the URL; formatting a second,
    // later time would make the two disagree.
    str expiry = format_seconds_ms(add_seconds_ms(expires, audio_link_seconds));
    str address = account_address(account);
    // The digest covers the address, the message id and the expiry, so changing one of them in the
    // link leaves a digest that no longer matches. The app password enters only here and does not
    // appear in the URL. The address is hashed as it stands, while the URL carries it through %r.
    str digest =
        hex_encode(sha256_raw(str("%s:%s:%d:%s", format_arg_str(address), format_arg_str(account_app_password(account)),
                                  format_arg_int(message), format_arg_str(expiry))),
                   false);
    return str("%s/rest/user/%r/message/%d/%s/%s.wav", format_arg_str(domain_base_url(domain)), format_arg_str(address),
               format_arg_int(message), format_arg_str(expiry), format_arg_str(digest));
}

bool message_has_flag(int32_t message, const str& word) {
    return words_contain(ms_messages().get(message, str("urgent")), word, ' ');
}

void send_mailbox_action_url(int32_t domain, int32_t message, const str& text, const str& parameters) {
    const auto send = action_url_services_to_install().send_action_url;
    // The sender is an installed hook and may be absent; leaving here also spares collecting the
    // variables when nothing would be sent.
    if (parameters.empty() || !send) return;
    db_table& messages = ms_messages();
    const db_table& users = memory_table(table_id::users);
    const db_table& cells = memory_table(table_id::cells);
    int32_t owner = messages.get(message, str("user")).to_int();
    action_variables variables;
    variables[str("domain")] = memory_table(table_id::domains).get(domain, str("name"));
    variables[str("extension")] = account_name(owner);
    variables[str("display")] = account_display_name(owner);
    variables[str("title")] = get_account_setting(owner, str("position"));
    variables[str("department")] = users.get(owner, str("department"));
    variables[str("building")] = users.get(owner, str("building"));
    for (const char* column :
         {"from", "to", "start", "duration", "filename", "mp3", "new", "type", "comment", "callid"})
        variables[str(column)] = messages.get(message, str(column));
    // The flag list goes out under the name "attribute", not under its column name.
    variables[str("attribute")] = messages.get(message, str("urgent"));
    str numbers;
    for (int32_t row : cells.select(str("user"), str(owner, 0))) {
        // Only an explicit "false" in "out" leaves a number out; rows with an empty column are
        // included.
        if (cells.get(row, str("out")) == "false") continue;
        if (!numbers.empty()) numbers += ' ';
        numbers += cells.get(row, str("number"));
    }
    variables[str("cell")] = numbers;
    variables[str("email_vmail")] = get_account_setting(owner, str("email_vmail"));
    variables[str("email_address")] = get_account_setting(owner, str("email_address"));
    variables[str("parm1")] = users.get(owner, str("param1"));
    variables[str("parm2")] = users.get(owner, str("param2"));
    variables[str("parm3")] = users.get(owner, str("param3"));
    variables[str("text")] = text;
    send(domain, parameters, variables);
}
