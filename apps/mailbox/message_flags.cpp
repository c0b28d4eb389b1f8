// Flag lists and mailbox clean-ups (see the header).
#include "apps/mailbox/message_flags.h"

#include <set>

#include "apps/mailbox/message_store.h"
#include "apps/mailbox/message_waiting.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

db_table& mf_messages() { return memory_table(table_id::messages); }

std::set<str> mf_words(int32_t message) { return split_words_to_set(mf_messages().get(message, str("urgent")), ' '); }

void mf_store(int32_t message, const std::set<str>& words) {
    mf_messages().set(message, str("urgent"), join_set_blank(words), db_write::notify);
}

}  // namespace

// Reads the whole list, changes it as a set and writes it back, so the other words survive: adding
// "private" to "urgent deleted" stores "deleted private urgent".
void add_message_flag(int32_t message, const str& word) {
    std::set<str> words = mf_words(message);
    words.insert(word);
    mf_store(message, words);
}

void remove_message_flag(int32_t message, const str& word) {
    std::set<str> words = mf_words(message);
    words.erase(word);
    mf_store(message, words);
}

void purge_deleted_messages(int32_t account) {
    for (int id : mf_messages().select(str("user"), str(account, 0)))
        if (message_has_flag(id, str("deleted"))) delete_voicemail_message(id);
}

void purge_composed_messages(int32_t account) {
    for (int id : mf_messages().select2(str("user"), str(account, 0), str("type"), str("msg")))
        delete_voicemail_message(id);
}

void mark_call_messages_read(const str& call_id) {
    // Rows made by `new_message_file` are given no "callid", so a lookup with an empty text could
    // take in messages of unrelated calls.
    if (call_id.empty()) return;
    db_table& m = mf_messages();
    for (int id : m.select(str("callid"), call_id)) {
        // The copies can lie in different mailboxes, so the owner is read per row. "new" must
        // change before `update_mwi`, whose recount reads that column.
        int32_t owner = m.get(id, str("user")).to_int();
        m.set(id, str("new"), str("false"), db_write::notify);
        update_mwi(owner);
    }
}
