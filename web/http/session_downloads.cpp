/*
 * Serves downloads by page name: a table gives the lowest tier and the function that answers. That
 * function turns a request parameter into a row or an account, applies its access rule and sends
 * the result. The helpers that look up a sound's name return an empty one when they refuse, which
 * ends in false like a missing row. Sounds finish in answer_file, with audio.wav trying a byte
 * range first; both archives are placed in the connection's page output before they are sent.
 */
#include "web/http/session_downloads.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/permission_checks.h"
#include "apps/acd/acd_services.h"
#include "apps/attendant/attendant_recordings.h"
#include "apps/domain/domain_export.h"
#include "apps/ivr/ivrnode_cobj.h"
#include "apps/mailbox/greeting_files.h"
#include "apps/mailbox/message_flags.h"
#include "apps/paging/stored_pages.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "crypto/certificate.h"
#include "db/disk_table.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "provisioning/safe_file_name.h"
#include "system/config_backup.h"
#include "system/registry.h"
#include "web/http/access_tiers.h"
#include "web/http/request_params.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// The account of a user's session, 0 for none.
int32_t own_account(const http_request& c) { return c.get_session().properties[str("id")].to_int(); }

bool is_system_level(const http_request& c) { return is_system_admin_level(c.get_session().level); }

// Opens the WAV file and sends its header; the connection streams the
// audio.  False when the name could leave the working directory or the
// file is no readable WAV file.
bool answer_file(http_request& c, const str& name) {
    if (!is_safe_file_name(name)) return false;
    c.audio_file.open(name);
    if (!c.audio_file.is_open()) return false;
    // Only the header goes out here. The open audio_file stays with the connection, and
    // pump_output takes the pieces from it.
    c.send_audio_header();
    return true;
}

// False also while no range hook is installed, which makes send_wav_download fall back to the
// whole file.
bool answer_range(http_request& c, const str& file) {
    const download_services& services = download_services_to_install();
    return !file.empty() && services.send_audio_range && services.send_audio_range(c, file);
}

void log_access(const http_request& c, int32_t recording) {
    const download_services& services = download_services_to_install();
    if (services.log_recording_access)
        services.log_recording_access(recording, c.get_session().properties[str("login_name")], c.user_agent,
                                      c.peer.to_string());
}

// The account is a side of the recording or may play or manage the
// recordings of its "a" side.
bool may_hear_recording(int32_t account, int32_t recording) {
    disk_table& recs = disk_table_of(table_id::recs);
    int32_t e = recs.get(recording, str("e")).to_int(), a = recs.get(recording, str("a")).to_int();
    // Without this test, a side stored as 0 would match a session that has no account.
    if (account == 0) return false;
    if (account == e || account == a) return true;
    // Permissions count on the "a" side only. With e = 12 and a = 15, accounts 12 and 15 may
    // listen; extension 20 needs playrec or manrec on 15, and a permission on 12 does not help.
    return account_is_extension(account) && (has_permission_on(account, a, str(permission_word::playrec)) ||
                                             has_permission_on(account, a, str(permission_word::manrec)));
}

// A row of a domain's table that the session administers: the column's
// value, else empty.
str administered_value(const http_request& c, table_id table, const char* column) {
    db_table& t = memory_table(table);
    int32_t row = form_value(c.params, "id").to_int();
    // The id comes from the request, so the row's own domain decides, not a domain that the
    // request names.
    if (row <= 0 || !t.exists(row) || !c.get_session().is_admin_of(t.get(row, str("domain")).to_int())) return str();
    return t.get(row, str(column));
}

// Gives the file only to the extension that owns the message. heard_later reports whether the
// message is still new; the caller marks it, because only the caller learns whether the file could
// be sent.
str voicemail_file(const http_request& c, bool& heard_later) {
    db_table& messages = memory_table(table_id::messages);
    int32_t row = form_value(c.params, "id").to_int();
    if (row <= 0 || !messages.exists(row)) return str();
    int32_t user = messages.get(row, str("user")).to_int();
    if (!account_is_extension(user) || user != own_account(c)) return str();
    heard_later = messages.get(row, str("new")) == "true";
    return messages.get(row, str("filename"));
}

str recording_file(const http_request& c) {
    disk_table& recs = disk_table_of(table_id::recs);
    int32_t row = form_value(c.params, "id").to_int();
    if (row <= 0 || !recs.exists(row)) return str();
    const http_session& s = c.get_session();
    // Two ways in: administering the domain in "d", or being a user whose account passes
    // may_hear_recording. Other levels do not reach the second one.
    bool allowed = s.is_admin_of(recs.get(row, str("d")).to_int()) ||
                   (s.level == session_level_user && account_domain(own_account(c)) != 0 &&
                    may_hear_recording(own_account(c), row));
    if (!allowed) return str();
    // Noted when access is allowed and before the file is opened, so an entry does not prove that
    // audio was sent.
    log_access(c, row);
    return recs.get(row, str("f"));
}

// Each type finds its file under its own rule. An unknown type or a refusal leaves the name empty,
// and send_wav_download then returns false.
bool audio_wav(http_request& c) {
    str type = form_value(c.params, "type");
    str file;
    bool mark_heard = false;
    if (type == "voicemail") {
        file = voicemail_file(c, mark_heard);
    } else if (type == "attendant") {
        int32_t account = own_account(c);
        if (account != 0 && account_is_attendant(account)) {
            int32_t number = form_value(c.params, "number").to_int();
            // A number below 1 selects the attendant's own recording; number=3 passes "3" to
            // attendant_key_recording_path.
            file = number < 1 ? attendant_recording_path(account)
                              : attendant_key_recording_path(account, str(number, 0));
        }
    } else if (type == "recording") {
        file = recording_file(c);
    } else if (type == "moh") {
        file = administered_value(c, table_id::mohs, "file");
        // A bare name gets the directory: "jazz.wav" becomes "audio_moh/jazz.wav", while a name
        // with a slash is kept. The empty test matters, since a refusal would otherwise turn into
        // the non-empty name "audio_moh/".
        if (!file.empty() && !file.contains_char('/')) file = str("audio_moh/") + file;
    } else if (type == "audio") {
        file = administered_value(c, table_id::audiofiles, "name");
    } else if (type == "name") {
        file = administered_value(c, table_id::user_alias, "wav");
    }
    if (!send_wav_download(c, file)) return false;
    // Marked only after the answer has begun, so a message whose file does not open stays new.
    if (mark_heard) mark_call_messages_read(memory_table(table_id::messages).get(form_value(c.params, "id").to_int(), str("callid")));
    return true;
}

bool message_wav(http_request& c) {
    db_table& messages = memory_table(table_id::messages);
    int32_t row = form_value(c.params, "msg").to_int();
    if (row <= 0 || !messages.exists(row)) return false;
    int32_t user = messages.get(row, str("user")).to_int();
    str file = messages.get(row, str("filename"));
    // User 0 is ruled out first, or a message without an owner would match a session without an
    // account. answer_file stands last because it sends; the checks before it must all have
    // passed.
    if (user == 0 || user != own_account(c) || file.empty() || !answer_file(c, file)) return false;
    if (messages.get(row, str("new")) == "true") mark_call_messages_read(messages.get(row, str("callid")));
    return true;
}

// The type of the session's account decides which module turns the "file" key into a path, so the
// same key can mean different files for different accounts.
bool playback_wav(http_request& c) {
    int32_t account = own_account(c);
    str key = form_value(c.params, "file");
    str file;
    // Without an account the kind stays empty and the users table is not read.
    str kind = account == 0 ? str() : memory_table(table_id::users).get(account, str("type"));
    if (account != 0 && account_is_extension(account)) {
        file = recording_file_by_key(account, key);
    } else if (kind == "attendants") {
        file = attendant_wave_file(account, key);
    } else if (kind == "ivrnodes") {
        file = ivrnode_playback_file(account, key);
    } else if (kind == "acds") {
        file = acd_file_path(account, key);
    } else if (kind == "hoots") {
        file = paging_group_file_for_column(account, key);
    } else if (kind != "ivrnodes" && kind != "acds" && key.field(0, '_') == "audiofile" &&
               key.field(1, '_').to_int() != 0) {
        db_table& audio = memory_table(table_id::audiofiles);
        int32_t row = key.field(1, '_').to_int();
        if (audio.exists(row)) file = audio.get(row, str("name"));
    }
    return !file.empty() && answer_file(c, file);
}

bool playrec_wav(http_request& c) {
    int32_t account = own_account(c);
    // A session without an account stops here when the setting reads "false", unless it is of
    // system level. With another value it goes on to the checks below.
    if (account == 0 && ctrl_read_registry(setting_ac_dom_admin) == "false" && !is_system_level(c)) return false;
    disk_table& recs = disk_table_of(table_id::recs);
    int32_t row = form_value(c.params, "file").to_int();
    if (row <= 0 || !recs.exists(row)) return false;
    // One of the two is enough: the listener's own right, or administering the domain of the "e"
    // account. recording_file takes the domain from column "d" instead.
    if (!may_hear_recording(account, row) &&
        !c.get_session().is_admin_of(account_domain(recs.get(row, str("e")).to_int())))
        return false;
    log_access(c, row);
    str file = recs.get(row, str("f"));
    log_message(log_category::webserver, 5, "Play request received for %s", format_arg_str(file));
    return answer_file(c, file);
}

bool certificate_cert(http_request& c) {
    db_table& certificates = memory_table(table_id::certificates);
    int32_t row = form_value(c.params, "id").to_int();
    if (row <= 0 || !certificates.exists(row)) return false;
    std::vector<str> chain =
        pem_blocks(certificates.get(row, str("public")), str("BEGIN CERTIFICATE"), str("END CERTIFICATE"));
    // The column may hold several certificates; the first block is the one sent, and a value
    // without a block answers nothing.
    if (chain.empty()) return false;
    c.send_file_response(chain.front(), str("application/x-x509-ca-cert"), str(), true);
    return true;
}

// The whole configuration, with the administrators' rows: the super
// administrator's (its row below), like the scripts the server runs.
bool pbx_tar(http_request& c) {
    std::vector<str> pieces;
    config_backup(pieces);
    // Filled before send_archive is called; assign replaces whatever the page output held.
    c.page_output.assign(pieces.begin(), pieces.end());
    c.send_archive(str());
    return true;
}

bool domain_tar(http_request& c) {
    str name = form_value(c.params, "domain");
    // An integer is taken as the row id and other text as an exact name: "7" means row 7, so a
    // domain whose name is a number is reached by its id.
    int32_t domain = name.is_integer() ? name.to_int() : find_domain_exact(name);
    // The numeric form has not been looked up yet, so the row's existence is tested here.
    if (domain <= 0 || !memory_table(table_id::domains).exists(domain)) return false;
    c.page_output.assign(1, export_domain_xml(domain));
    c.send_archive(str());
    return true;
}
}  // namespace

// One table for the process. Its hooks may be empty, so the callers in this file test a hook
// before they call it.
download_services& download_services_to_install() {
    static no_destroy<download_services> services;
    return services.value;
}

bool send_wav_download(http_request& c, const str& file) {
    // The range is tried first, because answer_file would already send the header of the whole
    // file.
    return answer_range(c, file) || (!file.empty() && answer_file(c, file));
}

bool session_download(http_request& c, const str& page) {
    struct download_row {
        const char* page;
        access_tier lowest;  // the lowest tier served; the sounds keep their own rules
        bool (*answer)(http_request& c);
    };
    using tier = access_tier;
    // A new download needs a row here, and its tier is the least a caller must have before the
    // function runs.
    static constexpr download_row rows[] = {
        {"audio.wav", tier::anyone, audio_wav},
        {"message.wav", tier::anyone, message_wav},
        {"playback.wav", tier::anyone, playback_wav},
        {"playrec.wav", tier::anyone, playrec_wav},
        {"certificate.cert", tier::system_admin, certificate_cert},
        // The whole configuration holds the super administrator's password
        // and the key of the enciphered values.
        {"pbx.tar", tier::super_admin, pbx_tar},
        {"domain.tar", tier::system_admin, domain_tar},
    };
    // The first matching name settles the result. A tier that is too low returns false without
    // calling the function, and the caller cannot tell this from an unknown page.
    for (const download_row& row : rows)
        if (page == row.page) return tier_reaches(session_tier(c), row.lowest) && row.answer(c);
    return false;
}
