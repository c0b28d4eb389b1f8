// Callouts to installation scripts that do work the system leaves to them:
// the start-up hook (system.pbxInit of "pbxinit.js"), the QR code image of
// the welcome e-mail (system.qrcode of "qrcode.js") and SMS sending
// (system.sms.send of "sms.js").  Without the script or its function
// nothing happens: no hook, an empty image, no SMS.
//
// Control half, under ctrl_run_mutex, in the main context.
#pragma once

#include <cstdint>

#include "core/str.h"

// Once at start-up, after the certificates, before the main loop.
void js_pbx_init();
// The image of the text (a string or a buffer from the script); empty when
// the script gave neither.
str js_qrcode(const str& text, int32_t size);
// system.sms.send({from, to, text, domain}); with a recording's link also
// "wav".  True when the script took the message.
bool js_send_sms(int32_t domain, const str& from, const str& to, const str& text);
bool js_send_sms_voice(int32_t domain, const str& from, const str& to, const str& text, const str& wav);
// An MMS: after "domain" the "url", "filename", "data" and "content-type"
// that are not empty.
bool js_send_sms_ex(int32_t domain, const str& from, const str& to, const str& text, const str& content_type,
                    const str& data, const str& url, const str& filename);
