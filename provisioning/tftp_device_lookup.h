// The model script's answer for a file that a phone requests over TFTP or
// FTP and is not a file of the "tftp" folder, and the file generated from
// it.
//
// `tftp_device_lookup` asks the script (`js_get_vendor_model_tftp`) which
// device the file name stands for and which template answers it, and lists
// the device among the new devices when the script has no template for it
// or asks to show it; `generate_device_file` expands that template for the device (domain 0, no
// accounts, the parameters "mac", "rps" and "ip").  Without the script
// nothing is known and nothing is generated.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"
#include "provisioning/device_parameters.h"

// What the model script tells about a requested file.
struct tftp_script_answer {
    str vendor;
    str model;
    str version;
    str mac;            // hex text
    str answer;         // the template of the file; empty when the script does not know it
    str file_type;      // "xml", "json", ...
    bool show = false;  // list the device among the new devices even with an answer
};

struct tftp_script_services {
    // True when the script ran and filled `out`.
    bool (*js_get_vendor_model_tftp)(const str& file_name, const str& user, tftp_script_answer& out) = nullptr;
};
tftp_script_services& tftp_script_services_to_install();

// The device's MAC, the template and the file type for the requested file
// (all empty when the script gives nothing).  `address` is the device's
// address bytes.
struct tftp_lookup_result {
    str mac;
    str answer;
    str file_type;
};
tftp_lookup_result tftp_device_lookup(const str& file_name, const str& user, const str& address);

// The template expanded for the device at `address` (address bytes) with
// the parameters "mac" (when `with_mac`), "rps" (the device's `macs` row,
// when set) and "ip"; logs "TFTP: Generated %s for %s" (PROV level 8) with
// the secrets of the copy masked.
str expand_device_file(const str& file_name, const tftp_lookup_result& found, bool with_mac, const str& address);

// The file generated for the name, the FTP user and the device address;
// empty when the script gives no MAC or no template.
str generate_device_file(const str& file_name, const str& user, const str& address);
