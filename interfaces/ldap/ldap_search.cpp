// Stand-in for the LDAP search.
#include "interfaces/ldap/ldap_search.h"

void ldap_search(http_request&, const str&, const str&) {}
