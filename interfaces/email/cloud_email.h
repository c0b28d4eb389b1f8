// The cloud e-mail relay path of `send_email` (setting email_global
// "cloud"): the mail goes as one JSON document by HTTPS POST to
// "/email?code=%s&auth=%s" of the relay service, which does the sending.
//
// The document: {"subject","type","to","cc","bcc","body","attachments"},
// the recipients as {"name","email"} objects, the body and the attachments'
// contents in Base64.  The relay carries no sender; other headers are
// ignored.  The outcome reaches only the log (cloud_email_callback).
//
// Safe forms: nothing contacts an outside host by default: the relay's host
// is empty unless set (`set_cloud_email_relay_host`; the tests point it at
// a local server), and while it is empty a cloud mail is refused with a log
// line.  The query's values are URL-encoded, the server's certificate is
// verified, and the log shows the path without the "auth" token.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "net/http_message.h"
#include "system/email_services.h"

// The relay's host with port ("host:443"); empty: no relay.
void set_cloud_email_relay_host(const str& host);

// The relay path of send_email, for headers with From and To set: true when
// the request was started or there was no recipient to relay to, false (and
// logged) without a relay host.
bool send_cloud_email(int32_t domain, const str& body, const email_header_list& headers,
                      const std::vector<email_attachment>& attachments);

// The completion of the relay request; `context` is the JSON object of the
// first To recipient.
void cloud_email_callback(const str& context, const str& host, const str& path, int32_t status, const str& body,
                          const http_header_list& headers);
