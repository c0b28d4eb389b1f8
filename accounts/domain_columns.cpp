// The domain columns of the system administrator (see the header).
#include "accounts/domain_columns.h"

bool is_system_admin_domain_column(const str& column) {
    for (const char* name : system_admin_domain_columns)
        if (column == name) return true;
    return false;
}
