// The server half's copy of the system settings and the command that fills
// it.
#include "channel/server_settings.h"

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "system/registry.h"

namespace {
struct settings_copy {
    str values[setting_count];
    // While false, soap_setting stores values without running a hook.
    bool complete = false;
    server_settings_hooks hooks;
};

// A function-local static, so a static initialiser in another source file can install hooks
// whichever file is initialised first.
settings_copy& copy() {
    static no_destroy<settings_copy> c;
    return c.value;
}
[[maybe_unused]] const bool copy_built = (copy(), true);

void run(void (*hook)()) {
    if (hook) hook();
}

// The effect of a changed value once the copy is complete.
void apply_change(int index) {
    // The new value is already stored when this runs, so a hook that reads its setting gets the
    // new text.
    const server_settings_hooks& h = copy().hooks;
    switch (index) {
        case setting_codec_preference:
            run(h.build_codec_list);
            return;
        case setting_mcast_addresses:
        case setting_mcast_ttl:
            run(h.setup_multicast_ports);
            return;
        case setting_ip_replacement_list:
            run(h.ip_replacement_changed);
            return;
        default:
            return;  // read where it is next used
    }
}
}  // namespace

void soap_setting(const str& payload) {
    msg_fields f(payload);
    str name = f.text(msg_tag::name);
    settings_copy& c = copy();
    // Tested before the index lookup, because this name marks the end of the transfer and carries
    // no value. Changes up to here were silent, so codec_preference, mcast_addresses and mcast_ttl
    // arriving together cost one codec list build and one multicast setup.
    if (name == "finished") {
        c.complete = true;
        run(c.hooks.build_codec_list);
        run(c.hooks.setup_multicast_ports);
        return;
    }
    int index = setting_index(name);
    if (index < 0 || index >= setting_count) return;
    // The old text is kept for the comparison below: a value sent again unchanged runs no hook.
    str old = c.values[index];
    c.values[index] = f.text(msg_tag::value);
    if (c.complete && !(old == c.values[index])) apply_change(index);
}

void srv_read_registry(str& out, int index) {
    srv_run_mutex.must_own("srv_read_registry", index);
    ctrl_run_mutex.must_not_own("srv_read_registry", index);
    if (index < 0 || index >= setting_count) {
        // Cleared so that a string the caller uses again does not keep the previous setting's
        // value.
        out.clear();
        return;
    }
    out = copy().values[index];
}

str srv_read_registry(int index) {
    str out;
    srv_read_registry(out, index);
    return out;
}

bool server_settings_complete() { return copy().complete; }

// Assigning a fresh object also drops the installed hooks, so a test has to install its own again
// afterwards.
void reset_server_settings_for_test() { copy() = settings_copy(); }

server_settings_hooks& server_settings_hooks_to_install() { return copy().hooks; }

// The receiver finds the setting by this name; posting "finished" ends the initial transfer,
// whatever the value.
void post_setting(const str& name, const str& value) {
    msg_writer w;
    w.open(srv_command::soap_setting);
    w.text(msg_tag::name, name);
    w.text(msg_tag::value, value);
    pbxsrv_post(w.take());
}

void post_sip_filter(int32_t domain, const str& value) {
    msg_writer w;
    w.open(srv_command::soap_sip_filter);
    w.text(msg_tag::filter_domain, str(domain, 0));
    w.text(msg_tag::value, value);
    pbxsrv_post(w.take());
}
