// Auto-attendant recordings and the music on hold of attendant calls.
#include "apps/attendant/attendant_recordings.h"

#include "accounts/extension_hold_music.h"
#include "apps/attendant/attendant_cobj.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/audio_languages.h"

// Maps the web pages' recording keys to files named by attendant account, and finds the music for
// a held party, first by the leg's extension and then by the domain.
str attendant_recording_path(int32_t account) { return str("recordings/att%d.wav", format_arg_int(account)); }

str attendant_key_recording_path(int32_t account, const str& key) {
    return str("recordings/att%s_%d.wav", format_arg_str(key), format_arg_int(account));
}

str attendant_wave_file(int32_t account, const str& key) {
    int32_t number = 0;
    // What follows "wf" must be an integer before it becomes part of a file name. "wf3" of account
    // 41 gives "recordings/att3_41.wav"; "wfx" gives an empty path.
    if (key.left(2) == "wf" && attendant_setting_integer(key.mid(2), number))
        return attendant_key_recording_path(account, key.mid(2));
    if (key == "wavfile") return attendant_recording_path(account);
    return str();
}

void attendant_hold_music(int32_t leg, int32_t domain, str& source, str& seek, int32_t& volume, int32_t& moh) {
    int32_t account = memory_table(table_id::legs).get(leg, str("ext")).to_int();
    if (!extension_hold_music(account, domain, source, seek, volume, moh)) get_domain_moh(domain, source, seek, volume, moh);
}
