// The browser client's languages, translations and help (see the header).
#include "rest/system_languages.h"

#include <set>
#include <vector>

#include "core/date_text.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "core/split_join.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/classic/form_permissions.h"
#include "web/files/help_links.h"
#include "web/files/translation_dictionary.h"
#include "web/files/translation_exports.h"
#include "web/files/translation_portal.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

// The IVR languages that are offered whatever `languages_audio` holds.
constexpr const char* built_in_ivr_languages[] = {"en", "de", "fr", "fi", "ca", "uk", "au", "gr", "ar", "jp", "pt"};

// A code as a JSON string, or with a language as {code: display name}.
str language_entry(const str& code, const str& language) {
    // With the code "de" this gives "de" in quotes when no language is asked for, and otherwise an
    // object such as {"de":"Deutsch"}, its name looked up on the dictionary page "g".
    if (language.empty()) return str("%j", format_arg_str(code));
    return str("{%j:%j}", format_arg_str(code), format_arg_str(translate_text(str("g"), code, language)));
}

str json_array(const std::vector<str>& entries) { return str("[%s]", format_arg_str(join(entries, ','))); }

// `languages_audio` split at every single blank, and the built-in codes:
// each entry once, in byte order of its text.
str ivr_languages(const str& language) {
    // The set holds finished JSON entries, so a code that is both in the setting and built in
    // appears once. Both loops must build entries with the same language, or the texts would
    // differ and the code would show up twice. A setting of "de nl" adds only "nl" to the eleven
    // built-in codes, between "jp" and "pt".
    std::set<str> entries;
    for (const str& code : split(ctrl_read_registry(setting_languages_audio), ' '))
        entries.insert(language_entry(code, language));
    for (const char* code : built_in_ivr_languages) entries.insert(language_entry(str(code), language));
    return json_array(std::vector<str>(entries.begin(), entries.end()));
}

// The setting's words in order, repeats kept.
str setting_languages(int setting, const str& language) {
    std::vector<str> entries;
    // No set here, unlike the IVR list: the administrator's order and any repeats reach the
    // client, and nothing is offered beyond the setting.
    for (const str& code : split_words(ctrl_read_registry(setting), ' ')) entries.push_back(language_entry(code, language));
    return json_array(entries);
}

// The dictionary item a path names: time zones are kept upper-cased, with
// "gmt" and its sign written "GMT+".
str dictionary_item(const str& item, bool zone_file) {
    // Items of other dictionary files keep their spelling; only time zone names are brought to the
    // form they are stored in.
    if (!zone_file) return item;
    if (item.left(3) == "gmt") return str("GMT+") + item.mid(4);
    // The test above matches lower-case "gmt" only; "GMT+3" arrives here and stays as it is, while
    // "cet" becomes "CET".
    return item.to_upper();
}

}  // namespace

void rest_system_localization(http_request& c, const str& method, const str&, const str& language) {
    if (!(method == "GET")) return rest_answer_not_found(c);
    // The four parts are finished JSON and go in with %s; %j would quote them a second time. An
    // empty language gives bare codes in the first three lists.
    rest_answer_json(c, str("{\"ivr\":%s,\"tone\":%s,\"web\":%s,\"zones\":%s}", format_arg_str(ivr_languages(language)),
                            format_arg_str(setting_languages(setting_languages_tones, language)),
                            format_arg_str(setting_languages(setting_languages_web, language)),
                            format_arg_str(get_timezone_list(language))));
}

void rest_system_dict(http_request& c, const str& method, const str& body, const str& language, const str& file,
                      const str& item) {
    // The dictionary page is the file name without its extension. `file` itself is kept, as the
    // time zone tests below look at the full name.
    const str page = strip_file_extension(file);
    if (method == "GET") {
        // Without an item the session's "itemlist" goes out just as it is stored, not quoted as a
        // JSON string. A caller without a session gets an empty body.
        if (item.empty())
            return rest_answer_json(c, c.has_session() ? form_value(c.get_session().properties, "itemlist") : str());
        const str key = dictionary_item(item, file == "timezones.xml");
        return rest_answer_json(c, str("%j", format_arg_str(translate_text(page, key, language))));
    }
    if (!(method == "POST") && !(method == "PUT")) return rest_answer_not_found(c);
    const json_value request(body);
    // Two forms of writing. Without a language in the path, the JSON object in the body names
    // file, item, language and content, and may set "keep". With one, the path names the entry and
    // the body is just the new text as a JSON string.
    if (language.empty()) {
        set_translation(strip_file_extension(request.get_string(str("file"))), request.get_string(str("item")),
                        request.get_string(str("lang")), request.get_string(str("content")), true,
                        request.get_bool(str("keep")));
    } else {
        const str key = dictionary_item(item, file == "timezones.xml" || file == "timezones");
        // A body that is not a JSON string writes the empty text, and "keep" is false in this
        // form.
        set_translation(page, key, language, request.type() == json_type::string ? request.string_ref() : str(), true,
                        false);
    }
    rest_answer_json(c, str("{}"));
}

void rest_system_help(http_request& c, const str& method, const str&, const str& language,
                      const std::list<str>& keys) {
    if (!(method == "GET")) return rest_answer_not_found(c);
    // The "#" member holds the base that help_base() gives for the language; the links follow in
    // the order of the keys asked for. Without any keys the answer holds "#" alone.
    std::vector<str> members{str("\"#\":%j", format_arg_str(help_base(language)))};
    for (const str& key : keys)
        members.push_back(str("%j:%j", format_arg_str(key), format_arg_str(help_link(key, language, true))));
    rest_answer_json(c, str("{%s}", format_arg_str(join(members, ','))));
}

void rest_system_langedit(http_request& c, const str& method, const str& body, const str&) {
    if (method == "GET") {
        // Edit mode belongs to the session, so a caller without one reads false.
        const bool on = c.has_session() && form_value(c.get_session().properties, "editmode") == "true";
        return rest_answer_json(c, str(on ? "true" : "false"));
    }
    if (!(method == "POST") && !(method == "PUT")) {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
        return rest_answer_not_found(c);
    }
    const json_value request(body);
    // Only the JSON string "true" switches edit mode on. The has_string() test keeps out a boolean
    // true, and such a value, like any other body, switches the mode off.
    const bool on = request.type() == json_type::object && request.get_string(str("editmode")) == "true" &&
                    request.has_string(str("editmode"));
    // Without a session the mode is not kept, but the request for translations below still runs
    // and the answer is "true".
    if (c.has_session()) c.get_session().properties[str("editmode")] = str(on ? "true" : "false");
    if (on) {
        request_latest_translations();
        // A translator working in another language gets the lists of what
        // that language still lacks.
        const str language = c.has_session() ? form_value(c.get_session().properties, "lang") : str();
        // The language is the one kept in the session, not one from the path; without a session it
        // is empty and no lists are written. English is left out as well.
        if (!language.empty() && !(language == "en")) export_missing_translations(language);
    }
    rest_answer_json(c, str("true"));
}
