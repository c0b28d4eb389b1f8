// The SMS side of notices: the sender number of a domain, the "sms" header
// blocks of a template notice sent to the account's cell phones, and one
// text to a list of numbers.
//
// SMS leave the system only through the script binding (`sms_services`),
// which the wiring installs from the script engine; where it is empty (the
// folder's own tests), every SMS is logged as not sent (EMAIL, level 4,
// without its text).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "system/email_services.h"

struct sms_services {
    // One SMS from the sender number to the number, the text as it is; true
    // when the SMS service took it.
    bool (*js_send_sms)(int32_t domain, const str& from, const str& to, const str& text) = nullptr;
    // The same with the web link of a voicemail message's audio.
    bool (*js_send_sms_voice)(int32_t domain, const str& from, const str& to, const str& text,
                              const str& link) = nullptr;
    // One MMS: the text, the attachment's content type and bytes, the
    // address at which the provider fetches it, and its file name.
    bool (*js_send_sms_ex)(int32_t domain, const str& from, const str& to, const str& text, const str& content_type,
                           const str& data, const str& media_address, const str& filename) = nullptr;
};
sms_services& sms_services_to_install();

// The global number from which the domain's SMS are sent: the account's
// own "sani", else the domain's "sms_ani", else the system's
// `sms_default_ani`; empty when SMS are off for the domain ("sms_enabled"
// "false", or not "true" while `sms_default_enabled` is not "true").
str sms_sender_number(int32_t domain, int32_t account);
// The system's sender number: `sms_default_ani` without separators, in
// global form under `ccdef`; empty when unset.
str default_sms_number();
// One SMS through the script binding; false (and a log line without the
// text) when no binding is installed.
bool send_sms(int32_t domain, const str& from, const str& to, const str& text, const str& audio_link);
// One MMS through the script binding; false (and the same log line) when
// no binding is installed.
bool send_mms(int32_t domain, const str& from, const str& to, const str& text, const str& content_type,
              const str& data, const str& media_address, const str& filename);
// Sends every non-empty "sms" entry of the list to each cell phone of the
// account (rows of "cells", ascending) and removes the entries it sent;
// nothing when the extension has "sms_enabled" "false" or the domain no
// sender number.  `audio_link` goes with each SMS when not empty.
void send_template_sms(int32_t account, email_header_list& headers, const str& audio_link);
// One SMS with the text to each number of the blank-separated list, in the
// domain's global form.
void send_sms_to_numbers(int32_t domain, const str& numbers, const str& text);
