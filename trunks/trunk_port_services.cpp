// The call ports' view of the trunks.
#include "trunks/trunk_port_services.h"

#include "core/named_mutex.h"
#include "media/dialog_lookups.h"
#include "trunks/server_trunks.h"

namespace {
// The trunk that counts failures: any but the loopback trunk.
trunk* counting_trunk(const str& id) { return id == "lo" ? nullptr : find_server_trunk(id); }
}  // namespace

// Copies the options, so the dialog does not hold on to the trunk. For an unknown id it returns
// false and leaves the caller's structure untouched. Unlike the counters, it does not exclude
// "lo".
bool dialog_trunk_of(const str& id, dialog_trunk& out) {
    const trunk* t = find_server_trunk(id);
    if (!t) return false;
    // Resets the structure first, so that fields not assigned below hold their defaults and not
    // values of a trunk looked up earlier.
    out = dialog_trunk();
    out.type = t->type;
    out.prack = t->prack;
    out.rfcrtp = t->rfc_rtp;
    out.behind_nat = t->behind_nat;
    out.rtcpxr = t->rtcp_xr;
    out.use_sdes = t->sdes;
    out.rtp_begin = static_cast<uint32_t>(t->rtp_begin);
    out.rtp_end = static_cast<uint32_t>(t->rtp_end);
    out.analog = t->analog;
    out.dtmf = t->dtmf;
    out.history_threshold = t->history_threshold;
    out.early = t->ignore_early_sdp;
    out.cid_update = t->caller_id_update;
    out.contact_hdr = t->contact_header;
    out.sdp_option = t->sdp_requirement;
    out.ice = t->ice;
    // Only a known registration flow is handed on; otherwise transport and address keep their
    // defaults.
    if (t->learned_proxy.is_set()) {
        out.registration_transport = static_cast<int32_t>(t->learned_proxy.transport);
        out.registration_adr = t->learned_proxy.address;
    }
    return true;
}

// A result of 0 does not tell a trunk without failures from "lo" or an unknown id.
int32_t get_service_access_fail_count_of(const str& id) {
    srv_run_mutex.must_own("get_service_access_fail_count", 1);
    const trunk* t = counting_trunk(id);
    return t ? static_cast<int32_t>(t->service_access_fail_count) : 0;
}

// An id without a counting trunk is ignored, and no counter is created for it.
void increase_service_access_fail_count_of(const str& id) {
    srv_run_mutex.must_own("increase_service_access_fail_count", 1);
    if (trunk* t = counting_trunk(id)) ++t->service_access_fail_count;
}

// Sets the count to zero outright, however many failures it held.
void reset_service_access_fail_count_of(const str& id) {
    srv_run_mutex.must_own("reset_service_access_fail_count", 1);
    if (trunk* t = counting_trunk(id)) t->service_access_fail_count = 0;
}

// The dialog code reaches the trunks through these four slots, so they must be filled before a
// call uses them.
void install_trunk_port_services() {
    dialog_trunk_services& s = dialog_trunk_services_to_install();
    s.find_trunk = dialog_trunk_of;
    s.get_service_access_fail_count = get_service_access_fail_count_of;
    s.increase_service_access_fail_count = increase_service_access_fail_count_of;
    s.reset_service_access_fail_count = reset_service_access_fail_count_of;
}
