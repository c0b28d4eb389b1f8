// The CSTA do-not-disturb and forwarding event documents of extensions.
#include "apps/extension/extension_feature_events.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/mailbox/message_waiting.h"
#include "apps/notices/notice_services.h"
#include "core/format.h"
#include "core/random.h"
#include "db/schema.h"

namespace {

// Builds XML documents about an extension's do-not-disturb and forwarding state and sends them to
// its phones as one notification. `send_csta_dnd_forwarding_events` collects a document for each
// flag that is set, sends a single one bare or several as one multipart body, and then informs the
// web watchers. The documents read the settings at the moment they are built, so a change has to
// be stored before the call.
constexpr const char* feature_event = "as-feature-event";
constexpr const char* document_type = "application/x-as-feature-event+xml";
constexpr const char* csta_namespace = "http://www.ecma-international.org/standards/ecma-323/csta/ed3";

// The root element stays open: the caller has to append the closing tag with the same name as
// `root`.
str document_head(const char* root, int32_t account) {
    return str("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<%s xmlns=\"%s\">\r\n<device>%m</device>\r\n",
               format_arg_str(str(root)), format_arg_str(str(csta_namespace)),
               format_arg_str(account_address(account)));
}

// The seconds before no-answer forwarding: the account's, else its domain's.
int32_t no_answer_seconds(int32_t account) {
    str own = get_account_setting(account, str("cfn_timeout"));
    // Only an empty value falls back to the domain; an own "0" counts as set.
    if (!own.empty()) return own.to_int();
    return memory_table(table_id::domains).get(account_domain(account), str("cfn_timeout")).to_int();
}

}  // namespace

str dnd_event_document(int32_t account) {
    // Caller 0 gives the state that holds for everyone, without the exemptions for single callers.
    str on(extension_in_dnd(account, 0) ? "true" : "false");
    return document_head("DoNotDisturbEvent", account) +
           str("<doNotDisturbOn>%m</doNotDisturbOn>\r\n</DoNotDisturbEvent>\r\n", format_arg_str(on));
}

str forwarding_event_document(int32_t account, const char* kind) {
    str name(kind);
    // A kind other than the first two reads "cfn", but the ring count below is added only for the
    // exact name "forwardNoAns".
    const char* column = name == "forwardImmediate" ? "cfa" : name == "forwardBusy" ? "cfb" : "cfn";
    str target = get_account_setting(account, str(column));
    str doc = document_head("ForwardingEvent", account);
    // The status follows from the target alone: an empty target gives "false" and an empty
    // forwardTo element.
    doc += str("<forwardingType>%m</forwardingType>\r\n<forwardStatus>%m</forwardStatus>\r\n<forwardTo>%m</forwardTo>\r\n",
               format_arg_str(name), format_arg_str(str(target.empty() ? "false" : "true")),
               format_arg_str(target));
    if (name == "forwardNoAns")
        doc += str("<ringCount>%m</ringCount>\r\n",
                   format_arg_str(str((no_answer_seconds(account) + 2) / 5, 0)));
    doc += "</ForwardingEvent>\r\n";
    return doc;
}

str feature_event_multipart(const str& boundary, const str* documents, int count) {
    str body("This is a multi-part message in MIME format.\r\n\r\n");
    for (int i = 0; i < count; ++i)
        body += str("--%s\r\nContent-Type: %s\r\n\r\n%s\r\n", format_arg_str(boundary),
                    format_arg_str(str(document_type)), format_arg_str(documents[i]));
    // The trailing "--" marks the end of the multipart body. The boundary must be the one named in
    // the content type and must not occur inside a document.
    body += str("--%s--\r\n", format_arg_str(boundary));
    return body;
}

void send_csta_dnd_forwarding_events(int32_t account, bool dnd, bool forward_all, bool forward_busy,
                                     bool forward_no_answer, int32_t registration) {
    if (!account_is_extension(account)) return;
    // One slot for each of the four flags; another kind of document needs a larger array.
    str documents[4];
    int count = 0;
    if (dnd) documents[count++] = dnd_event_document(account);
    if (forward_all) documents[count++] = forwarding_event_document(account, "forwardImmediate");
    if (forward_busy) documents[count++] = forwarding_event_document(account, "forwardBusy");
    if (forward_no_answer) documents[count++] = forwarding_event_document(account, "forwardNoAns");
    // With no flag set nothing is sent to the phones, but the function still goes on to the web
    // watchers.
    if (count == 1) {
        send_mwi_notify(account, registration, str(feature_event), str(document_type), documents[0]);
    } else if (count > 1) {
        // The random part makes it very unlikely that the boundary also appears in a document's
        // text.
        str boundary = str("b-") + random_alnum(26);
        send_mwi_notify(account, registration, str(feature_event),
                        str("multipart/mixed;boundary=\"%s\"", format_arg_str(boundary)),
                        feature_event_multipart(boundary, documents, count));
    }
    const notice_services& web = notice_hooks();
    if (web.send_dnd_blf_event) web.send_dnd_blf_event(account);
}

void send_dnd_forwarding_events(int32_t account, int32_t registration) {
    send_csta_dnd_forwarding_events(account, true, true, true, true, registration);
}
