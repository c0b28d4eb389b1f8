// The greetings of an extension (see the header).
#include "rest/user_greetings.h"

#include <set>

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "apps/mailbox/greeting_files.h"
#include "channel/audio_posters.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "media/wav_files.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http/session_downloads.h"
#include "web/http_request.h"

namespace {

// Lists, plays, stores and removes an extension's recordings, with one table saying which names
// exist. The name in a request is only looked up there, and greeting_file builds the path from the
// entry found. Storing a personal greeting also updates the "personal_greetings" setting through
// list_personal, so that the list and the files agree.
struct greeting {
    const char* name;
    const char* personal;  // its number in "personal_greetings", or ""
};
constexpr greeting greetings[] = {{"name", ""},         {"personal1", "1"}, {"personal2", "2"}, {"personal3", "3"},
                                  {"personal4", "4"},   {"personal5", "5"}, {"ringback", ""}};

const greeting* find_greeting(const str& name) {
    for (const greeting& g : greetings)
        if (name == g.name) return &g;
    return nullptr;
}

str greeting_file(int32_t account, const greeting& g) {
    if (*g.personal) return personal_greeting_file(account, str(g.personal));
    // Of the entries without a number, whatever is not "name" is taken as the ringback, so another
    // such entry in the table needs a case of its own here.
    return str(g.name) == "name" ? name_recording_file(account) : ringback_recording_file(account);
}

void greetings_unsupported(http_request& c) {
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}

void answer_overview(http_request& c, int32_t account) {
    str out("{");
    for (const greeting& g : greetings) {
        // The text starts as "{", so a length above 1 means that a member precedes this one.
        if (out.length() > 1) out += ',';
        out += str("\"%s\":%j", format_arg_cstr(g.name), format_arg_bool(file_exists(greeting_file(account, g))));
    }
    rest_answer_json(c, out + str("}"));
}

// The list follows the file: the number is listed while a WAV is stored.
void list_personal(int32_t account, const str& number, bool stored) {
    std::set<str> numbers;
    // The set drops duplicates and sorts the numbers as text: "3 1 1" with 2 stored becomes "1 2
    // 3". Empty words from repeated spaces are skipped.
    for (const str& word : split(get_account_setting(account, str("personal_greetings")), ' '))
        if (!word.empty()) numbers.insert(word);
    if (stored)
        numbers.insert(number);
    else
        numbers.erase(number);
    set_account_settings(account, str("personal_greetings"), join_set(numbers, ' '));
}

void store(http_request& c, int32_t account, const greeting& g, const str& body) {
    const str file = greeting_file(account, g);
    // The file is written only for a WAV body; a failed write takes the same path as a body of
    // another kind, which removes the recording and unlists its number.
    const bool stored = is_wav_data(body) && write_file(body, file);
    if (stored)
        post_audio_flush(file);
    else
        post_delete_file(account_domain(account), file, false);
    if (*g.personal) list_personal(account, str(g.personal), stored);
    rest_answer_json(c, str("true"));
}

}  // namespace

void rest_user_greetings(http_request& c, int32_t account, const str& method, const str& name, const str& body) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    const greeting* g = find_greeting(name);
    if (method == "GET") {
        // A missing name and an unknown one look alike here: GET answers the overview for both,
        // and POST answers "true" without storing anything.
        if (!g) return answer_overview(c, account);
        if (!send_wav_download(c, greeting_file(account, *g))) greetings_unsupported(c);
        return;
    }
    if (method != "POST") return greetings_unsupported(c);
    if (!g) return rest_answer_json(c, str("true"));
    store(c, account, *g, body);
}
