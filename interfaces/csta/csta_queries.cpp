/*
 * Builds the answers to an application's opening questions as XML text. The capability, feature
 * and snapshot answers are constant, while the device answer is put together from the account's
 * registrations at the time of the request. Larger documents are collected in `lines`: the root's
 * start tag is set first, elements are added in document order, and end() comes last because it
 * returns the finished text. The request functions wrap the document with csta_reply under the
 * header of the request.
 */
#include "interfaces/csta/csta_queries.h"

#include <initializer_list>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/registered_contacts.h"
#include "core/format.h"
#include "db/schema.h"
#include "interfaces/csta/csta_documents.h"
#include "interfaces/csta/csta_reading.h"

namespace {

// Documents whose every element stands on a line of its own.
struct lines {
    str text;
    // The line is written as it stands, so a caller has to pass finished markup.
    void add(const str& line) { text += line + "\r\n"; }
    // An element holding the empty elements, one a line ("<name/>", or
    // "<name />" with `blank`).
    void list(const char* name, std::initializer_list<const char*> leaves, bool blank) {
        // A list without leaves still gets its start and end tag, each on a line of its own, as
        // callAssociatedServList shows.
        add(str("<%s>", format_arg_cstr(name)));
        for (const char* leaf : leaves) add(str(blank ? "<%s />" : "<%s/>", format_arg_cstr(leaf)));
        add(str("</%s>", format_arg_cstr(name)));
    }
    void open(const char* name) { add(str("<%s>", format_arg_cstr(name))); }
    void close(const char* name) { add(str("</%s>", format_arg_cstr(name))); }
    // The end tag of the root, without a line end.
    str end(const char* root) { return text + str("</%s>", format_arg_cstr(root)); }
};

// Ends with a line break of its own, so the root's start tag put behind it opens a new line.
constexpr const char* declaration_lower = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

str caps_document() {
    lines d;
    // The root's start tag is set directly because it carries a namespace, for which open() has no
    // place.
    d.text = str("%s<GetSwitchingFunctionCapsResponse xmlns=\"%s\">\r\n", format_arg_cstr(xml_declaration),
                 format_arg_cstr(csta_namespace));
    d.add(str("<switchingSubDomainName>CtiServer</switchingSubDomainName>"));
    d.add(str("<manufacturerName>morvane</manufacturerName>"));
    d.open("profiles");
    d.add(str("<basicTelephonyProfile>true</basicTelephonyProfile>"));
    d.close("profiles");
    for (const char* empty : {"deviceIDFormat", "swDomainFeatures", "swAppearanceAddressability", "swAppearanceTypes"})
        d.add(str("<%s/>", format_arg_cstr(empty)));
    d.add(str("<ignoreUnsupportedParameters>ignoreParameters</ignoreUnsupportedParameters>"));
    d.add(str("<connectionView>fixed</connectionView>"));
    d.open("maxLengthParameters");
    // One limit serves all these names; agentID, for instance, becomes an element agentID holding
    // 128.
    for (const char* limit : {"accountInfo", "authCode", "agentID", "agentPassword", "callIDInConnectionID",
                              "correlatorData", "privateData", "deviceIdentifiers", "userData", "buttonLabel",
                              "lampLabel", "charactersToSend"})
        d.add(str("<%s>128</%s>", format_arg_cstr(limit), format_arg_cstr(limit)));
    d.close("maxLengthParameters");
    return d.end("GetSwitchingFunctionCapsResponse");
}

str features_document() {
    lines d;
    d.text = str("%s<GetCSTAFeaturesResponse xmlns=\"%s\" xmlns:xsi=\"%s\">\r\n", format_arg_cstr(xml_declaration),
                 format_arg_cstr(csta_session_namespace), format_arg_cstr(xml_schema_instance_namespace));
    // The lists are fixed text and are not derived from the requests that are handled, so a
    // service or event added elsewhere is announced only once its name stands here.
    d.open("supportedServices");
    d.list("capExchangeServList", {"getSwitchingFunctionCaps", "getSwitchingFunctionDevices"}, false);
    d.list("systemStatServList", {"requestSystemStatus", "systemStatus"}, false);
    d.list("monitoringServList", {"monitorStart", "monitorStop"}, false);
    d.list("snapshotServList", {"snapshotDevice"}, false);
    d.list("callControlServList",
           {"answerCall", "clearConnection", "deflectCall", "holdCall", "makeCall", "retrieveCall",
            "singleStepTransfer"},
           false);
    d.close("supportedServices");
    d.open("supportedEvents");
    d.list("callControlEvtsList",
           {"connectionCleared", "delivered", "diverted", "established", "failed", "held", "netwReached",
            "retrieved", "serviceInitiated", "transferred"},
           false);
    d.close("supportedEvents");
    return d.end("GetCSTAFeaturesResponse");
}

// The instance id of a registration: its +sip.instance without "<urn:uuid:"
// and ">"; empty for a value too short to hold one.
str instance_id(const str& instance) {
    // The prefix has 10 characters and the closing bracket 1, hence 11. A value of 47 characters
    // gives the 36 from position 10 on; one of exactly 11 passes the test but gives an empty id
    // too.
    return instance.length() < 11 ? str() : instance.substr(10, instance.length() - 11);
}

// The device entries are collected before the document is begun, because one pass over the
// registrations settles both the list of physical devices and whether appearances are addressable.
str device_information(int32_t account) {
    db_table& registrations = memory_table(table_id::registrations);
    id_set contacts = get_registered_contacts(account).contacts;
    str address = account_address(account), devices;
    bool addressable = false;
    for (int row : contacts) {
        str instance = instance_id(registrations.get(row, str("instance")));
        // Tests the stored value, not the id cut out of it. One registration with an instance is
        // enough, and later ones without do not reset the flag.
        addressable = addressable || !registrations.get(row, str("instance")).empty();
        // Without an id the phone is listed by the address alone, so two such phones of one
        // account give two equal entries.
        if (instance.empty())
            devices += str("<deviceID>%m</deviceID>", format_arg_str(address));
        else
            devices += str("<deviceID>%m;instance=%m</deviceID>", format_arg_str(address), format_arg_str(instance));
    }
    lines d;
    d.text = str("%s<GetLogicalDeviceInformationResponse xmlns=\"%s\">\r\n", format_arg_cstr(declaration_lower),
                 format_arg_cstr(csta_namespace));
    d.add(str("<deviceCategory>station</deviceCategory>"));
    // An account without a registered phone is still answered as a station; this element then says
    // false and the device list below stays empty.
    d.add(str("<hasPhysicalElement>%s</hasPhysicalElement>", format_arg_cstr(contacts.empty() ? "false" : "true")));
    d.open("logDevServList");
    d.list("callControlServList",
           {"acceptCall", "alternateCall", "answerCall", "callBack", "clearConnection", "consultationCall", "holdCall",
            "makeCall", "reconnectCall", "retrieveCall"},
           true);
    d.list("callAssociatedServList", {}, true);
    d.list("logicalServList", {"getDoNotDisturb", "getForwarding", "setDoNotDisturb", "setForwarding"}, true);
    d.close("logDevServList");
    d.open("logDevEvtsList");
    d.list("callControlEvtsList",
           {"connectionCleared", "delivered", "established", "held", "offered", "originated", "serviceInitiated"},
           true);
    d.list("callAssociatedEvtsList", {}, true);
    d.list("logicalEvtsList", {"doNotDisturb", "forwarding"}, true);
    d.close("logDevEvtsList");
    d.list("deviceMaintEvtsList", {"backInService", "outOfService"}, true);
    // The entries are finished elements already, so they go in unchanged, all on one line.
    d.add(str("<otherPhysicalDeviceList>%s</otherPhysicalDeviceList>", format_arg_str(devices)));
    d.add(str("<appearanceAddressable>%s</appearanceAddressable>", format_arg_cstr(addressable ? "true" : "false")));
    d.add(str("<appearanceType>selectedStandard</appearanceType>"));
    return d.end("GetLogicalDeviceInformationResponse");
}

}  // namespace

void csta_get_switching_function_caps(csta_request& request) {
    request.response = csta_reply(request.header, caps_document());
}

void csta_get_csta_features(csta_request& request) {
    request.response = csta_reply(request.header, features_document());
}

void csta_get_logical_device_information(csta_request& request) {
    int32_t account =
        find_account(request.domain, csta_device_name(csta_element(request.content).text("device")));
    request.response = account == 0 ? csta_error_response(request.header, str("invalidDeviceID"))
                                    : csta_reply(request.header, device_information(account));
}

void csta_snapshot_device(csta_request& request) {
    // Uses nothing of the request but its header, so the device it names has no influence on the
    // answer.
    request.response = csta_reply(
        request.header,
        str("%s<SnapshotDeviceResponse xmlns=\"%s\">\r\n<crossRefIDorSnapshotData>\r\n<snapshotData />\r\n"
            "</crossRefIDorSnapshotData>\r\n</SnapshotDeviceResponse>",
            format_arg_cstr(declaration_lower), format_arg_cstr(csta_namespace)));
}
