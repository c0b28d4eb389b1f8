/*
 * Parses the XML body a phone sends into one flat request, then changes the account to match. The
 * outer elements decide which kinds are asked for, and the children of each known one fill the
 * shared value fields; nothing is changed while parsing. Forwarding is written straight to the
 * account's settings, while do-not-disturb and agent state go out through installed services, so
 * each of those pointers is tested before its call.
 */
#include "accounts/phone_feature_events.h"

#include "accounts/account_change_services.h"
#include "accounts/account_setting_store.h"
#include "accounts/extension_change_log.h"
#include "core/decimal.h"
#include "core/log.h"
#include "core/xml.h"

namespace {

// The element name without a namespace prefix, in lower case.
str local_name(const xml_node& element) {
    str name = element.name();
    int colon = name.find_char(':');
    // For "as:ForwardDN" the colon is at 2 and mid(3) leaves "ForwardDN", returned as "forwarddn".
    // Callers compare with lower-case literals, so a new name must be added in lower case.
    return (colon < 0 ? name : name.mid(colon + 1)).to_lower();
}

// Unknown children are skipped but still count towards the limit. The fields belong to the whole
// request, so a second request element in the same body overwrites values that the first one set.
void read_values(const xml_node& element, phone_feature_request& request) {
    str content = element.content();
    for (int n = 0; !content.empty() && n < feature_element_limit; ++n) {
        xml_node child(xml_next_element(content), 1);
        str name = local_name(child);
        if (name == "forwardingtype")
            request.forwarding_type = child.text().to_lower();
        else if (name == "activateforward")
            request.activate = child.text().to_lower();
        else if (name == "forwarddn")
            request.target = child.text();
        else if (name == "donotdisturbon")
            request.dnd_on = child.text().to_lower();
        else if (name == "ringcount")
            request.ring_count = child.text();
        else if (name == "requestedagentstate")
            request.requested_state = child.text().to_lower();
    }
}

// Carries the account and the log author together, so that entries and settings of one event go to
// the same account.
struct feature_change {
    int32_t account;
    extlog_author author;

    void note(const str& message) const { add_extlog_entry(account, author, message); }
    void set(const char* column, const str& value) const { set_account_settings(account, str(column), value); }
};

// Anything but "true" in the activate field, a missing one included, counts as switching off,
// which stores an empty target. A forwarding type that matches no branch changes nothing and logs
// nothing.
void apply_forwarding(const feature_change& c, const phone_feature_request& r) {
    bool on = r.activate == "true";
    if (r.forwarding_type == "forwardimmediate") {
        c.note(on ? str("Call forward to %s set from phone", format_arg_str(r.target))
                  : str("Call forward cleared from phone"));
        c.set("cfa", on ? r.target : str());
    } else if (r.forwarding_type == "forwardbusy") {
        c.note(on ? str("Call forward on busy to %s set from phone", format_arg_str(r.target))
                  : str("Call forward on busy cleared from phone"));
        c.set("cfb", on ? r.target : str());
    } else if (r.forwarding_type == "forwardnoans") {
        // Switching off clears the target and returns early, so the stored "cfn_timeout" keeps its
        // value.
        if (!on) {
            c.note(str("Call forward on no answer cleared from phone"));
            c.set("cfn", str());
            return;
        }
        c.set("cfn", r.target);
        // A phone may leave out the ring count; the timeout already stored then stays in force and
        // the log entry names no seconds.
        if (r.ring_count.empty()) {
            c.note(str("Call forward on no answer to %s set from phone", format_arg_str(r.target)));
            return;
        }
        // A ring is taken as five seconds, so a count of "4" is stored and logged as 20. The count
        // is widened before the multiplication, which keeps a large one from overflowing 32 bits.
        int64_t seconds = static_cast<int64_t>(r.ring_count.to_int()) * 5;
        c.note(str("Call forward on no answer to %s after %d seconds set from phone", format_arg_str(r.target),
                   format_arg_int64(seconds)));
        c.set("cfn_timeout", decimal(seconds));
    }
}

}  // namespace

phone_feature_request read_phone_feature_request(const str& body) {
    phone_feature_request request;
    str rest = body;
    for (int n = 0; !rest.empty() && n < feature_element_limit; ++n) {
        xml_node element(xml_next_element(rest), 1);
        str name = local_name(element);
        if (name == "setforwarding")
            request.forwarding = true;
        else if (name == "setdonotdisturb")
            request.do_not_disturb = true;
        else if (name == "setagentstate")
            request.agent_state = true;
        else
            continue;
        // Reached for the three known kinds; the continue above keeps children of other elements
        // from filling the request.
        read_values(element, request);
    }
    return request;
}

void apply_phone_feature_event(int32_t account, int32_t registration, const str& body) {
    // The length is tested before parsing, so an oversized body costs no more than a log line.
    if (body.length() > feature_body_limit) {
        log_message(log_category::reg, 3, "Feature event of %d bytes from user %d is too long, ignoring it",
                    format_arg_int(body.length()), format_arg_int(account));
        return;
    }
    phone_feature_request request = read_phone_feature_request(body);
    feature_change change{account, registration_address_variables(registration)};
    const account_change_services& services = account_change_services_to_install();
    // A body may set several kinds at once; the order of this chain decides which one is carried
    // out.
    if (request.forwarding) {
        apply_forwarding(change, request);
    } else if (request.do_not_disturb) {
        change.note(str("DND set to %s set from phone", format_arg_str(request.dnd_on)));
        if (services.set_extension_dnd_default)
            services.set_extension_dnd_default(account, str(request.dnd_on == "true" ? "true" : "false"));
    } else if (request.agent_state) {
        // States other than these two fall through without effect.
        if (request.requested_state == "loggedon" && services.acd_agent_login_all)
            services.acd_agent_login_all(account);
        if (request.requested_state == "loggedoff" && services.acd_agent_logout_all)
            services.acd_agent_logout_all(account, true);
    }
}
