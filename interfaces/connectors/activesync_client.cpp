#include "interfaces/connectors/activesync_client.h"

#include "accounts/account_settings.h"
#include "core/encoding.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/xml.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/connectors/activesync_import.h"
#include "interfaces/connectors/activesync_object.h"
#include "interfaces/connectors/wbxml.h"
#include "net/webclient.h"
#include "system/location_scope.h"
#include "web/http/url_encode.h"

namespace {

constexpr int32_t activesync_timeout_ms = 10000;
constexpr int32_t activesync_attempts = 3;
const char* const user_agent_header = "User-Agent: QAMR\r\n";
const char* const wbxml_type_header = "Content-Type: application/vnd.ms-sync.wbxml\r\n";
const char* const command_url =
    "%s/Microsoft-Server-ActiveSync?Cmd=%s&User=%s&DeviceId=v140Device&DeviceType=SmartPhone";

void activesync_log(const activesync_object& object, const str& text) {
    log_domain_message_lazy(log_category::webclient, 5, object.domain.to_int(), [&] { return text; });
}

bool is_success(int32_t status) { return status >= 200 && status <= 299; }

// "scheme://host" of an URL (runs of "/" count as one).
str url_origin(const str& url) {
    return str("%s//%s", format_arg_str(url.field(0, '/')), format_arg_str(url.field(1, '/')));
}

bool is_https(const str& url) { return url.field(0, '/').equals_nocase("https:"); }

void activesync_send(const activesync_object& object, const str& url, const str& body, const char* header_a,
                     const str& header_b, const str& header_c, webclient_callback callback, bool post) {
    str key = update_object(object);
    str scheme, host, path;
    split_url(url.find(str("://")) < 0 ? str("http://") + url : url, scheme, host, path);
    http_header_list headers;
    if (post) {
        // One line whatever the length of the credentials.
        str credentials("%s:%s", format_arg_str(object.user), format_arg_str(object.password));
        headers.add(str("Authorization"), str("Basic ") + base64_encode(credentials, -1), true);
        headers.parse(str(header_a) + header_c + header_b);
    }
    webclient::send_request(object.domain.to_int(), key, scheme, host, path, str(post ? "POST" : "GET"),
                            post ? body : str(), headers, callback, activesync_timeout_ms, activesync_timeout_ms,
                            activesync_attempts, object.check_certificate, false, path);
}

str autodiscover_request(const str& user) {
    return str(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<Autodiscover xmlns=\"http://schemas.microsoft.com/exchange/autodiscover/mobilesync/requestschema/"
        "2006\">\r\n<Request>\r\n<EMailAddress>%s</EMailAddress>\r\n"
        "<AcceptableResponseSchema>http://schemas.microsoft.com/exchange/autodiscover/mobilesync/"
        "responseschema/2006</AcceptableResponseSchema>\r\n</Request>\r\n</Autodiscover>",
        format_arg_str(xml_escape(user)));
}

void activesync_discover(const activesync_object& object, bool post) {
    activesync_log(object, str("Activesync: Start discovery."));
    activesync_send(object, object.server_url, post ? autodiscover_request(object.user) : str(), "",
                    str(post ? "Content-Type: text/xml\r\n" : ""), str(), activesync_on_discover, post);
}

str command(const activesync_object& object, const char* name) {
    return str(command_url, format_arg_str(object.server_url), format_arg_str(str(name)),
               format_arg_str(url_encode(object.user.field(0, '@'))));
}

void activesync_folder_sync(const activesync_object& object) {
    activesync_log(object, str("Activesync: Start syncing."));
    activesync_send(object, command(object, "FolderSync"), wbxml_folder_sync_body(), user_agent_header,
                    str(wbxml_type_header), object.protocol_header, activesync_on_folder_sync, true);
}

void activesync_first_sync(const activesync_object& object, const str& folder) {
    activesync_send(object, command(object, "Sync"), wbxml_sync_body(str("0"), folder), user_agent_header,
                    str(wbxml_type_header), object.protocol_header, activesync_on_first_sync, true);
}

void activesync_next_sync(const activesync_object& object, const str& sync_key, const str& collection) {
    activesync_send(object, command(object, "Sync"), wbxml_sync_body(sync_key, collection), user_agent_header,
                    str(wbxml_type_header), object.protocol_header, activesync_on_sync, true);
}

// The answer's object; false (logged to the global log only) when the key
// holds no configured one.
bool answer_object(const str& key, activesync_object& object) {
    object = account_object<activesync_object>(key);
    if (object.is_configured()) return true;
    log_message(log_category::webclient, 5,
                "Activesync: Could not find valid response object for corresponding request.");
    return false;
}

// The object of a successful Sync answer; false when there is none or the
// answer failed (logged with the number of its step).
bool sync_answer(const str& key, int32_t status, int step, activesync_object& object) {
    if (!answer_object(key, object)) return false;
    if (is_success(status)) return true;
    activesync_log(object,
                   str("Activesync: Syncing failed %d. Error code = %d", format_arg_int(step), format_arg_int(status)));
    return false;
}

// The status, sync key and collection id of the first collection of a
// rendered Sync answer, and the collection itself.
struct sync_collection {
    str status, sync_key, collection_id, more, commands;
};
sync_collection read_collection(const str& xml) {
    str collections;
    xml_node(xml, 0).get_child_contents(str("Collections"), collections);
    sync_collection c;
    xml_node(collections, 0)
        .get_child_contents(str("Status"), c.status, str("SyncKey"), c.sync_key, str("CollectionId"), c.collection_id,
                            str("MoreAvailable"), c.more, str("Commands"), c.commands);
    c.status = wbxml_text(c.status);
    c.sync_key = wbxml_text(c.sync_key);
    c.collection_id = wbxml_text(c.collection_id);
    return c;
}

void activesync_parse_folder_sync(const activesync_object& object, const str& body) {
    str xml = wbxml_to_xml(body);
    if (xml.empty()) {
        activesync_log(object, str("Activesync Error: Failure in response level 1."));
        return;
    }
    str status, changes;
    xml_node(xml, 0).get_child_contents(str("Status"), status, str("Changes"), changes);
    status = wbxml_text(status);
    if (!(status == "1")) {
        activesync_log(object, str("Activesync Status Error: Failure 1. Status = %s", format_arg_str(status)));
        return;
    }
    xml_node count(xml_next_element(changes), 0);
    if (!(count.name() == "Count")) return;
    for (int32_t n = wbxml_text(count.content()).to_int(); n > 0 && !changes.empty(); --n) {
        str server_id, type;
        xml_node(xml_take_element(changes), 0).get_child_contents(str("ServerId"), server_id, str("Type"), type);
        if (wbxml_text(type) == object.folder_type) activesync_first_sync(object, wbxml_text(server_id));
    }
}

void activesync_parse_first_sync(const activesync_object& object, const str& body) {
    str xml = wbxml_to_xml(body);
    if (xml.empty()) {
        activesync_log(object, str("Activesync Error: Failure in response level 2."));
        return;
    }
    sync_collection c = read_collection(xml);
    if (!(c.status == "1")) {
        activesync_log(object, str("Activesync Status Error: Failure 2. Status = %s", format_arg_str(c.status)));
        return;
    }
    activesync_next_sync(object, c.sync_key, c.collection_id);
}

void activesync_parse_sync(activesync_object& object, const str& body) {
    activesync_log(object, str("Activesync: Syncing ..."));
    str xml = wbxml_to_xml(body);
    if (xml.empty()) {
        activesync_log(object, str("Activesync Error: Failure in response level 3."));
        return;
    }
    sync_collection c = read_collection(xml);
    // The rendering opens `MoreAvailable` around the commands that follow it.
    str commands = c.more.empty() ? c.commands : xml_node(c.more, 0).content();
    if (!(c.status == "1")) {
        activesync_log(object, str("Activesync Status Error: Failure 3. Status = %s", format_arg_str(c.status)));
        return;
    }
    if (object.folder_type == "9") {
        activesync_import_contacts(object, commands);
        if (!c.more.empty()) {
            activesync_next_sync(object, c.sync_key, c.collection_id);
            return;
        }
        activesync_log(object, str("Activesync: Syncing contacts complete."));
        if (!object.calendar) return;
        object.folder_type = str("8");
        activesync_folder_sync(object);
        return;
    }
    activesync_import_calendar(object, commands);
    object.folder_type = str("9");
    update_object(object);
    activesync_log(object, str("Activesync: Syncing calendar complete."));
}

// Still set up for a periodic run: the account exists with its user name
// and password.
bool still_configured(const activesync_object& object) {
    int32_t account = object.account.to_int();
    return memory_table(table_id::users).exists(account) &&
           !get_account_setting(account, str("actsync_username")).empty() &&
           !get_account_setting(account, str("actsync_password")).empty();
}

}  // namespace

void activesync_start(int32_t domain, int32_t account, const str& user, const str& password, const str& address,
                      bool check_certificate, bool calendar, const str& room, const str& interval) {
    activesync_object object =
        account_object<activesync_object>(str("%d:%d", format_arg_int(domain), format_arg_int(account)));
    if (!object.is_configured()) object = activesync_object();
    object.domain = str(domain, 0);
    object.account = str(account, 0);
    object.user = user;
    object.password = password;
    object.attempts = 0;
    object.marker = activesync_marker;
    object.calendar = calendar;
    object.folder_type = str("9");
    object.room = room;
    object.check_certificate = check_certificate;
    object.interval = interval.to_int() * 60;
    object.protocol_header = str("MS-ASProtocolVersion: 14.0\r\n");
    if (object.elapsed <= 59) {
        update_object(object);
        return;
    }
    object.elapsed = 0;
    if (address.empty()) {
        object.server_url =
            str("http://autodiscover.%s/autodiscover/autodiscover.xml", format_arg_str(user.from_field(1, '@')));
        activesync_discover(object, false);
        return;
    }
    object.server_url = address;
    activesync_folder_sync(object);
}

void activesync_timer_sync(int32_t seconds) {
    location_scope scope("Activesync timer");
    ctrl_run_mutex.must_own("activesync_timer_sync", 1);
    for (auto& entry : account_objects<activesync_object>()) {
        activesync_object object = entry.second;
        if (!object.is_configured()) continue;
        object.elapsed += static_cast<uint32_t>(seconds);
        if (object.interval == 0 || object.elapsed < static_cast<uint32_t>(object.interval)) {
            update_object(object);
            continue;
        }
        if (!still_configured(object)) {
            object.marker = 0;
            update_object(object);
            continue;
        }
        object.folder_type = str("9");
        object.elapsed = 0;
        activesync_folder_sync(object);
    }
}

void activesync_on_discover(const str& key, const str&, const str&, int32_t status, const str& body,
                            const http_header_list& headers) {
    activesync_object object;
    if (!answer_object(key, object)) return;
    if (is_success(status)) {
        activesync_log(object, str("Activesync: OK"));
        str response, url;
        xml_node(body, 1).get_child_contents(str("Response"), response);
        while (!response.empty()) {
            str settings;
            xml_node(xml_take_element(response), 0).get_child_contents(str("Settings"), settings);
            xml_node server(settings, 0);
            if (server.name() == "Server") server.get_child_contents(str("Url"), url);
        }
        url = url.trim_set(whitespace_str);
        if (url.empty()) return;
        if (!is_https(url)) {
            activesync_log(object, str("Activesync: Discovery failed."));
            return;
        }
        object.server_url = url_origin(url);
        activesync_folder_sync(object);
        return;
    }
    if (status >= 300 && status <= 399) {
        activesync_log(object, str("Activesync: Redirection."));
        str location = headers.get(str("Location"));
        if (location.empty()) return;
        if (!is_https(location)) {
            activesync_log(object, str("Activesync: Discovery failed."));
            return;
        }
        object.attempts += 1;
        object.server_url = url_origin(location);
        if (object.attempts > 2)
            activesync_folder_sync(object);
        else
            activesync_discover(object, true);
        return;
    }
    if (status == 0 || (status >= 400 && status <= 499)) {
        activesync_log(object, status == 0 ? str("Activesync: Timeout.")
                                           : str("Activesync: Error code = %d", format_arg_int(status)));
        object.server_url = str("https://%s", format_arg_str(object.server_url.from_field(1, '/')));
        object.attempts += 1;
        if (object.attempts > 1) {
            update_object(object);
            activesync_log(object, str("Activesync: Discovery failed."));
            return;
        }
        activesync_discover(object, true);
        return;
    }
    activesync_log(object, str("Activesync: Discovery failed. Error code = %d", format_arg_int(status)));
}

void activesync_on_folder_sync(const str& key, const str&, const str&, int32_t status, const str& body,
                               const http_header_list& headers) {
    activesync_object object;
    if (!answer_object(key, object)) return;
    if (is_success(status)) {
        activesync_parse_folder_sync(object, body);
        return;
    }
    if (status == 451) {
        activesync_log(object, str("Activesync: Syncing failed 1. Error code = %d. Trying suggested location.",
                                   format_arg_int(status)));
        str location = headers.get(str("X-MS-Location"));
        if (location.empty()) return;
        object.attempts += 1;
        if (object.attempts > 4 || !is_https(location)) {
            update_object(object);
            activesync_log(object, str("Activesync: Syncing failed 1. Error code = %d. Suggested location failed.",
                                       format_arg_int(status)));
            return;
        }
        object.server_url = url_origin(location);
        activesync_folder_sync(object);
        return;
    }
    if (status == 400) {
        activesync_log(object, str("Activesync: Syncing failed 1. Error code = %d. Trying another version.",
                                   format_arg_int(status)));
        object.protocol_header = str("MS-ASProtocolVersion: 12.1\r\n");
        object.attempts += 1;
        if (object.attempts > 4) {
            update_object(object);
            activesync_log(object, str("Activesync: Syncing failed 1. Error code = %d. Other version failed.",
                                       format_arg_int(status)));
            return;
        }
        activesync_folder_sync(object);
        return;
    }
    activesync_log(object, str("Activesync: Syncing failed 1. Error code = %d", format_arg_int(status)));
}

void activesync_on_first_sync(const str& key, const str&, const str&, int32_t status, const str& body,
                              const http_header_list&) {
    activesync_object object;
    if (sync_answer(key, status, 2, object)) activesync_parse_first_sync(object, body);
}

void activesync_on_sync(const str& key, const str&, const str&, int32_t status, const str& body,
                        const http_header_list&) {
    activesync_object object;
    if (sync_answer(key, status, 3, object)) activesync_parse_sync(object, body);
}
