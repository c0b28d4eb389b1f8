// File names of an account's name, greetings, ringback and picture (see the
// header).
#include "apps/mailbox/greeting_files.h"

#include "accounts/account_kinds.h"
#include "accounts/account_settings.h"
#include "core/format.h"

str name_recording_file(int32_t account) { return str("recordings/name%d.wav", format_arg_int(account)); }

str ringback_recording_file(int32_t account) {
    return str("recordings/ringback%d.wav", format_arg_int(account));
}

str personal_greeting_file(int32_t account, const str& key) {
    if (!key.is_integer()) return str();
    return str("recordings/personal%d-%d.wav", format_arg_int(account), format_arg_int(key.to_int()));
}

str picture_file(int32_t account) {
    static const str prefix("http://{x-pre-http}/images/");
    str picture = get_account_setting(account, str("picture"));
    int at = picture.find(prefix);
    if (at < 0) return str();
    // The name comes from a setting: it stays inside the folder.
    str name = picture.mid(at + prefix.length());
    if (name.empty() || name.contains_char('/') || name.contains_char('\\') || name.find(str("..")) >= 0)
        return str();
    return str("recordings/") + name;
}

str recording_file_by_key(int32_t account, const str& key) {
    if (!account_is_extension(account)) return str();
    if (key.left(8) == "personal") return personal_greeting_file(account, key.mid(8));
    if (key == "name") return name_recording_file(account);
    if (key == "ringback") return ringback_recording_file(account);
    return str();
}
