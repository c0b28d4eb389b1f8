#include "system/runtime_state.h"

#include "core/clock.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "system/database_services.h"
#include "system/ipfilter.h"

namespace {
db_table& table(table_id id) { return memory_table(id); }

void delete_registration(int32_t id) {
    if (auto f = database_services().delete_registration) f(id);
}

// A kept binding's source is trusted again for as long as the binding
// lasts, as the registration made it ("adr": the transport's name, ':'
// and the source with its port, "udp:192.0.2.10:5062" or
// "tcp:[2001:db8::1]:5060").
void trust_binding_source(const str& adr, int64_t seconds) {
    const int colon = adr.find_char(':'), last = adr.find_last(str(":"));
    if (colon <= 0 || last <= colon + 1) return;
    const str transport = adr.left(colon);
    const str address = parse_ip_address(adr.substr(colon + 1, last - colon - 1));
    const int32_t port = adr.mid(last + 1).to_int();
    if (port <= 0 || (address.length() != 4 && address.length() != 16)) return;
    ipfilter_add_address(ip_adr::from_bytes(address, port), address.length() * 8 + 16, true,
                         transport == "udp" ? ipfilter_transport::sip_udp : ipfilter_transport::sip_stream,
                         static_cast<int32_t>(seconds), str("REGISTER"));
}

// A browser's or an app's binding lives on its WebSocket (its Call-ID
// "wrtc-" and the connection's id): the web server removes it when the
// connection closes, and a stop closes every connection for good.
bool lives_on_a_websocket(const db_table& regs, int32_t id) {
    return regs.get(id, str("callid")).left(5) == "wrtc-";
}

// "ad" holds the expiry as wall-clock text; "date" the same instant on this
// process's scheduler clock.  A binding nothing can reach any more (one of
// a WebSocket) goes, so that calls go on at once to the account's other
// roads.
void rebase_registrations() {
    db_table& regs = table(table_id::registrations);
    uint64_t now_wall = now_ms();
    uint64_t now_clock = clock_ns();
    for (int id : regs.all_rows()) {
        if (!regs.exists(id) || regs.get(id, str("date")).empty()) continue;
        str expiry = regs.get(id, str("ad"));
        if (expiry.empty() || lives_on_a_websocket(regs, id)) {
            delete_registration(id);
            continue;
        }
        int64_t remaining = (static_cast<int64_t>(parse_seconds_ms(expiry)) - static_cast<int64_t>(now_wall)) / 1000;
        if (remaining <= 0) {
            delete_registration(id);
            continue;
        }
        regs.set(id, str("date"), u64_to_hex(now_clock + static_cast<uint64_t>(remaining) * 1000000000u),
                 db_write::none);
        trust_binding_source(regs.get(id, str("adr")), remaining);
    }
}

void prepare_extensions() {
    db_table& extensions = table(table_id::extensions);
    db_table& users = table(table_id::users);
    const database_start_services& services = database_services();
    for (int id = extensions.first(); id != 0; id = extensions.next(id)) {
        extensions.set(id, str("avail"), str(), db_write::none);
        extensions.set(id, str("extts"), str(), db_write::none);
        int32_t account = users.find2(str("id"), str(id, 0), str("type"), str("extensions"));
        if (services.add_account_email_addresses)
            services.add_account_email_addresses(account, extensions.get(id, str("email_address")));
        if (services.arm_dnd_expiry) services.arm_dnd_expiry(account);
    }
    if (services.update_watchers) {
        auto domain_of = db_accounts().account_domain;
        for (int id : users.select(str("type"), str("extensions")))
            services.update_watchers(domain_of ? domain_of(id) : 0, id);
    }
}

void fill_access_list() {
    db_table& list = table(table_id::accesslist);
    ipfilter_clear_manual();
    for (int id = list.first(); id != 0; id = list.next(id))
        ipfilter_add_manual(ip_adr::from_bytes(parse_ip_address(list.get(id, str("adr"))), 0),
                            list.get(id, str("mask")).to_int(), list.get(id, str("type")) == "true", id);
}
}  // namespace

void store_runtime_state() {
    db_table& regs = table(table_id::registrations);
    const uint64_t now_wall = now_ms();
    const uint64_t now_clock = clock_ns();
    for (int id = regs.first(); id != 0; id = regs.next(id)) {
        const str date = regs.get(id, str("date"));
        if (date.empty() || lives_on_a_websocket(regs, id)) continue;
        const int64_t left_ms = (static_cast<int64_t>(hex_to_u64(date)) - static_cast<int64_t>(now_clock)) / 1000000;
        if (left_ms <= 0) continue;
        regs.set(id, str("ad"), format_seconds_ms(now_wall + static_cast<uint64_t>(left_ms)), db_write::silent);
    }
}

void prepare_runtime_state() {
    rebase_registrations();
    table(table_id::regidx).delete_all();
    prepare_extensions();
    db_table& trunks = table(table_id::trunks);
    for (int id = trunks.first(); id != 0; id = trunks.next(id)) trunks.set(id, str("status"), str(), db_write::none);
    fill_access_list();
    if (auto f = database_services().rebuild_email_account_map) f();
    if (auto f = database_services().index_phone_macs) f();
}
