/*
 * Reads a WebDAV multistatus answer in one pass and applies it to the account's link.
 * `carddav_parse_multistatus` keeps a stack of open elements with their resolved namespaces and
 * gathers the text of known properties in a `reading`. Each time a response element closes,
 * `end_response` uses these values to update the collection's state, remove a contact or record
 * one, and appends to `hrefs` the contacts that are new or changed. Contacts that come with a
 * vCard are also written to the address book. Changes are applied while reading, so responses
 * completed before a broken end remain in effect.
 */
#include "interfaces/connectors/carddav_multistatus.h"

#include "core/escape.h"
#include "core/format.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "trunks/address_book_entries.h"

namespace {

constexpr const char* dav_ns = "DAV:";
constexpr const char* calendar_server_ns = "http://calendarserver.org/ns/";
constexpr const char* carddav_ns = "urn:ietf:params:xml:ns:carddav";

enum class dav_value { none, href, sync_token, ctag, display_name, etag, status, address_data };

struct dav_name {
    const char* ns;
    const char* local;
    dav_value value;
};
// Properties are recognised by namespace URI and local name, never by prefix: `d:href` and
// `D:href` are the same if both prefixes are bound to "DAV:".
constexpr dav_name dav_values[] = {
    {dav_ns, "href", dav_value::href},
    {dav_ns, "sync-token", dav_value::sync_token},
    {calendar_server_ns, "getctag", dav_value::ctag},
    {dav_ns, "displayname", dav_value::display_name},
    {dav_ns, "getetag", dav_value::etag},
    {dav_ns, "status", dav_value::status},
    {carddav_ns, "address-data", dav_value::address_data},
};

// One answer's working values, kept from response to response.
struct reading {
    // `collection_seen` decides whether a token outside the collection's response counts, and
    // `limit_logged` keeps the notice about too many contacts to one per answer.
    str href, sync_token, ctag, display_name, etag, status, address_data;
    bool collection_seen = false;
    bool limit_logged = false;
};

// `close_element` stores the address data itself, because that text must not be trimmed; the last
// return completes the switch.
str& slot_of(reading& r, dav_value v) {
    switch (v) {
        case dav_value::href:
            return r.href;
        case dav_value::sync_token:
            return r.sync_token;
        case dav_value::ctag:
            return r.ctag;
        case dav_value::display_name:
            return r.display_name;
        case dav_value::etag:
            return r.etag;
        case dav_value::status:
            return r.status;
        case dav_value::address_data:
        case dav_value::none:
            break;
    }
    return r.address_data;
}

// A namespace prefix bound at a depth ("" for the default namespace).
struct binding {
    str prefix, uri;
    int depth;
};

// Searched from the newest binding back, so an inner declaration hides an outer one of the same
// prefix. An unbound prefix gives an empty URI, which matches no entry of `dav_values`.
str resolve(const std::vector<binding>& bindings, const str& prefix) {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
        if (it->prefix == prefix) return it->uri;
    return str();
}

// The colon counts as part of a name, so "d:href" is read in one piece and split into prefix and
// local name later.
bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

// The contact of a vCard 3.0 text stored for the link.
void store_vcard(const carddav_object& link, carddav_contact& contact, const str& vcard) {
    // "N:Doe;Jane;;;" gives the last name "Doe" and the first name "Jane". The names are kept in
    // the contact because `remove_contact` needs them to find the address-book entry again.
    const str& trim = whitespace_str;
    str n = header_value(vcard, str("N"), ':', trim);
    contact.last_name = n.field(0, ';');
    contact.first_name = n.field(1, ';');
    contact.work_number = header_value(vcard, str("TEL;TYPE=WORK"), ':', trim);
    contact.cell_number = header_value(vcard, str("TEL;TYPE=CELL"), ':', trim);
    contact.home_number = header_value(vcard, str("TEL;TYPE=HOME"), ':', trim);
    sync_address_book_contact(link.domain, link.account, contact.first_name, contact.last_name, contact.work_number,
                              contact.home_number, contact.cell_number);
}

// A contact the server no longer has: its entry of the address book goes
// with it (one with neither name was never stored).
void remove_contact(carddav_object& link, const str& href) {
    auto it = link.contacts.find(href);
    if (it == link.contacts.end()) return;
    // `gone` refers into the map, so the contact may be erased only after both deletions have used
    // its names.
    const carddav_contact& gone = it->second;
    if (!gone.first_name.empty() || !gone.last_name.empty()) {
        memory_table(table_id::syncedcontacts)
            .delete_where4(str("domain"), link.domain, str("user"), link.account, str("first"), gone.first_name,
                           str("name"), gone.last_name);
        remove_synced_address_book_contact(link.domain, link.account, gone.first_name, gone.last_name);
    }
    link.contacts.erase(it);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An href with its percent escapes decoded: servers write the address
// book's path with or without "%40" for the at sign of the e-mail.
str decoded_path(const str& href) {
    if (!href.contains_char('%')) return href;
    str out;
    const std::string_view v = href.view();
    for (size_t i = 0; i < v.size(); ++i) {
        // An escape needs two more characters and two hex digits: "%40" gives 4 * 16 + 0 = 64, the
        // at sign. A cut-off "%4" or a "%zz" is copied as it stands. `low` looks at the second
        // digit only after the first was valid, which keeps the index inside the text.
        int high = i + 2 < v.size() && v[i] == '%' ? hex_value(v[i + 1]) : -1;
        int low = high < 0 ? -1 : hex_value(v[i + 2]);
        if (low < 0) {
            out += v[i];
            continue;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

void end_response(carddav_object& link, reading& r, std::vector<str>& hrefs) {
    str collection("/%s/%s/lists/default/", format_arg_str(link.principal_url.from_field(2, '/')),
                   format_arg_str(link.email));
    // Decoding serves this comparison only; contacts are keyed by the href exactly as the server
    // wrote it.
    if (decoded_path(r.href) == collection) {
        link.sync_token = r.sync_token;
        r.collection_seen = true;
        link.ctag = r.ctag;
        link.display_name = r.display_name;
        return;
    }
    if (r.href.empty()) return;
    if (r.status == "HTTP/1.1 404 Not Found") {
        remove_contact(link, r.href);
        // The values outlive the response, so a status left standing would make the next response
        // without one look deleted too.
        r.status = str();
        return;
    }
    auto it = link.contacts.find(r.href);
    if (it == link.contacts.end()) {
        // The limit stops new contacts only: those already in the link are found above and still
        // updated.
        if (static_cast<int>(link.contacts.size()) >= carddav_max_contacts) {
            if (!r.limit_logged)
                log_domain_message(log_category::webclient, 5, link.domain.to_int(),
                                   "Carddav: Too many contacts; the further ones are left out.");
            r.limit_logged = true;
            return;
        }
        it = link.contacts.try_emplace(r.href).first;
    }
    carddav_contact& contact = it->second;
    // Must run before the new etag is stored below. With a sync token held, a stored "a1" against
    // an answered "a1" is not listed, while "a2" is. A contact just added has an empty etag and is
    // listed as soon as the server gives one.
    if (link.sync_token.empty() || !(contact.etag == r.etag)) hrefs.push_back(r.href);
    contact.href = r.href;
    contact.etag = r.etag;
    // Without version 3.0 data the contact keeps just its href and etag. Its names then stay
    // empty, and `remove_contact` has no table rows to delete for it.
    if (header_value(r.address_data, str("VERSION"), ':', whitespace_str) == "3.0")
        store_vcard(link, contact, r.address_data);
}

}  // namespace

str carddav_email_path(const str& email) {
    static const char hex[] = "0123456789ABCDEF";
    str out;
    for (char c : email.view()) {
        // Letters, digits, "-", ".", "_", "~" and the at sign stay; other bytes become escapes, so
        // '+' (0x2B) turns into "%2B".
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '@';
        if (keep) {
            out += c;
            continue;
        }
        out += '%';
        // The cast to unsigned matters where `char` is signed: a byte from 0x80 up would otherwise
        // give a negative index.
        out += hex[static_cast<uint8_t>(c) >> 4];
        out += hex[static_cast<uint8_t>(c) & 15];
    }
    return out;
}

void carddav_parse_multistatus(carddav_object& link, const str& body, std::vector<str>& hrefs) {
    const std::string_view v = body.view();
    const size_t n = v.size();
    reading r;
    std::vector<binding> bindings;
    std::vector<std::pair<str, str>> open;  // namespace and local name by depth
    dav_value capturing = dav_value::none;
    size_t capture_depth = 0;
    str text;
    // Ends the innermost open element: its value, the end of a response or
    // of the document, its namespace bindings.
    auto close_element = [&] {
        const size_t depth = open.size();
        // Only the element that began the capture ends it; elements nested inside add their text
        // to the same value.
        if (capturing != dav_value::none && depth == capture_depth) {
            str value = xml_unescape(text);
            if (capturing == dav_value::address_data)
                r.address_data = value;
            else
                slot_of(r, capturing) = value.trim_set(whitespace_str);
            capturing = dav_value::none;
        }
        // These names refer into the stack, so the element is popped last.
        const auto& [ns, local] = open.back();
        if (ns == dav_ns && local == "response") end_response(link, r, hrefs);
        // A token given directly under the multistatus is taken when the document ends and no
        // collection response brought one. Until then the link's earlier token governs which hrefs
        // are listed.
        if (ns == dav_ns && local == "multistatus" && !r.collection_seen && !r.sync_token.empty())
            link.sync_token = r.sync_token;
        while (!bindings.empty() && bindings.back().depth == static_cast<int>(depth)) bindings.pop_back();
        open.pop_back();
    };
    size_t i = 0;
    auto skip_past = [&](const char* end) {
        size_t at = v.find(end, i);
        i = at == std::string_view::npos ? n : at + strlen(end);
    };
    while (i < n) {
        size_t lt = v.find('<', i);
        size_t text_end = lt == std::string_view::npos ? n : lt;
        if (capturing != dav_value::none) text.append(v.data() + i, static_cast<int>(text_end - i));
        // With no further tag the reading stops. A value whose element has not closed is dropped,
        // since only `close_element` stores values.
        if (lt == std::string_view::npos) break;
        i = lt;
        if (v.compare(i, 4, "<!--") == 0) {
            skip_past("-->");
            continue;
        }
        // Has to be tested before the general "<!" case, which would end the section at the first
        // '>' inside it.
        if (v.compare(i, 9, "<![CDATA[") == 0) {
            size_t end = v.find("]]>", i + 9);
            if (end == std::string_view::npos) break;
            if (capturing != dav_value::none) text.append(v.data() + i + 9, static_cast<int>(end - i - 9));
            i = end + 3;
            continue;
        }
        if (v.compare(i, 2, "<?") == 0 || v.compare(i, 2, "<!") == 0) {
            skip_past(">");
            continue;
        }
        bool closing = i + 1 < n && v[i + 1] == '/';
        size_t name_start = i + (closing ? 2 : 1), k = name_start;
        while (k < n && is_name_byte(v[k])) ++k;
        str qname(v.data() + name_start, static_cast<int>(k - name_start));
        // The rest of the tag: attributes, quoted values may hold '>'.
        std::vector<std::pair<str, str>> attributes;
        bool self_closing = false;
        while (k < n && v[k] != '>') {
            if (v[k] == '/') {
                self_closing = true;
                ++k;
                continue;
            }
            if (!is_name_byte(v[k])) {
                ++k;
                continue;
            }
            size_t a = k;
            while (k < n && is_name_byte(v[k])) ++k;
            str attribute(v.data() + a, static_cast<int>(k - a));
            while (k < n && (v[k] == ' ' || v[k] == '\t' || v[k] == '\r' || v[k] == '\n')) ++k;
            // An attribute without a value is dropped; the scan goes on from where it stopped.
            if (k >= n || v[k] != '=') continue;
            ++k;
            while (k < n && (v[k] == ' ' || v[k] == '\t' || v[k] == '\r' || v[k] == '\n')) ++k;
            if (k >= n || (v[k] != '"' && v[k] != '\'')) continue;
            char quote = v[k++];
            size_t value_start = k;
            while (k < n && v[k] != quote) ++k;
            attributes.emplace_back(attribute,
                                    xml_unescape(str(v.data() + value_start, static_cast<int>(k - value_start))));
            if (k < n) ++k;
        }
        if (k >= n) break;
        i = k + 1;
        if (closing) {
            if (!open.empty()) close_element();
            continue;
        }
        if (qname.empty()) continue;
        // Too deep a nesting ends the reading and bounds the stack.
        if (static_cast<int>(open.size()) >= carddav_max_depth) break;
        // The depth this element will have once pushed: the root's bindings carry 1 and are
        // removed when it closes with one element open.
        const int depth = static_cast<int>(open.size()) + 1;
        // Declarations come before the name is resolved, because an element may use a prefix it
        // declares itself, as in `<d:multistatus xmlns:d="DAV:">`, where `mid(6)` leaves "d".
        for (const auto& [attribute, value] : attributes) {
            if (attribute == "xmlns") bindings.push_back({str(), value, depth});
            if (attribute.left(6) == "xmlns:") bindings.push_back({attribute.mid(6), value, depth});
        }
        // "d:href" gives "d" and "href". A name without a colon has an empty prefix, the key under
        // which the default namespace is bound.
        str prefix = qname.contains_char(':') ? qname.field(0, ':') : str();
        str local = qname.contains_char(':') ? qname.from_field(1, ':') : qname;
        open.emplace_back(resolve(bindings, prefix), local);
        // Only a response's own status tells that its resource is gone; a
        // property's status (inside propstat) says nothing about that.
        const bool response_child =
            open.size() >= 2 && open[open.size() - 2].first == dav_ns && open[open.size() - 2].second == "response";
        if (capturing == dav_value::none) {
            for (const dav_name& d : dav_values) {
                if (d.value == dav_value::status && !response_child) continue;
                if (open.back().first == d.ns && local == d.local) {
                    capturing = d.value;
                    capture_depth = static_cast<size_t>(depth);
                    text = str();
                }
            }
        }
        // An empty element such as `<d:getetag/>` has begun a capture just above and ends it here,
        // so it stores an empty value over the one from an earlier response.
        if (self_closing) close_element();
    }
}
