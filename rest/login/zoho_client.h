// The OAuth client of the Zoho CRM integration that the program carries:
// none.  The web sessions' answer and the scripts' "setting" read these; an
// installation that uses Zoho configures its own client in its scripts.
#pragma once

constexpr const char* zoho_client_id_default = "";
constexpr const char* zoho_client_secret_default = "";
