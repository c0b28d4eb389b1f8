// The paging playback resource (see the header).
#include "rest/page_playback.h"

#include "accounts/account_names.h"
#include "apps/mailbox/message_store.h"
#include "apps/paging/stored_pages.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/random.h"
#include "media/wav_files.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/wave_prompts.h"
#include "web/http_request.h"

namespace {
void unsupported(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for page");
    rest_answer_not_found(c);
}

void list_messages(http_request& c, int32_t account) {
    db_table& messages = memory_table(table_id::messages);
    str out;
    for (int32_t row = messages.first(); row != 0; row = messages.next(row)) {
        if (!(messages.get(row, str("type")) == "page") || messages.get(row, str("user")).to_int() != account) continue;
        if (!out.empty()) out += ",";
        out += "{";
        bool first = true;
        for (const char* column : {"from", "to", "new", "urgent", "filename", "callid"}) {
            out += str(first ? "%j:%j" : ",%j:%j", format_arg_str(str(column)), format_arg_str(messages.get(row, str(column))));
            first = false;
        }
        out += "}";
    }
    rest_answer_json(c, str("[") + out + "]");
}

str speech_entry(const str& lang, const str& text) {
    return str("$s/%s/%s", format_arg_str(lang), format_arg_str(base64_encode(text, -1)));
}

// The play list of a JSON body; false when the body is no such request.
bool spoken_play_list(const http_request& c, const str& body, str& play_list) {
    if (!(header_value(c.request, str("Content-Type"), ':', whitespace_str) == "application/json")) return false;
    const json_value request(body);
    const str lang = request.get_string(str("lang"));
    if (!request.has_string(str("lang")) || !is_page_language(lang)) return false;
    if (request.has_string(str("text"))) {
        const str text = request.get_string(str("text"));
        if (lang.empty() || text.empty()) return false;
        play_list = speech_entry(lang, text);
        return true;
    }
    if (!request.has_array(str("text"))) return false;
    for (const json_value& item : request.get_array(str("text")).items()) {
        if (!play_list.empty()) play_list += " ";
        play_list += speech_entry(lang, item.string_ref());
    }
    return true;
}

// A page message of the group for the uploaded WAV, queued; its row.
int32_t stored_page(int32_t account, int32_t domain, const str& body) {
    const str from = account_name_addr(account);
    const int32_t row = new_message_row(account, str("page"), str(".wav"), from, from, random_alnum(8) + "@pbx");
    db_table& messages = memory_table(table_id::messages);
    messages.set(row, str("new"), str("to_be_played"), db_write::notify);
    store_wave_file(domain, messages.get(row, str("filename")), body);
    return row;
}

// A text plays as a request of the group's own; an upload is its own
// queued message, which plays once and which a stop of it removes (a
// request naming its file would queue a second, permanent message of the
// same file, played again after it and never stopped by the first's id).
void play(http_request& c, int32_t account, int32_t domain, const str& body) {
    str play_list;
    if (spoken_play_list(c, body, play_list))
        start_hoot_request(account, domain, account_name(account), play_list, false);
    else if (is_wav_data(body))
        play_page_message(account, stored_page(account, domain, body));
    else
        return unsupported(c, domain);
    rest_answer_json(c, str("true"));
}
}  // namespace

bool is_page_language(const str& lang) {
    if (lang.length() > page_language_limit) return false;
    for (char ch : lang.view())
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
              ch == '_'))
            return false;
    return true;
}

void rest_page_playback(http_request& c, int32_t account, const str& method, const str& body, const str&) {
    const int32_t domain = account_domain(account);
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return list_messages(c, account);
    if (method == "POST") return play(c, account, domain, body);
    unsupported(c, domain);
}
