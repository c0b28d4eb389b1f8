// The wave resources (see the header).
#include "rest/wave_prompts.h"

#include "accounts/account_names.h"
#include "apps/acd/acd_services.h"
#include "apps/attendant/attendant_recordings.h"
#include "channel/audio_posters.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "db/row_references.h"
#include "db/schema.h"
#include "media/wav_files.h"
#include "provisioning/safe_file_name.h"
#include "rest/audio_ranges.h"
#include "rest/moh_sources.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {
// The highest number, inclusive: 5 is accepted and 6 refused.
constexpr int32_t attendant_prompts = 5;   // wf1 to wf5
// A count, as the numbers start at 0: 9 is accepted and 10 refused.
constexpr int32_t acd_prompts = 10;        // wavfile0 to wavfile9

// A call object's wave: the file a GET serves, the file an upload writes
// and the column of the object's row that names it.
struct object_wave {
    table_id table;
    // Served and stored are one path for attendants and agent groups. For IVR nodes and paging
    // groups the served name comes from the row, so it can differ from the fixed path an upload
    // writes.
    str served, stored, column;
};

void wave_unsupported(http_request& c, int32_t domain, const char* text) {
    log_domain_message(log_category::webserver, 4, domain, text);
    rest_answer_not_found(c);
}

bool is_upload(const str& method) { return method == "POST" || method == "PUT"; }

// A body that is neither empty (which removes the sound) nor a WAV file the
// calls can play: the stored file and its column stay as they were, and
// the client hears why.  True when the upload was refused and answered.
bool refuse_upload(http_request& c, int32_t domain, const str& body) {
    // An empty body passes, as it is the request to delete. Callers stop on true because the
    // answer has then been sent.
    if (body.empty() || is_wav_data(body)) return false;
    log_domain_message(log_category::webserver, 4, domain,
                       "REST: Sound upload refused: not a WAV file of one channel at 8000 Hz");
    c.send_response(400, str("Bad Request"), str("application/json"), str("{\"error\":\"wav_8000_mono\"}"));
    return true;
}

// The steps the call-object members share once the wave is known.
void answer_object_wave(http_request& c, int32_t account, const object_wave& w, const str& method, const str& body,
                        const char* unsupported_text) {
    const int32_t domain = account_domain(account);
    if (method == "GET") {
        if (!send_wave_file(c, w.served)) wave_unsupported(c, domain, unsupported_text);
        return;
    }
    if (!is_upload(method)) return wave_unsupported(c, domain, unsupported_text);
    if (refuse_upload(c, domain, body)) return;
    // The account number is not the row number in the object's table; the "id" column of the user
    // row gives that.
    const int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    // Without a row only the column is skipped; the file is still written or deleted below. An
    // empty body clears the column, so it does not go on naming a deleted file.
    if (memory_table(w.table).exists(row))
        memory_table(w.table).set(row, w.column, body.empty() ? str() : w.stored, db_write::notify);
    store_wave_file(domain, w.stored, body);
    rest_answer_json(c, str("true"));
}

str object_column(table_id table, int32_t account, const char* column) {
    return memory_table(table).get(memory_table(table_id::users).get(account, str("id")).to_int(), str(column));
}

// The list row's file for the scope (0: the system), with the row's domain;
// false when the list, the row or its domain does not match.
bool list_wave_file(int32_t scope, const str& list, const str& row_text, const str& body, str& file,
                    int32_t& domain) {
    const bool moh = list == "moh";
    if (!moh && !(list == "audio")) return false;
    db_table& t = memory_table(moh ? table_id::mohs : table_id::audiofiles);
    const int32_t row = row_text.to_int();
    if (row <= 0 || !t.exists(row)) return false;
    domain = t.get(row, str("domain")).to_int();
    // Scope 0 reaches the rows of every domain. With scope 7, a row of domain 3 is treated as if
    // it did not exist.
    if (scope != 0 && domain != scope) return false;
    const str column(moh ? "file" : "name");
    file = moh ? moh_source_file(row) : t.get(row, column);
    if (file.empty()) {
        // A row with no file gets a name made from its id, so row 12 of "moh" gives
        // audio_upload/moh-12.wav. It is saved only when there is a body, so a plain read or a
        // delete leaves the column empty.
        file = str(moh ? "audio_upload/moh-%d.wav" : "audio_upload/audio-%d.wav", format_arg_int(row));
        if (!body.empty()) t.set(row, column, file, db_write::notify);
    }
    return true;
}

void list_wave(http_request& c, int32_t scope, const str& method, const str& list, const str& row,
               const str& body) {
    str file;
    int32_t domain = 0;
    // A refused upload names no file in the row either.
    const bool playable = body.empty() || is_wav_data(body);
    if (!list_wave_file(scope, list, row, playable ? body : str(), file, domain)) return rest_answer_not_found(c);
    // A GET that finds no readable file falls through; as it is no upload, the next line logs it
    // and answers 404.
    if (method == "GET" && send_wave_file(c, file)) return;
    if (!is_upload(method)) return wave_unsupported(c, scope, "REST: Unsupported call");
    if (refuse_upload(c, domain, body)) return;
    // The row's domain is passed, not the scope, so a system request stores under the domain that
    // owns the row. An empty body deletes the file but leaves the row's column alone, unlike a
    // call object's.
    store_wave_file(domain, file, body);
    rest_answer_json(c, str("true"));
}
}  // namespace

bool send_wave_file(http_request& c, const str& file) {
    if (send_audio_range(c, file)) return true;
    if (!is_safe_file_name(file)) return false;
    // Opened inside the connection rather than in a local, so the file stays open after this
    // function returns.
    c.audio_file.open(file);
    if (!c.audio_file.is_open()) return false;
    c.send_audio_header();
    return true;
}

void store_wave_file(int32_t domain, const str& file, const str& body) {
    if (!is_safe_file_name(file)) return;
    // An empty body is no WAV data and so ends up here as a delete. Callers run refuse_upload
    // first; without it an unplayable upload would delete the old sound.
    if (!is_wav_data(body)) return post_delete_file(domain, file, false);
    write_file(body, file);
    // Dropped after the write: the other way round, a call playing in between could load the old
    // sound into the cache again.
    post_audio_flush(file);
    file_stored_hook(domain, file);
}

void rest_attendant_wave(http_request& c, int32_t account, const str& number, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, account_domain(account))) return rest_answer_denied(c);
    const char* text = "REST: Unsupported call for attendant wave";
    const int32_t n = number.to_int();
    if (n > attendant_prompts) return wave_unsupported(c, account_domain(account), text);
    // Numbers of 0 or below pick the main prompt: "3" leads to column wf3, "0" and "-1" to
    // wavfile.
    const str file = n > 0 ? attendant_key_recording_path(account, str(n, 0)) : attendant_recording_path(account);
    const str column = n > 0 ? str("wf%d", format_arg_int(n)) : str("wavfile");
    answer_object_wave(c, account, {table_id::attendants, file, file, column}, method, body, text);
}

void rest_acd_wave(http_request& c, int32_t account, const str& number, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, account_domain(account))) return rest_answer_denied(c);
    const char* text = "REST: Unsupported call for ACD wave";
    const int32_t n = number.to_int();
    if (n < 0 || n >= acd_prompts) return wave_unsupported(c, account_domain(account), text);
    // Path and column both use the parsed number, not the request text, so they cannot disagree.
    const str file = acd_recording_path(str(n, 0), account);
    answer_object_wave(c, account, {table_id::acds, file, file, str("wavfile%d", format_arg_int(n))}, method, body,
                       text);
}

void rest_ivrnode_wave(http_request& c, int32_t account, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, account_domain(account))) return rest_answer_denied(c);
    // Account 45 uploads to recordings/ivr45.wav, whatever file its column named before; the
    // shared steps point the column there.
    answer_object_wave(c, account,
                       {table_id::ivrnodes, object_column(table_id::ivrnodes, account, "wavfile"),
                        str("recordings/ivr%d.wav", format_arg_int(account)), str("wavfile")},
                       method, body, "REST: Unsupported call for IVR node wave");
}

void rest_page_wave(http_request& c, int32_t account, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, account_domain(account))) return rest_answer_denied(c);
    answer_object_wave(c, account,
                       {table_id::hoots, object_column(table_id::hoots, account, "wavfile"),
                        str("recordings/page%d.wav", format_arg_int(account)), str("wavfile")},
                       method, body, "REST: Unsupported call for page node wave");
}

void rest_system_wave(http_request& c, const str& method, const str& list, const str& row, const str& body) {
    list_wave(c, 0, method, list, row, body);
}

void rest_domain_wave(http_request& c, int32_t domain, const str& method, const str& list, const str& row,
                      const str& body) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    list_wave(c, domain, method, list, row, body);
}
