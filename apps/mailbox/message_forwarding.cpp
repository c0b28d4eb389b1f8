// Copying a message into the mailboxes of an extension, an agent group's
// agents or a hunt group's stage members.
#include "apps/mailbox/message_forwarding.h"

#include <set>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/mailbox/voicemail_callbacks.h"
#include "apps/mailbox/voicemail_email.h"
#include "core/file.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/row_references.h"
#include "db/schema.h"

namespace {

// The blank-separated member names of the target by its kind.
str mf_members(int32_t target, const str& entered) {
    db_table& users = memory_table(table_id::users);
    const str type = users.get(target, str("type"));
    // The "id" column of a users row is the row number in the table of its kind (acds, hunts), not
    // the account number in `target`.
    const int32_t row = users.get(target, str("id")).to_int();
    if (type == "extensions") return entered;
    if (type == "acds") return memory_table(table_id::acds).get(row, str("all_agents"));
    if (!(type == "hunts")) return str();
    str out;
    // The stage columns are joined into one list, and a blank one adds no separator: "40 41", ""
    // and "42" give "40 41 42".
    for (const char* column : {"st1_ext", "st2_ext", "st3_ext"}) {
        str part = memory_table(table_id::hunts).get(row, str(column)).trim_set(str(" \t"));
        if (part.empty()) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

// The bytes of a file a messages row names; nothing for a name that would
// leave the working directory.
str mf_read(const str& name) {
    str path = safe_join_path(str(), name);
    return path.empty() ? str() : read_file(path, false);
}

void mf_store(int32_t domain, const str& data, const str& name) {
    write_file(data, name);
    file_stored_hook(domain, name);
}

}  // namespace

bool copy_message_to_account(int32_t target, int32_t owner, int32_t message, const str& entered) {
    const str members = mf_members(target, entered);
    if (members.trim_set(str(" \t")).empty()) return false;
    const int32_t domain = account_domain(owner);
    const bool to_extension = memory_table(table_id::users).get(target, str("type")) == "extensions";
    db_table& m = memory_table(table_id::messages);
    std::set<int32_t> served;
    for (const str& word : split_words(members, ' ')) {
        int32_t account = find_account(domain, word);
        // The insert comes last, so only accounts that exist and are extensions enter `served`. It
        // fails for an account already there, so "40 40", or an extension listed in two stages,
        // gets one copy.
        if (account == 0 || !account_is_extension(account) || !served.insert(account).second) continue;
        // The row comes first because both file names are built from its id: row 57 gets
        // "recordings/msg57.wav", whatever the source file is called.
        int32_t id = m.new_row(false);
        str audio_name = str("recordings/msg%d.wav", format_arg_int(id));
        str audio = mf_read(m.get(message, str("filename")));
        str mp3_name;
        str mp3;
        // `mp3_name` stays empty when the source has no MP3, and the copy's "mp3" column is then
        // stored empty too.
        if (!m.get(message, str("mp3")).empty()) {
            mp3_name = str("recordings/msg%d.mp3", format_arg_int(id));
            mp3 = mf_read(m.get(message, str("mp3")));
        }
        m.set(id, str("user"), str(account, 0), db_write::none);
        for (const char* column : {"dest", "from", "start", "duration", "urgent", "delcopy"})
            m.set(id, str(column), m.get(message, str(column)), db_write::none);
        m.set(id, str("filename"), audio_name, db_write::none);
        m.set(id, str("mp3"), mp3_name, db_write::none);
        m.set(id, str("new"), str("true"), db_write::none);
        m.set(id, str("type"), str("vmail"), db_write::none);
        // The columns above are set with db_write::none; this one call writes the finished row.
        m.write_row(id, true);
        // The audio must be stored before `update_mwi`. The copy keeps the source's "start", and
        // the recount deletes a voicemail row older than an hour whose file is missing or empty.
        mf_store(account_domain(account), audio, audio_name);
        if (!mp3_name.empty() && !mp3.empty()) mf_store(account_domain(account), mp3, mp3_name);
        send_voicemail_email(id);
        update_mwi(account);
        // Callbacks start for a copy to a single extension, not for group members, and only if the
        // source row still exists after the mail and the recount.
        if (to_extension && m.exists(message)) start_voicemail_callbacks(account);
    }
    // True means only that the target had a member list; it is also returned when every word in it
    // was skipped.
    return true;
}
