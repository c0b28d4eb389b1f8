#include "script/script_database_services.h"

#include "core/no_destroy.h"

namespace {
script_database_services& services() {
    static no_destroy<script_database_services> s;
    return s.value;
}
}  // namespace

script_database_services& script_database_services_to_install() { return services(); }

const script_database_services& script_database_hooks() { return services(); }
