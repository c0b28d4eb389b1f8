/*
 * Looks up an account's chosen music row and fills the caller's variables from it.
 * extension_hold_music finds the choice through the account's kind row and leaves all checks on it
 * to chosen_hold_music.
 */
#include "accounts/extension_hold_music.h"

#include "accounts/account_kinds.h"
#include "db/schema.h"
#include "system/audio_languages.h"

bool extension_hold_music(int32_t account, int32_t domain, str& source, str& seek, int32_t& volume, int32_t& moh) {
    if (!account_is_extension(account)) return false;
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    return chosen_hold_music(memory_table(table_id::extensions).get(row, str("moh")).to_int(), domain, source, seek,
                             volume, moh);
}

bool chosen_hold_music(int32_t chosen, int32_t domain, str& source, str& seek, int32_t& volume, int32_t& moh) {
    db_table& mohs = memory_table(table_id::mohs);
    if (chosen == 0 || !mohs.exists(chosen)) return false;
    str owner = mohs.get(chosen, str("domain"));
    // The outputs are first written below this line, so a refused choice leaves the caller's
    // values as they were.
    if (!owner.empty() && owner.to_int() != domain) return false;
    source = moh_source_name(mohs.get(chosen, str("type")), mohs.get(chosen, str("file")));
    seek = mohs.get(chosen, str("seek"));
    str v = mohs.get(chosen, str("volume"));
    // A row without a volume leaves the value the caller put in beforehand.
    if (!v.empty()) volume = v.to_int();
    moh = chosen;
    return true;
}
