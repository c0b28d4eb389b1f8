// The e-mail queue: the disk table "emails", one row per waiting e-mail.
//
// Columns: "adr" (the server text, indexed), "body", "retry", "domain",
// "to" (a JSON array of texts), "addresses" and "header" (JSON arrays of
// [kind, address] and [name, value] pairs).  Row ids grow with the time of
// storing, so a server's oldest e-mail is its lowest row.  Rows are read
// back leniently: a column that is no JSON array gives an empty list, and a
// row without recipients or body is deleted when it is reached.
#include <vector>

#include "core/format.h"
#include "core/json.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "interfaces/email/email_client.h"

namespace {

disk_table& emails_table() { return disk_table_of(table_id::emails); }

str json_pairs(const std::vector<str_pair>& pairs) {
    std::vector<str> items;
    items.reserve(pairs.size());
    for (const str_pair& p : pairs) items.push_back(str("[%j,%j]", format_arg_str(p.name), format_arg_str(p.value)));
    return str("%j", format_arg_list(items));
}

str json_texts(const std::vector<str>& texts) {
    std::vector<str> items;
    items.reserve(texts.size());
    for (const str& t : texts) items.push_back(str("%j", format_arg_str(t)));
    return str("%j", format_arg_list(items));
}

std::vector<str_pair> read_pairs(const str& text) {
    std::vector<str_pair> out;
    json_value v(text);
    for (const json_value& item : v.items()) {
        const json_value::item_list& pair = item.items();
        if (pair.size() >= 2) out.push_back({pair[0].string_ref(), pair[1].string_ref()});
    }
    return out;
}

std::vector<str> read_texts(const str& text) {
    std::vector<str> out;
    json_value v(text);
    for (const json_value& item : v.items()) out.push_back(item.string_ref());
    return out;
}

bool is_internal_header(const str& name) { return name.left(1) == "-" || name == "sms"; }

}  // namespace

void email_client::queue(const email_message& message) {
    if (static_cast<int32_t>(message.headers.size()) > email_entry_limit ||
        static_cast<int32_t>(message.addresses.size()) > email_entry_limit) {
        log(1, str("%s: Email too big", format_arg_str(name)));
        return;
    }
    email_message copy = message;
    std::erase_if(copy.headers, [](const str_pair& h) { return is_internal_header(h.name); });
    store_email(copy);
    str to = copy.address_of(str("to"));
    if (state != email_state::idle) {
        log(7, str("%s: Adding email to %s", format_arg_str(name), format_arg_str(to)));
        return;
    }
    log(7, str("%s: Scheduling email to %s", format_arg_str(name), format_arg_str(to)));
    start_sending();
}

int32_t email_client::store_email(const email_message& message) {
    disk_table& t = emails_table();
    int32_t id = t.new_row(false);
    t.set(id, str("adr"), name, false);
    t.set(id, str("body"), message.body, false);
    t.set(id, str("retry"), str(message.retry, 0), false);
    t.set(id, str("domain"), str(message.domain, 0), false);
    t.set(id, str("to"), json_texts(message.to), false);
    t.set(id, str("addresses"), json_pairs(message.addresses), false);
    t.set(id, str("header"), json_pairs(message.headers), false);
    t.write_row(id);
    return id;
}

void email_client::load_next_email() {
    disk_table& t = emails_table();
    for (;;) {
        int32_t id = t.find(str("adr"), name);
        current.clear();
        if (id == 0) return;
        current.id = id;
        current.body = t.get(id, str("body"));
        current.retry = t.get(id, str("retry")).to_int();
        current.domain = t.get(id, str("domain")).to_int();
        current.to = read_texts(t.get(id, str("to")));
        current.addresses = read_pairs(t.get(id, str("addresses")));
        current.headers = read_pairs(t.get(id, str("header")));
        if (!current.to.empty() && !current.body.empty()) return;
        t.delete_row(id);
    }
}

int32_t email_client::pending_count() const { return emails_table().count(str("adr"), name); }
