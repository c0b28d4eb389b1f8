/*
 * Serves web files by path, with the viewer's session deciding whose stored copy is seen.
 * serve_file settles the owner, fetches the content, offers it to the byte-range service when
 * there is a session, and then sends it either as a page through the template processor or as a
 * plain file with its date. The service slots are shared by the whole process and may be empty, so
 * each is tested before it is called.
 */
#include "web/http/static_files.h"

#include "core/json.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/script_names.h"
#include "net/ip_adr.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"
#include "web/http/responses.h"
#include "web/http/stored_file_policy.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
struct extension_type {
    const char* ending;
    const char* type;
};
// Page endings are not listed: serve_file asks page_type first, and folder_file_type tests ".htm"
// and ".html" itself.
constexpr extension_type extension_types[] = {
    {".gif", "image/gif"},     {".jpg", "image/jpeg"},   {".png", "image/png"},     {".tif", "image/tiff"},
    {".bmp", "image/bmp"},     {".ico", "image/x-icon"}, {".css", "text/css"},      {".wav", "audio/wav"},
    {".svg", "image/svg+xml"}, {".js", "application/javascript"},
};

// A null result means "not a page" and sends serve_file down the plain file branch. Text and XML
// files count as pages too, so they also pass through the template processor.
const char* page_type(const str& path) {
    if (path.ends_with(".txt")) return "text/plain";
    if (path.ends_with(".xml")) return "text/xml";
    if (path.ends_with(".htm") || path.ends_with(".html")) return "text/html";
    return nullptr;
}

// Runs the page through the template processor and, in edit mode, lists
// the translatable items of the page in the session's "itemlist".
void send_page(http_request& c, const str& content, const str& path, const char* type, const char* policy_lines) {
    static const str editmode("editmode");
    c.suppress_output = 0;
    http_session& session = c.get_session();
    bool edit_mode = session.properties[editmode] == "true";
    // Only a whole document, known by its first 15 characters in any case, starts a new list. A
    // fragment adds to the items already gathered.
    if (edit_mode && content.left(15).to_lower() == "<!doctype html>") c.edit_items.clear();
    if (static_file_services_to_install().process_page_template)
        static_file_services_to_install().process_page_template(c, content, path);
    else
        c.page_output.push_back(content);
    if (edit_mode) {
        str language = c.has_session() ? session.properties[str("lang")] : str();
        if (language.empty()) language = str("en");
        str items;
        for (const auto& [file, item] : c.edit_items) {
            if (!items.empty()) items += ',';
            items += str("{\"item\":%j,\"file\":%j,\"content\":%j}", format_arg_str(item), format_arg_str(file),
                         format_arg_str(translate_text(file, item, language)));
        }
        // Without items this stores "[]", so in edit mode the property holds an array after every
        // page.
        session.properties[str("itemlist")] = str("[%s]", format_arg_str(items));
    }
    c.send_body(str(type), str(), policy_lines);
}
}  // namespace

// One instance, built at the first call. It is handed out by reference, so whoever fills a slot
// changes what serve_file and send_page see.
static_file_services& static_file_services_to_install() {
    static no_destroy<static_file_services> services;
    return services.value;
}

// Gives domain, account and the lowest tier whose copies count. The script test must stay ahead of
// the tests by level: a user of domain 5 gets that domain and the account for a picture, but 0 and
// 0 for a page script.
web_copy_owner viewer_copy_owner(const http_request& c, const str& path) {
    const int32_t level = c.has_session() ? c.get_session().level : session_level_none;
    if (level == session_level_none) return {0, 0, access_tier::super_admin};
    const access_tier tier = tier_of_level(level);
    if (is_page_script(path)) return {0, 0, tier};
    if (level == session_level_domain_admin) return {c.domain_id, 0, tier};
    if (level == session_level_user) return {c.domain_id, c.user_id, tier};
    return {0, 0, tier};
}

str mime_type_by_extension(const str& name) {
    for (const extension_type& e : extension_types)
        if (name.ends_with(e.ending)) return str(e.type);
    return str("application/octet-stream");
}

str folder_file_type(const str& name) {
    if (name.ends_with(".htm") || name.ends_with(".html")) return str("text/html");
    return mime_type_by_extension(name);
}

bool http_request::serve_file(const str& path, const str& if_modified_since, int32_t domain, int32_t user,
                              const char* more_lines) {
    // Scripts are served only from "js/".
    if (is_page_script(path) && path.left(3) != "js/") {
        send_error_page(str("404 Not Found"), str("File %s not found.", format_arg_str(path)),
                        str("This file was not found or is not accessible"));
        return false;
    }
    str last_modified, content;
    // The copies of the domain named by the caller (a domain's pictures)
    // count only without a session, and never for a script.
    web_copy_owner owner = viewer_copy_owner(*this, path);
    // Only domain and account are replaced; the lowest tier stays the one viewer_copy_owner chose
    // for a visitor. With a session the caller's domain is ignored.
    if (!has_session() && domain != 0 && !is_page_script(path)) owner = {domain, user, owner.lowest};
    file_origin origin;
    content = get_viewer_file(path, last_modified, owner, origin);
    // True means the service has sent its answer, so nothing more may be sent here. False goes on
    // to the normal answer.
    if (has_session() && static_file_services_to_install().send_file_range &&
        static_file_services_to_install().send_file_range(*this, content, last_modified))
        return true;
    // An empty file that has a date exists and is served. Only an empty content together with an
    // empty date means not found.
    if (content.empty() && last_modified.empty()) {
        log_domain_message(log_category::webserver, 8, domain > 0 ? domain : 0, "Web Server: File %s not found (%s)",
                           format_arg_str(path), format_arg_str(peer.to_string()));
        http_session& session = get_session();
        send_error_page(str("404 Not Found"), str("File %s not found.", format_arg_str(path)),
                        session.properties[str("err_web")]);
        // The message is shown once: it is cleared after the error page has used it, so the next
        // missing file does not repeat it.
        session.properties[str("err_web")] = str();
        return false;
    }
    // Pages leave by this branch, where neither if_modified_since nor more_lines is used.
    if (const char* type = page_type(path)) {
        send_page(*this, content, path, type, stored_file_lines(origin, path, str(type)));
        return true;
    }
    const str type = mime_type_by_extension(path);
    // A stored file's own lines carry the sandbox a caller may ask for.
    const char* stored_lines = stored_file_lines(origin, path, type);
    // The caller's lines apply only if the stored file policy gave none, so a caller cannot
    // replace the sandbox of a stored file.
    send_file_answer(*this, content, {type, last_modified, true, *stored_lines ? stored_lines : more_lines},
                     if_modified_since);
    return true;
}
