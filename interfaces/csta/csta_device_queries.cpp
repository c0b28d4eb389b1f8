/*
 * Answers questions about a domain's devices from the account, contact and agent state, without
 * changing any of it. The device list takes two steps: the response announces a random
 * cross-reference id, and the documents carrying the same id are framed and appended to the
 * connection's pending queue. Agent and presence state fit in the one response. A device or group
 * name that resolves to no account is refused before any state is read.
 */
#include "interfaces/csta/csta_device_queries.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/registered_contacts.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_services.h"
#include "apps/extension/do_not_disturb.h"
#include "core/format.h"
#include "core/random.h"
#include "interfaces/csta/csta_call_control.h"
#include "interfaces/csta/csta_documents.h"
#include "interfaces/csta/csta_reading.h"
#include "web/http_request.h"

namespace {

constexpr int32_t cross_reference_length = 20;

str device_list_head(const str& cross_reference, bool last) {
    return str("%s<SwitchingFunctionDevices xmlns=\"%s\">\r\n<serviceCrossRefID>%m</serviceCrossRefID>\r\n"
               "<lastSegment>%s</lastSegment><deviceList>",
               format_arg_cstr(xml_declaration), format_arg_cstr(csta_namespace), format_arg_str(cross_reference),
               format_arg_cstr(last ? "true" : "false"));
}

constexpr const char* device_list_tail = "</deviceList></SwitchingFunctionDevices>";

const char* truth(bool b) { return b ? "true" : "false"; }

}  // namespace

// The map sorts by name, which gives the list its order, and keeps one account per name. It is not
// cleared first, so a caller's earlier entries stay.
void csta_collect_extensions(int32_t domain, std::map<str, int32_t>& devices) {
    for (int account : select_enabled_accounts(str("domain"), str(domain, 0)))
        if (account_is_extension(account)) devices[account_name(account)] = account;
}

std::vector<str> csta_device_list_documents(int32_t domain, const str& cross_reference) {
    std::map<str, int32_t> devices;
    csta_collect_extensions(domain, devices);
    // Room for the items of one segment: a frame less its header, the head
    // (with "false", the longer word) and the tail.
    const int32_t room = csta_max_frame_length - csta_header_length - device_list_head(cross_reference, false).length() -
                         static_cast<int32_t>(std::char_traits<char>::length(device_list_tail));
    // One segment exists from the start, so a domain without extensions still yields a document:
    // an empty list marked as last.
    std::vector<str> segments(1);
    for (const auto& [name, account] : devices) {
        str item("<device><deviceID>%m</deviceID><name>%m</name></device>", format_arg_str(name),
                 format_arg_str(account_display_name(account)));
        // Items are never split. With room for 1000 and items of 300, three fill a segment to 900
        // and the fourth, which would make 1200, opens the next. The test for an empty segment
        // keeps an item longer than the room from leaving a blank segment before it.
        if (!segments.back().empty() && segments.back().length() + item.length() > room) segments.emplace_back();
        segments.back() += item;
    }
    std::vector<str> documents;
    // The heads are added only now, because which segment is last is not known until all items are
    // placed.
    for (size_t i = 0; i < segments.size(); ++i)
        documents.push_back(device_list_head(cross_reference, i + 1 == segments.size()) + segments[i] +
                            device_list_tail);
    return documents;
}

void csta_get_switching_function_devices(csta_request& r) {
    // The client matches the later list messages to this request by the id, so the response and
    // the documents must share one value.
    str cross_reference = random_alnum(cross_reference_length);
    r.response = csta_reply(
        r.header, str("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<GetSwitchingFunctionDevicesResponse "
                      "xmlns=\"%s\">\r\n<serviceCrossRefID>%m</serviceCrossRefID>\r\n"
                      "</GetSwitchingFunctionDevicesResponse>",
                      format_arg_cstr(csta_namespace), format_arg_str(cross_reference)));
    for (const str& document : csta_device_list_documents(r.domain, cross_reference)) {
        str frame = csta_frame_message(str(event_invoke_id), document);
        // A document that yields an empty frame is left out of the queue.
        if (!frame.empty()) r.connection.csta_pending.push_back(frame);
    }
}

void csta_get_agent_state(csta_request& r) {
    csta_element e(r.content);
    str device = csta_device_name(e.text("device")), group_name = csta_device_name(e.text("acdgroup"));
    int32_t account = find_account(r.domain, device);
    if (account == 0) return csta_refuse(r, "invalidDeviceID");
    // From here group 0 means that no group was named; a named group that does not exist is
    // refused on the next line, so it cannot pass for "all groups".
    int32_t group = group_name.empty() ? 0 : find_account(r.domain, group_name);
    if (!group_name.empty() && group == 0) return csta_refuse(r, "invalidAgentGroup");
    str items;
    // Appends one entry per call; the state is looked up by the device's name, not its account
    // number.
    auto item = [&](const str& name, int32_t g) {
        items += str("<agentInfoItem><acdGroup>%m</acdGroup><agentState>%m</agentState></agentInfoItem>",
                     format_arg_str(name), format_arg_str(acd_agent_state(r.domain, g, device)));
    };
    // A named group is reported under the name the request used, the groups of the full listing
    // under their account address.
    if (group != 0)
        item(group_name, group);
    else
        for (int g : select_enabled_accounts2(str("domain"), str(r.domain, 0), str("type"), str("acds")))
            item(account_address(g), g);
    r.response = csta_reply(
        r.header, str("%s<GetAgentStateResponse xmlns=\"%s\">\r\n<agentStateList><agentStateEntry><agentID>%m"
                      "</agentID><loggedOnState>%s</loggedOnState><agentInfo>%s</agentInfo></agentStateEntry>"
                      "</agentStateList>\r\n</GetAgentStateResponse>",
                      format_arg_cstr(xml_declaration), format_arg_cstr(csta_ed5_namespace), format_arg_str(device),
                      format_arg_cstr(truth(is_acd_agent(account, group))), format_arg_str(items)));
}

void csta_get_presence_state(csta_request& r) {
    int32_t account = find_account(r.domain, csta_device_name(csta_element(r.content).text("device")));
    if (account == 0) return csta_refuse(r, "invalidDeviceID");
    bool dnd = extension_in_dnd(account, 0);
    bool busy = extension_in_call(account);
    // Offline means that no contact is registered for the account.
    bool offline = get_registered_contacts(account).count() == 0;
    r.response = csta_reply(
        r.header, str("%s<GetPresenceStateResponse xmlns=\"%s\">\r\n<presenceState>\r\n<available>%s</available>\r\n"
                      "<busy>%s</busy>\r\n<dnd>%s</dnd>\r\n<offline>%s</offline>\r\n</presenceState>\r\n"
                      "</GetPresenceStateResponse>",
                      format_arg_cstr(xml_declaration), format_arg_cstr(csta_ed6_namespace),
                      format_arg_cstr(truth(!(dnd || busy || offline))), format_arg_cstr(truth(busy)),
                      format_arg_cstr(truth(dnd)), format_arg_cstr(truth(offline))));
}
