/*
 * Looks the language up anew for each text and passes it to the dictionary.
 */
#include "web/http/connection_translation.h"

#include "provisioning/languages.h"
#include "web/files/translation_dictionary.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

str connection_language(http_request& c) {
    str language;
    if (c.has_session()) {
        const auto& properties = c.get_session().properties;
        if (auto it = properties.find(str("lang")); it != properties.end()) language = it->second;
    }
    // A session with an empty "lang" is treated like one without it.
    return language.empty() ? system_web_language() : language;
}

str translate_for_connection(http_request& c, const str& file, const str& item) {
    return translate_text(file, item, connection_language(c));
}
