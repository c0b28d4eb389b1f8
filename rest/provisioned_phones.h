// /rest/system/prov_phones: the desk phones that provisioning has met on
// the network, and binding one of them to an extension.
//
// GET (system administrator) lists every seen phone with a vendor, in MAC
// order: vendor, model, version, the MAC in upper case, its address, DHCP
// host name and vendor class, the accounts its MAC is bound to ("name@
// domain") and whether it is registered under its MAC right now.  With
// list_new_macs "false" the list is emptied first.
//
// POST and PUT (system administrator, or administrator of the body's
// "domain") bind "mac" to "extension": the MAC is stored upper case
// without colons; a MAC bound in another domain answers false; the
// extension is opened for plug-and-play for pnp_duration minutes (10 when
// below 1), the MAC is announced to the makers' redirection services and
// a phone registered under it is told to fetch its configuration again.
// An unknown domain or extension answers true and changes nothing.  Any
// other method is logged and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_prov_phones(http_request& connection, const str& method, const str& body);
