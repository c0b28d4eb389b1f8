// What an application asks before it monitors or controls calls:
// GetSwitchingFunctionCaps and GetCSTAFeatures (what the switching function
// offers, fixed documents), GetLogicalDeviceInformation (one account of the
// session's domain with its registered phones) and SnapshotDevice (always an
// empty snapshot).  None of them logs.
//
// A registered phone is listed as the account's address, with
// ";instance=" and the bare UUID of its +sip.instance ("<urn:uuid:...>"
// without its first ten and its last character) where the registration
// carries one of at least 11 characters.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "web/streams/csta_link.h"

void csta_get_switching_function_caps(csta_request& request);
void csta_get_csta_features(csta_request& request);
void csta_get_logical_device_information(csta_request& request);
void csta_snapshot_device(csta_request& request);
