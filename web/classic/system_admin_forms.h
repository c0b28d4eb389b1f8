// The forms of the system administrator's pages that act on the whole
// system: restoring a configuration archive, plug-and-play parameters, the
// MAC list of the vendors' redirection services, imported certificates,
// the music-on-hold editor, memory dumps, the in-memory log, a test e-mail
// and the midnight duties.  The form table has checked that the session is
// a system administrator's; none of them reports to the page, which is
// served as for every form.
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

struct http_request;

// "savetar": the uploaded "tar" replaces the configuration (the restore
// checks the whole archive first and logs its own progress); the syslog
// line shows a mask in place of the session id, which is a credential.
void restore_configuration(http_request& connection);
// "savepnp": every parameter that names a "pnp_parms" row sets its value;
// no row is created.
void save_pnp_parameters(http_request& connection);
// "importcert": the PEM key "private" and chain "public" of the kind
// "type", stored in "certificates" under the subject's commonName and
// organizationalUnitName (one row per subject and kind) and in the
// certificate store.
void import_certificate(http_request& connection);
// "deletecert": the "certificates" row of that id and its store entry; a
// row with an empty subject stays.
void delete_certificate(http_request& connection);
// "newmoh", "editmoh": the music-on-hold entry into the session for the
// page to show (all empty for a new one).
void open_moh_entry(http_request& connection, int id);
// "clearlog": the log of the domain of that id when the session
// administers it, else the global log.
void clear_in_memory_log(http_request& connection);
// "testemail": "Test" to the addresses of `email_list_performance`.
void send_test_email(http_request& connection);
