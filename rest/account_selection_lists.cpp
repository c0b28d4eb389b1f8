/*
 * Builds the lists that the web client's settings pages show for an account, and carries out two
 * form actions, deleting a conference and saving a form. The entry point checks the caller, cuts
 * the list segment into words and passes them on in a request object; the first word picks the
 * builder, which reads the remaining words by position. Builders read the tables, settings and
 * session afresh for each request and return finished JSON text. Reading is not free of effects:
 * listing the scheduled conferences also deletes expired ones.
 */
#include "rest/account_selection_lists.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/conference/conference_schedules.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/file.h"
#include "core/html_escape.h"
#include "core/json.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "provisioning/ringtones.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "trunks/address_book_entries.h"
#include "web/classic/form_data_saving.h"
#include "web/files/translation_dictionary.h"
#include "web/http/connection_translation.h"
#include "web/http/url_encode.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// One request: the path's account and the list's parameters.
struct list_request {
    // Held by reference, so this object must not outlive the request it was made for.
    http_request& c;
    int32_t domain;
    int32_t account;
    std::vector<str> words;  // the name, then p1, p2, ...

    // A parameter beyond the end reads as empty text, so builders need not count them. As runs of
    // commas count as one, an empty parameter cannot be passed in the middle: in "list_moh,,x" the
    // "x" is p(1), not p(2).
    str p(size_t n) const { return n < words.size() ? words[n] : str(); }
    // Null without a session; `session_property` turns that into empty text, which also means that
    // editing mode is off.
    const http_session* session() const { return c.has_session() ? &c.get_session() : nullptr; }
    str session_property(const char* name) const {
        const http_session* s = session();
        if (s == nullptr) return str();
        auto it = s->properties.find(str(name));
        return it == s->properties.end() ? str() : it->second;
    }
    bool editing() const { return session_property("editmode") == "true"; }
    str language() const { return connection_language(c); }
    // A system setting's value, or else a table reference of the session.
    str current(const str& name) const {
        const int index = setting_index(name);
        return index >= 0 ? ctrl_read_registry(index) : get_session_table_value(session(), name);
    }
    // A general text by its key; in editing mode with the key.
    str general(const str& key) const {
        const str text = translate_text(str("g"), key, language());
        return editing() ? str("%s:%s", format_arg_str(text), format_arg_str(key)) : text;
    }
};

const char* truth(bool value) { return value ? "true" : "false"; }

str choice(const str& name, const str& value, bool selected) {
    return str("{\"name\":%j,\"value\":%j,\"selected\":%j}", format_arg_str(name), format_arg_str(value),
               format_arg_str(str(truth(selected))));
}
// Carries no "selected" member, unlike `choice`, so the entry is not reported as selected even
// when the stored value is empty.
str empty_choice(const str& name) { return str("{\"name\":%j,\"value\":\"\"}", format_arg_str(name)); }
str list_of(const std::vector<str>& entries) { return str("{\"list\":[%s]}", format_arg_str(join(entries, ','))); }

// p(1) is the column holding the account's language, p(2) the system setting that lists the
// languages on offer, and p(3) and p(4) the key and the file of the text for the empty entry.
str languages(const list_request& r) {
    // The "id" of the users row is the row number in the extensions table. With 0 there is no such
    // row, the value stays empty and the empty entry is the selected one.
    const int32_t row = memory_table(table_id::users).get(r.account, str("id")).to_int();
    const str value = row != 0 ? memory_table(table_id::extensions).get(row, r.p(1)) : str();
    str empty = translate_text(strip_file_extension(r.p(4)), r.p(3), r.language());
    if (r.editing()) empty = str("%s:%s#%s", format_arg_str(empty), format_arg_str(r.p(4)), format_arg_str(r.p(3)));
    std::vector<str> entries{choice(empty, str(), value.empty())};
    const int index = setting_index(r.p(2));
    // A name that is no system setting has a negative index and leaves just the empty entry.
    if (index >= 0)
        for (const str& word : split(ctrl_read_registry(index), ' ')) {
            // Ends the list rather than skipping the word, so an empty setting adds no entry.
            if (word.empty()) break;
            entries.push_back(choice(r.general(word), word, word == value));
        }
    return list_of(entries);
}

str music_on_hold(const list_request& r) {
    // Texts are addressed as "file#key". Without a key the item is empty as a whole, not a lone
    // "#".
    const str item = r.p(3).empty() ? str() : str("%s#%s", format_arg_str(r.p(4)), format_arg_str(r.p(3)));
    // The stored value is the row number of the chosen music, so 0 or an empty value selects the
    // leading entry.
    const int32_t value = r.current(r.p(1)).to_int();
    std::vector<str> entries{choice(r.general(item), str(), value == 0)};
    db_table& mohs = memory_table(table_id::mohs);
    for (int32_t row = mohs.first(); row > 0; row = mohs.next(row)) {
        const str owner = mohs.get(row, str("domain"));
        // A row without a domain is offered to every domain, a row with one only to its own.
        if (!owner.empty() && owner.to_int() != r.domain) continue;
        entries.push_back(choice(mohs.get(row, str("name")), str(row, 0), row == value));
    }
    return list_of(entries);
}

str address_book(const list_request& r) {
    // A size that is missing or below 1 falls back to the session's "maxlen"; without a session
    // that is empty text too, and its numeric value is passed on as it is.
    int32_t size = r.p(2).to_int();
    if (size < 1) size = r.session_property("maxlen").to_int();
    return address_book_entry_json(r.domain, r.account, r.session_property("search"), size, 0, r.p(1) == "true");
}

// p(1) names the current value and p(2) the text key of the leading entry, which is left out when
// no key is given. The setting read into `descriptions` is the file for both that text and the
// tone names.
str melodies(const list_request& r) {
    const str value = r.current(r.p(1));
    const str descriptions = ctrl_read_registry(setting_ring_description);
    std::vector<str> entries;
    if (!r.p(2).empty())
        entries.push_back(empty_choice(r.general(str("%s#%s", format_arg_str(descriptions), format_arg_str(r.p(2))))));
    for (const auto& [name, tone] : ringtones()) {
        if (tone.intercom) continue;
        // Only the shown name depends on the language; the value stays the tone's own name, so the
        // selection survives a change of language. A tone without a translation shows that name.
        const str translated = lookup_translation_exact(descriptions, name, r.language());
        entries.push_back(choice(translated.empty() ? name : translated, name, name == value));
    }
    return list_of(entries);
}

// p(1) is the account setting, p(2) and p(3) are the text keys of the two fixed entries and p(5)
// is their file. The setting holds either the word "specify" or the account number of a service
// flag, so a stored "57" selects flag account 57.
str service_flags(const list_request& r) {
    const str value = get_account_setting(r.account, r.p(1));
    auto key = [&](const str& item) { return str("%s#%s", format_arg_str(r.p(5)), format_arg_str(item)); };
    std::vector<str> entries{empty_choice(r.general(key(r.p(2))))};
    entries.push_back(str("{\"name\":%j,\"value\":\"specify\",\"selected\":%j}", format_arg_str(r.general(key(r.p(3)))),
                          format_arg_str(str(truth(value == "specify")))));
    db_table& users = memory_table(table_id::users);
    // Two steps lead to the label: the flag's users row gives in "id" the row of the srvflags
    // table, and that row holds the display text. The entry's value is the account number, not
    // that row.
    for (int32_t flag : select_enabled_accounts2(str("domain"), str(r.domain, 0), str("type"), str("srvflags")))
        entries.push_back(
            choice(memory_table(table_id::srvflags).get(users.get(flag, str("id")).to_int(), str("display")),
                   str(flag, 0), flag == value.to_int()));
    return list_of(entries);
}

// Every match: the count parameter is not applied.
str synced_contacts(const list_request& r) {
    // Both sides are lowered, so the search ignores case. It looks at "number", "first" and "name"
    // only: "number2" and "mobile" are returned but do not make a contact match. An empty search
    // lets every contact through.
    const str search = r.p(2).to_lower();
    db_table& contacts = memory_table(table_id::syncedcontacts);
    std::vector<str> entries;
    for (int32_t row : contacts.select(str("user"), str(r.account, 0))) {
        auto has = [&](const char* column) { return contacts.get(row, str(column)).to_lower().find(search) >= 0; };
        if (!search.empty() && !has("number") && !has("first") && !has("name")) continue;
        entries.push_back(str("{\"id\":%j,\"firstname\":%j,\"lastname\":%j,\"number\":%j,\"number2\":%j,"
                              "\"mobile\":%j,\"type\":%j}",
                              format_arg_str(str(row, 0)), format_arg_str(contacts.get(row, str("first"))),
                              format_arg_str(contacts.get(row, str("name"))),
                              format_arg_str(contacts.get(row, str("number"))),
                              format_arg_str(contacts.get(row, str("number2"))),
                              format_arg_str(contacts.get(row, str("mobile"))),
                              format_arg_str(contacts.get(row, str("type")))));
    }
    return list_of(entries);
}

str conference_rooms(const list_request& r) {
    db_table& users = memory_table(table_id::users);
    db_table& rooms = memory_table(table_id::conferences);
    std::vector<str> entries;
    for (int32_t room : select_enabled_accounts2(str("domain"), str(r.domain, 0), str("type"), str("conferences"))) {
        const int32_t row = users.get(room, str("id")).to_int();
        // Rooms of another type are passed over, as only scheduled ones belong in this list.
        if (!(rooms.get(row, str("type")) == "scheduled")) continue;
        const str value = account_name(room);
        const str name = rooms.get(row, str("name"));
        // A room 700 named "Sales" shows as "Sales (700)", one without a name as "700". The name
        // is HTML-escaped on top of %j, because JSON quoting leaves markup characters as they are.
        entries.push_back(str("{\"name\":%j,\"value\":%j,\"selected\":\"false\"}",
                              format_arg_str(name.empty() ? value
                                                          : str("%s (%s)", format_arg_str(html_escape_text(name)),
                                                                format_arg_str(value))),
                              format_arg_str(value)));
    }
    // Without a room the list still gets one entry, with the value "-" and the text of key p(3),
    // taken from page p(4) or from "g" when no page is given. A client must not take "-" for an
    // account.
    if (entries.empty()) {
        const str page = r.p(4).empty() ? str("g") : r.p(4);
        entries.push_back(str("{\"name\":%j,\"value\":\"-\",\"selected\":\"false\"}",
                              format_arg_str(html_escape_text(translate_for_connection(r.c, page, r.p(3))))));
    }
    return list_of(entries);
}

db_table& schedules() { return memory_table(table_id::schedules); }

// "month/day/year hour:minute:second" in the zone.
str start_text(const str& start, const str& zone) {
    // The formatted time comes as year, month, day and time of day, separated by blanks, and is
    // put in another order here: "2024 05 17 09:30:00" becomes "05/17/2024 09:30:00". With fewer
    // than four parts the answer is empty text, which keeps the indexing below in range.
    const std::vector<str> parts = split(format_local_time(start.to_unsigned(), zone), ' ');
    if (parts.size() < 4) return str();
    return str("%s/%s/%s %s", format_arg_str(parts[1]), format_arg_str(parts[2]), format_arg_str(parts[0]),
               format_arg_str(parts[3]));
}

str scheduled_conference(int32_t row, const str& zone) {
    db_table& s = schedules();
    // The recording is found by the schedule's "mpin" value, so changing that value would detach
    // an existing file from its schedule.
    const str recording = str("conference%s.wav", format_arg_str(s.get(row, str("mpin"))));
    // The player is offered only when the file exists; otherwise the link is empty. The check uses
    // the raw name under "recordings/", while the link carries the bare name, URL-encoded because
    // it stands in a query string.
    const str link =
        file_exists(str("recordings/") + recording)
            ? str("<audio controls preload=\"none\"><source src=\"playback.wav?file=%s\" type=\"audio/wav\"></audio>",
                  format_arg_str(url_encode(recording)))
            : str();
    return str("{\"confid\":%j,\"name\":%j,\"recording\":%j,\"initcall\":%j,\"display\":%j,\"username\":%j,"
               "\"modpin\":%j,\"userpin\":%j,\"filelink\":%j}",
               format_arg_str(str(row, 0)), format_arg_str(s.get(row, str("name"))),
               format_arg_str(str(s.get(row, str("record")) == "true" ? " (R)" : "")),
               format_arg_str(str(s.get(row, str("initiate_call")) == "true" ? " (A)" : "")),
               format_arg_str(start_text(s.get(row, str("start")), zone)),
               format_arg_str(account_name(s.get(row, str("id")).to_int())), format_arg_str(s.get(row, str("mpin"))),
               format_arg_str(s.get(row, str("upin"))), format_arg_str(link));
}

str scheduled_conferences(const list_request& r) {
    const str zone = extension_timezone(r.account);
    // In seconds. With a clock of 1700000000 and an expiry of 86400 the limit is 1699913600, and a
    // conference that ended before it is expired. The signed type lets an expiry larger than the
    // clock give a negative limit instead of wrapping round.
    const int64_t limit =
        static_cast<int64_t>(now_ms() / 1000) - ctrl_read_registry(setting_conf_expiry).to_int64();
    db_table& s = schedules();
    std::vector<str> entries;
    for (int32_t row : s.select(str("moderator"), str(r.account, 0))) {
        // All three conditions must hold: a schedule without a start is kept, and so is one marked
        // for recording, however old. With a start but an end of 0, a schedule counts as long
        // past.
        const bool expired = !s.get(row, str("start")).empty() &&
                             static_cast<int64_t>(s.get(row, str("end")).to_unsigned()) < limit &&
                             !(s.get(row, str("record")) == "true");
        if (!expired) {
            entries.push_back(scheduled_conference(row, zone));
            continue;
        }
        // Logged first, because the name is read from the row that the next call deletes.
        log_domain_message(log_category::app, 6, r.domain, "Deleting expired conference %s",
                           format_arg_str(s.get(row, str("name"))));
        delete_scheduled_conference(row);
    }
    return list_of(entries);
}

// Tests a fixed set of paths and reports the short names of those present. For account 12 the file
// "recordings/personal12-3.wav" is listed as "personal3". The entries are plain strings, not
// objects with name and value.
str greeting_files(const list_request& r) {
    const str account(r.account, 0);
    std::vector<std::pair<str, str>> files{{str("recordings/name%s.wav", format_arg_str(account)), str("name")}};
    for (int n = 1; n <= 5; ++n) {
        const str digit(n, 0);
        files.emplace_back(str("recordings/personal%s-%s.wav", format_arg_str(account), format_arg_str(digit)),
                           str("personal%s", format_arg_str(digit)));
    }
    files.emplace_back(str("recordings/ringback%s.wav", format_arg_str(account)), str("ringback"));
    std::vector<str> entries;
    for (const auto& [path, name] : files)
        if (file_exists(path)) entries.push_back(str("%j", format_arg_str(name)));
    return list_of(entries);
}

void answer_list(const list_request& r) {
    const str name = r.p(0);
    // These two lists go out through the cacheable response, the others through `rest_answer_json`
    // at the end.
    if (name == "list_melodies" || name == "list_flags")
        return r.c.send_response_cacheable(200, str("Ok"), str("application/json"),
                                           name == "list_melodies" ? melodies(r) : service_flags(r));
    // Remains the answer when no name below matches.
    str answer("{}");
    if (name == "list_languages") answer = languages(r);
    else if (name == "list_timezones")
        answer = str("{\"list\":[%s]}",
                     format_arg_str(get_json_timezone_options(r.session(), r.p(1), r.p(2), r.language())));
    else if (name == "list_moh") answer = music_on_hold(r);
    else if (name == "list_adrbook") answer = address_book(r);
    else if (name == "list_actsync") answer = synced_contacts(r);
    else if (name == "list_confrooms") answer = conference_rooms(r);
    else if (name == "list_confs") answer = scheduled_conferences(r);
    else if (name == "list_greeting_files") answer = greeting_files(r);
    else if (name == "list_identity")
        answer = str("{\"user\":%j,\"userid\":%j}", format_arg_str(account_name(r.account)),
                     format_arg_str(str(r.account, 0)));
    rest_answer_json(r.c, answer);
}

void delete_conference(const list_request& r, const str& body) {
    const json_value request(body);
    // A body without "confid" as a string ends here without a log entry; an id that fails the
    // checks below is logged.
    if (!request.has_string(str("confid"))) return;
    const int32_t row = request.get_string(str("confid")).to_int();
    // The row number comes from the body, whereas access was checked for the account in the path.
    // The moderator test ties the two together; without it a caller could delete any schedule by
    // its number.
    if (row > 0 && schedules().exists(row) && schedules().get(row, str("moderator")).to_int() == r.account)
        return delete_scheduled_conference(row);
    log_domain_message(log_category::webserver, 2, r.domain,
                       "Cannot delete conference because ID does not match moderator ID");
}

// The classic form of the body's "list" ({"name","value"} items), each
// value trimmed of blanks, tabs, CR and LF at its ends (the blanks inside
// belong to it: "Anna Maria", an instant message, a list of numbers), a
// name given again getting its value appended after a blank, saved for the
// account.
void save_form(const list_request& r, const str& body) {
    const json_value request(body);
    if (!request.has_array(str("list"))) return;
    std::map<str, str> params;
    for (const json_value& item : request.get_array(str("list")).items()) {
        // Items that are not objects are skipped, and the rest of the list still counts.
        if (item.type() != json_type::object) continue;
        const str name = item.get_string(str("name"));
        const str value = item.get_string(str("value")).trim_set(str(" \t\r\n"));
        // `emplace` leaves an existing entry alone and reports that nothing was added, so the
        // value is appended instead: "a" given as "1" and then "2" is saved as "1 2", in the order
        // of the body.
        auto [at, added] = params.emplace(name, value);
        if (!added) at->second = str("%s %s", format_arg_str(at->second), format_arg_str(value));
    }
    // Saved in one call after the loop, so that repeated names are already joined.
    save_form_data(r.c, params, str(r.domain, 0), str(r.account, 0));
}

}  // namespace

void rest_account_list(http_request& c, int32_t domain, int32_t account, const str& method, const str& body,
                       const str& list) {
    // Checked before the list is parsed, for reading and for both actions alike.
    if (!rest_is_user(c, account)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    list_request r{c, domain, account, {}};
    for (const str& word : split_words(list, ',')) r.words.push_back(word);
    if (method == "GET") return answer_list(r);
    if (method == "POST" || method == "PUT") {
        // The caller cannot tell from the answer whether anything was deleted or saved, since the
        // same {} follows in each case.
        if (r.p(0) == "delete_conf") delete_conference(r, body);
        if (r.p(0) == "saveform") save_form(r, body);
        return rest_answer_json(c, str("{}"));
    }
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}
