#include "system/email_services.h"

namespace {
email_services installed;
}

email_services& email_services_to_install() { return installed; }

const email_services& email_hooks() { return installed; }
