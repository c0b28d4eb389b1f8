// CSTA requests inside SOAP on the account world: the documents, the
// faults with their status and reason, do-not-disturb and forwarding as
// stored, the calls a request may reach, and a user's session kept to the
// accounts it may act on.
#include <gtest/gtest.h>

#include <string>

#include "db/disk_table.h"
#include "soap_fixture.h"

namespace {

using soap_csta = soap_world;

// The replies are compared as whole texts, so this start must match byte for byte, including the
// order of the namespace declarations.
const std::string document_start =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope\" "
    "xmlns:csta=\"http://www.ecma-international.org/standards/ecma-323/csta/ed4\"><SOAP-ENV:Body>";

// The complete Fault reply for one refusal, up to the closing line break. The value is put in
// unescaped, which suits the plain error names used here. Both tests compare against it, so a
// change in the Fault's layout is made in this one place.
std::string fault(const std::string& value) {
    return document_start +
           "<SOAP-ENV:Fault><SOAP-ENV:faultcode>Client</SOAP-ENV:faultcode><SOAP-ENV:faultstring>CSTA Error"
           "</SOAP-ENV:faultstring><SOAP-ENV:detail><csta:CSTAErrorCode "
           "xmlns:csta=\"http://www.ecma-international.org/standards/ecma-323/csta/ed4\"><csta:operation>" +
           value +
           "</csta:operation></csta:CSTAErrorCode></SOAP-ENV:detail></SOAP-ENV:Fault>"
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
}

// Walks the row ids upwards and lets each match overwrite the one before, so the account's newest
// entry wins. An account without entries gives an empty text.
std::string last_change(int32_t account) {
    disk_table& changes = disk_table_of(table_id::extlog);
    std::string out;
    for (int32_t id = 1; id < changes.next_row_id(); ++id)
        if (changes.get(id, str("u")).to_int() == account) out = text(changes.get(id, str("m")));
    return out;
}

}  // namespace

// Forwarding and do-not-disturb as stored and as reported, one ring being
// six seconds; refusals as Faults under their own reason.
TEST_F(soap_csta, features) {
    // Does what post() does, but can also put an account id into the session, which the permission
    // cases need. With own at 0 the session has no account at all. The session's domain is fixed
    // to pbx.example's.
    auto request = [&](const std::string& body, int32_t level = session_level_none, int32_t own = 0) {
        http_session session;
        session.level = level;
        session.properties[str("domain")] = decimal(domain);
        if (own) session.properties[str("id")] = decimal(own);
        soap_answer a;
        str reason, reply;
        soap_process_request(session, cell("<Envelope><Body>" + body + "</Body></Envelope>"), a.status, reason, reply);
        a.reason = text(reason);
        a.reply = text(reply);
        return a;
    };
    auto forwarding = [&](const char* device) {
        return request(std::string("<GetForwarding><device>") + device + "</device></GetForwarding>").reply;
    };
    auto list = [](const std::string& items) {
        return document_start + "<csta:GetForwardingResponse><csta:forwardingList>" + items +
               "</csta:forwardingList></csta:GetForwardingResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    };
    // With no forwarding set the list still has one item, which holds the status "false" and
    // neither a type nor a number.
    EXPECT_EQ(forwarding("40"),
              list("<csta:forwardListItem><csta:forwardStatus>false</csta:forwardStatus></csta:forwardListItem>"));

    // Elements with and without the csta prefix are mixed on purpose of coverage, and the device
    // is given with its domain. The number holds an escaped ampersand, which must be stored as a
    // plain one and escaped again in the reply.
    soap_answer set = request(
        "<csta:SetForwarding><csta:device>40@pbx.example</csta:device><forwardingType>"
        "forwardNoAns</forwardingType><activateForward>true</activateForward><forwardDN>4&amp;2"
        "</forwardDN><ringCount>4</ringCount></csta:SetForwarding>");
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.reason, "Ok");
    EXPECT_EQ(set.reply, document_start +
                             "<csta:SetForwardingResponse></csta:SetForwardingResponse></SOAP-ENV:Body>"
                             "</SOAP-ENV:Envelope>\r\n");
    // Four rings of six seconds each: 4 * 6 = 24.
    EXPECT_EQ(kind_cell(a40, "cfn_timeout"), "24");
    EXPECT_EQ(last_change(a40), "Call forward on timeout set to 4&2 after 24 seconds");
    // The count read back is not the one sent: 4 rings were set and stored as 24 seconds, and the
    // reply says 5.
    EXPECT_EQ(forwarding("40"), list("<csta:forwardListItem><csta:forwardingType>forwardNoAns</csta:forwardingType>"
                                     "<csta:forwardStatus>true</csta:forwardStatus><csta:forwardDN>4&amp;2"
                                     "</csta:forwardDN><csta:ringCount>5</csta:ringCount></csta:forwardListItem>"));

    // Busy and immediate forwarding are now set after the one on no answer. The reply below lists
    // immediate forwarding alone, and without a ringCount.
    for (const char* type : {"forwardBusy", "forwardImmediate"})
        request(std::string("<SetForwarding><device>40</device><forwardingType>") + type +
                "</forwardingType><activateForward>true</activateForward><forwardDN>43</forwardDN></SetForwarding>");
    EXPECT_EQ(forwarding("40"), list("<csta:forwardListItem><csta:forwardingType>forwardImmediate"
                                     "</csta:forwardingType><csta:forwardStatus>true</csta:forwardStatus>"
                                     "<csta:forwardDN>43</csta:forwardDN></csta:forwardListItem>"));

    // 41 may not watch 40 (a resident's extension has no such permission).
    memory_table(table_id::extensions).set(std::stoi(users(a41, "id")), str("euse"), str("resident"), db_write::none);
    // Each case gives the request, the session's level and account, and the expected refusal. The
    // first differs from a valid request only in the lower-case "forwardimmediate", so the type's
    // name must match in case. 49 is no extension of the domain. The last two come from 41's own
    // session and ask for a change to 40.
    struct {
        std::string body;
        int32_t level;
        int32_t own;
        const char* refusal;
    } refused[] = {
        {"<SetForwarding><device>40</device><forwardingType>forwardimmediate</forwardingType>"
         "<activateForward>true</activateForward><forwardDN>9</forwardDN></SetForwarding>",
         session_level_none, 0, "invalidForwardingType"},
        {"<SetForwarding><device>49</device><forwardingType>forwardImmediate</forwardingType></SetForwarding>",
         session_level_none, 0, "invalidDeviceID"},
        {"<GetDoNotDisturb><device>49</device></GetDoNotDisturb>", session_level_none, 0, "invalidDeviceID"},
        {"<SetForwarding><device>40</device><forwardingType>forwardImmediate</forwardingType>"
         "<activateForward>true</activateForward><forwardDN>9</forwardDN></SetForwarding>",
         session_level_user, a41, "privilegeViolation"},
        {"<SetDoNotDisturb><device>40</device><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>",
         session_level_user, a41, "privilegeViolation"},
    };
    for (const auto& r : refused) {
        soap_answer a = request(r.body, r.level, r.own);
        EXPECT_EQ(a.status, 500) << r.body;
        // The HTTP reason is the refusal's own name here, unlike in the calls test, where it is
        // the general "Internal Server Error".
        EXPECT_EQ(a.reason, r.refusal) << r.body;
        EXPECT_EQ(a.reply, fault(r.refusal)) << r.body;
    }
    // The refused requests asked for 9, so 43 from the loop above shows that none of them got
    // through. Do-not-disturb has to be checked before the permitted request below turns it on.
    EXPECT_EQ(kind_cell(a40, "cfa"), "43");
    EXPECT_NE(kind_cell(a40, "dnd"), "true");

    // A user's own account, by its own session.
    request("<SetDoNotDisturb><device>40</device><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>",
            session_level_user, a40);
    // The forwarding changes logged for 40 come earlier, so this also shows that the new entry is
    // the latest one.
    EXPECT_EQ(last_change(a40), "DND set to true");
    EXPECT_NE(request("<GetDoNotDisturb><device>40</device></GetDoNotDisturb>")
                  .reply.find("<csta:doNotDisturbOn>true</csta:doNotDisturbOn>"),
              std::string::npos);
}

// The calls: a call object or leg of another domain is never reached; the
// only leg of a call is not transferred; MakeCall answers the new call
// object's id and the device's name, also when its start fails.
TEST_F(soap_csta, calls) {
    db_table& calls = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    // The call belongs to pbx.example. The leg made next refers to it by row id and to extension
    // 40 by account id, which makes it the call's only leg.
    int32_t call = row(table_id::cobjs, {{"id", "call-1"}, {"domain", std::to_string(domain)}});
    int32_t leg = legs.new_row(false);
    // Only the first entry spells out its type; the braced ones after it take theirs from it, and
    // without it the loop would not compile.
    for (const auto& [column, value] : {std::pair<const char*, std::string>{"cid", "leg-1"},
                                        {"ref", std::to_string(call)},
                                        {"ext", std::to_string(a40)},
                                        {"domain", std::to_string(domain)}})
        legs.set(leg, str(column), cell(value), db_write::none);
    // The same TransferCall is sent from both domains. From the other domain the leg is not found
    // (invalidCallID); from its own it is found, and the transfer is refused for another reason.
    // ClearCall is also tried with the leg's id, which does not count as a call's. The remaining
    // cases lack the target or name the unknown device 49.
    struct {
        std::string body;
        int32_t in;
        const char* refusal;
    } cases[] = {
        {"<ClearCall><callToBeCleared>call-1</callToBeCleared></ClearCall>", other, "invalidConnectionIdentifier"},
        {"<ClearCall><callToBeCleared>leg-1</callToBeCleared></ClearCall>", domain, "invalidConnectionIdentifier"},
        {"<TransferCall><callID>leg-1</callID><deviceID>40</deviceID><transferredTo>42</transferredTo>"
         "</TransferCall>",
         other, "invalidCallID"},
        {"<TransferCall><callID>leg-1</callID><deviceID>40</deviceID><transferredTo>42</transferredTo>"
         "</TransferCall>",
         domain, "invalidCalledDeviceID"},
        {"<TransferCall><callID>leg-1</callID><deviceID>40</deviceID></TransferCall>", domain, "invalidCalledDeviceID"},
        {"<MakeCall><callingDevice>49</callingDevice><calledDirectoryNumber>41</calledDirectoryNumber></MakeCall>",
         domain, "invalidCalledDeviceID"},
        {"<MakeCall><callingDevice>40</callingDevice></MakeCall>", domain, "invalidCalledDeviceID"},
        {"<DirectedPickup><requestingDevice>49</requestingDevice><ringingUser>41</ringingUser></DirectedPickup>",
         domain, "invalidCalledDeviceID"},
    };
    for (const auto& c : cases) {
        soap_answer a = post(c.body, session_level_none, c.in);
        EXPECT_EQ(a.status, 500) << c.body;
        // The HTTP reason is the same for each of these refusals, so only the Fault document tells
        // them apart.
        EXPECT_EQ(a.reason, "Internal Server Error") << c.body;
        EXPECT_EQ(a.reply, fault(c.refusal)) << c.body;
    }
    // The requests above named this call and this leg by their real ids, so both must still be
    // there, and the call's "leg" column must still be empty.
    EXPECT_TRUE(calls.exists(call));
    EXPECT_TRUE(legs.exists(leg));
    EXPECT_EQ(text(calls.get(call, str("leg"))), "");

    // The part after the @ is no domain of the account world, and the answer gives the device as
    // plain 40.
    soap_answer made = post(
        "<MakeCall><callingDevice>40@x</callingDevice><calledDirectoryNumber>41"
        "</calledDirectoryNumber><autoOriginate>DoNotPrompt</autoOriginate></MakeCall>",
        session_level_none, domain);
    EXPECT_EQ(made.status, 200);
    EXPECT_EQ(field(made.reply, "csta:deviceID"), "40");
    // field() returns "(none)" for a missing element, so this asks only that the answer has a call
    // id, whatever its value.
    EXPECT_NE(field(made.reply, "csta:callID"), "(none)");
}
