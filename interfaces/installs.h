// What the interfaces install in the folders below them: the object-id maker
// of the tables, and the e-mail client (its main-loop row, its DNS answers,
// its sent counter and the e-mail services of the lower folders), the
// LDAP server behind the web server's LDAP connections, the CSTA server
// behind the CSTA link (its request handlers, the end of its sessions, its
// members of the memory report and the IVR nodes' DTMF events), the SOAP
// API behind the web server's XML requests, and the hotel PMS links (their
// main-loop row, the REST settings that open and close them, and the
// postings of call charges, room status and DND).  The
// folder's one record of what it installs; the wiring (app/wiring.cpp) calls
// it at start-up.
#pragma once

void install_interfaces();
