// The callouts of the model and upgrade scripts: which vendor, model and
// version a desk phone is, from what its DHCP, HTTP, TFTP/FTP or SIP
// request reveals; the button layout of a model and the list of known
// vendors and models; the current name of a model known under an old name
// and the conversion of old button assignments.
//
// What a device sends (User-Agent, DHCP options, file names, subscription
// parameters) reaches the script as plain strings.  Vendor, model and
// version of an answer are cut to 64 bytes; a SIP answer's URL is kept only
// when it is an http, https or tftp URL without blanks or line breaks.
// Without a stored "model.js" (none ships) the four vendor and model
// questions ask nobody and log nothing: the device stays without a vendor.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "provisioning/device_models.h"
#include "provisioning/function_keys.h"
#include "provisioning/tftp_device_lookup.h"

bool js_get_vendor_model_dhcp(const str& mac, const str& vendor_class, const str& host_name, const str& address,
                              device_model& out);
bool js_get_vendor_model_http(const str& mac, const str& user_agent, device_model& out);
bool js_get_vendor_model_tftp(const str& file_name, const str& user, tftp_script_answer& out);
bool js_get_vendor_model_sip(const str& vendor, const str& model, const str& version, const str& mac,
                             sip_device_model& out);
// getButtons(vendor, model, true) as JSON text; empty without an answer.
str js_get_buttons(const str& vendor, const str& model);
// getVendorAndModels() as JSON text; empty without an answer.
str js_get_vendor_and_models();
// oldModelName(vendor, model) of upgrade.js.
str js_old_model_name(const str& vendor, const str& model);
// upgradeButtons(vendor, model, buttons, accounts) of upgrade.js (model.js
// loaded as well): the old keys as button list JSON.
str js_upgrade_buttons(int32_t domain, const button_list& keys, const str& vendor, const str& model);
