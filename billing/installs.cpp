#include "billing/installs.h"

#include "billing/cdr_date.h"
#include "billing/credit_stand_ins.h"
#include "calls/prepaid_charging.h"
#include "system/database_services.h"

void install_billing() {
    database_services_to_install().cdr_local_date = cdr_local_date;
    prepaid_services& prepaid = prepaid_services_to_install();
    prepaid.account_has_credit = stand_in_account_has_credit;
    prepaid.charge_account_credit = stand_in_charge_account_credit;
    prepaid.money_sum = stand_in_money_sum;
}
