#include "interfaces/connectors/carddav_sync.h"

#include "core/callback.h"
#include "core/clock.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/log.h"
#include "core/timer.h"
#include "interfaces/connectors/carddav_multistatus.h"
#include "net/webclient.h"
#include "system/location_scope.h"

namespace {

constexpr int32_t periodic_sync_s = 900;
const char* const carddav_xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char* const propfind_start = "<d:propfind xmlns:d=\"DAV:\" xmlns:cs=\"http://calendarserver.org/ns/\">";
const char* const xml_content_type = "application/xml; charset=utf-8";
const char* const text_xml_content_type = "text/xml; charset=utf-8";

void send(const carddav_object& link, const char* method, const char* content_type, const str& body, int32_t attempts,
          webclient_callback callback) {
    str url("%s/%s/lists/default", format_arg_str(link.principal_url), format_arg_str(carddav_email_path(link.email)));
    str scheme, host, path;
    split_url(url, scheme, host, path);
    http_header_list headers(str("Content-type"), str(content_type));
    headers.add(str("Depth"), str("1"));
    headers.add(str("Authorization"), str("Bearer ") + link.access_token, true);
    webclient::send_request(link.domain.to_int(), link.account, scheme, host, path, str(method), body, headers,
                            callback, 15000, 15000, attempts, true, false, path);
}

// The answer's link when the answer succeeded; nullptr (logged) otherwise.
carddav_object* answer_link(const str& account, const char* what, const char* failure, int32_t status) {
    log_message(log_category::webclient, 9,
                str("Carddav: %s response: code=%d", format_arg_str(str(what)), format_arg_int(status)));
    auto it = carddav_objects().find(account.to_int());
    if (it == carddav_objects().end()) {
        log_message(log_category::webclient, 5,
                    str("Carddav: %s response: No carddav object found.", format_arg_str(str(what))));
        return nullptr;
    }
    if (status >= 200 && status <= 299) return &it->second;
    log_domain_message(log_category::webclient, 5, it->second.domain.to_int(), "Carddav: %s. Error code = %d",
                       format_arg_str(str(failure)), format_arg_int(status));
    return nullptr;
}

void arm_periodic_sync(carddav_object& link) {
    link.periodic_sync_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(periodic_sync_s)),
                                      callback_argument(carddav_token_sync, link.account));
}

}  // namespace

void carddav_list_contacts(const carddav_object& link) {
    send(link, "PROPFIND", xml_content_type,
         str("%s%s<d:prop><d:displayname /><d:getetag /></d:prop></d:propfind>",
             format_arg_str(str(carddav_xml_declaration)), format_arg_str(str(propfind_start))),
         3, carddav_on_initial_list);
}

void carddav_multiget(const carddav_object& link, const std::vector<str>& hrefs) {
    str list;
    for (const str& href : hrefs) list += str("<d:href>%s</d:href>\r\n", format_arg_str(xml_escape(href)));
    send(link, "REPORT", text_xml_content_type,
         str("%s<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop>"
             "<d:getetag/><c:address-data/></d:prop>%s</c:addressbook-multiget>",
             format_arg_str(str(carddav_xml_declaration)), format_arg_str(list)),
         1, carddav_on_contacts);
}

void carddav_get_sync_token(const carddav_object& link) {
    send(link, "PROPFIND", xml_content_type,
         str("%s%s<d:prop><d:sync-token /></d:prop></d:propfind>", format_arg_str(str(carddav_xml_declaration)),
             format_arg_str(str(propfind_start))),
         1, carddav_on_sync_token);
}

void carddav_sync_collection(const carddav_object& link) {
    send(link, "REPORT", text_xml_content_type,
         str("%s<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>%s</d:sync-token><d:sync-level>1</d:sync-level>"
             "<d:prop><d:getetag/></d:prop></d:sync-collection>",
             format_arg_str(str(carddav_xml_declaration)), format_arg_str(xml_escape(link.sync_token))),
         1, carddav_on_sync_collection);
}

void carddav_on_initial_list(const str& account, const str&, const str&, int32_t status, const str& body,
                             const http_header_list&) {
    carddav_object* link = answer_link(account, "initial sync", "Initial sync failed", status);
    if (!link) return;
    std::vector<str> hrefs;
    carddav_parse_multistatus(*link, body, hrefs);
    if (!hrefs.empty()) carddav_multiget(*link, hrefs);
    arm_periodic_sync(*link);
}

void carddav_on_contacts(const str& account, const str&, const str&, int32_t status, const str& body,
                         const http_header_list&) {
    carddav_object* link = answer_link(account, "contacts", "Failed to get contacts", status);
    if (!link) return;
    std::vector<str> hrefs;
    carddav_parse_multistatus(*link, body, hrefs);
    if (link->sync_token.empty()) carddav_get_sync_token(*link);
}

void carddav_on_sync_token(const str& account, const str&, const str&, int32_t status, const str& body,
                           const http_header_list&) {
    carddav_object* link = answer_link(account, "sync token", "Failed to get sync token", status);
    if (!link) return;
    std::vector<str> hrefs;
    carddav_parse_multistatus(*link, body, hrefs);
}

void carddav_on_sync_collection(const str& account, const str&, const str&, int32_t status, const str& body,
                                const http_header_list&) {
    carddav_object* link = answer_link(account, "new sync token", "Failed to get new sync token", status);
    if (!link) return;
    std::vector<str> hrefs;
    carddav_parse_multistatus(*link, body, hrefs);
    if (!hrefs.empty()) carddav_multiget(*link, hrefs);
    arm_periodic_sync(*link);
}

void carddav_token_sync(const str& account) {
    location_scope scope("CardDAV token sync");
    auto it = carddav_objects().find(account.to_int());
    if (it == carddav_objects().end()) {
        log_message(log_category::webclient, 5, "Carddav: No carddav object found.");
        return;
    }
    carddav_sync_collection(it->second);
}
