// Prepaid credit: the effective credit of an account (its own, else its
// domain's), debits written back exactly, the refill request when a
// domain's credit falls below its recharge threshold, and the advice-of-
// charge body, also as the charging tick's services see them.
#include "billing/prepaid_credit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../run_command.h"
#include "billing/billing_script.h"
#include "billing/installs.h"
#include "billing/rate_plans.h"
#include "calls/prepaid_charging.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Filled by record_bill, a free function that cannot reach the fixture; SetUp clears it so that
// each test counts its own requests.
std::vector<std::string> bill_requests;

// Stands in for the billing script and writes each request as one line: id 0, domain 1, action
// "refill" and empty JSON give "0 1 refill []".
bool record_bill(int32_t id, int32_t domain, const str& action, const str& json) {
    bill_requests.push_back(std::to_string(id) + " " + std::to_string(domain) + " " + std::string(action.view()) +
                            " [" + std::string(json.view()) + "]");
    return true;
}

// Account 5 belongs to domain 1, and the billing script's bill call is recorded. The other billing
// services are not installed here, so a test that needs them calls install_billing itself.
struct credit_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        bill_requests.clear();
        billing_script_services_to_install().bill = record_bill;
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(1)) domains.new_row(false);
        db_table& users = memory_table(table_id::users);
        while (!users.exists(5)) users.new_row(false);
        users.set(5, str("domain"), str("1"), db_write::none);
    }
    // Takes record_bill out again, so later tests do not record into this list.
    void TearDown() override { billing_script_services_to_install() = billing_script_services{}; }
    static void set(table_id t, int row, const char* column, const char* value) {
        memory_table(t).set(row, str(column), str(value), db_write::none);
    }
    static std::string get(table_id t, int row, const char* column) {
        return std::string(memory_table(t).get(row, str(column)).view());
    }
    // Debits without asking has_credit first, which is why the tests can drive a credit below
    // zero.
    static void charge(const char* amount) { charge_credit(5, money_amount::of(str(amount))); }
};

// The domain's 10 is below its threshold of 20 from the start, so a refill request would appear if
// a debit of the account's own credit looked at the domain at all.
TEST_F(credit_fixture, an_account_credit_is_debited_and_never_refilled) {
    set(table_id::users, 5, "credit", "5");
    set(table_id::domains, 1, "credit", "10");
    set(table_id::domains, 1, "recharge", "20");
    // 5 - 0.19 = 4.81 exactly; the next debit of 5 then gives -0.19.
    charge("0.19");
    EXPECT_EQ(get(table_id::users, 5, "credit"), "4.81");
    EXPECT_EQ(get(table_id::domains, 1, "credit"), "10");
    charge("5");
    EXPECT_EQ(get(table_id::users, 5, "credit"), "-0.19");  // a debit without a check goes below zero
    EXPECT_TRUE(bill_requests.empty());
}

// The account has no credit of its own, so the debits fall on the domain. The threshold of 5 is
// compared with the credit after the debit: 10 - 5 = 5 does not ask, 10 - 6 = 4 does.
TEST_F(credit_fixture, a_domain_credit_below_its_threshold_asks_for_a_refill) {
    set(table_id::domains, 1, "credit", "10");
    set(table_id::domains, 1, "recharge", "5");
    charge("5");
    EXPECT_EQ(get(table_id::domains, 1, "credit"), "5");
    EXPECT_TRUE(bill_requests.empty());  // at the threshold, not below it
    set(table_id::domains, 1, "credit", "10");
    charge("6");
    EXPECT_EQ(get(table_id::domains, 1, "credit"), "4");
    EXPECT_EQ(bill_requests, (std::vector<std::string>{"0 1 refill []"}));
    // Each debit that ends below the threshold asks again, with no memory of the request before: 4
    // - 1 = 3 makes the second one.
    charge("1");
    EXPECT_EQ(get(table_id::domains, 1, "credit"), "3");
    EXPECT_EQ(bill_requests.size(), 2u);  // asked again
    // Without a threshold nothing is asked at any level.
    set(table_id::domains, 1, "recharge", "");
    // 3 - 20 = -17, far below any earlier threshold, yet the count of requests stays at two.
    charge("20");
    EXPECT_EQ(get(table_id::domains, 1, "credit"), "-17");
    EXPECT_EQ(bill_requests.size(), 2u);
    // Without a script the debit still happens.
    billing_script_services_to_install().bill = nullptr;
    set(table_id::domains, 1, "recharge", "5");
    // The threshold is back and -17.5 is below it, so this debit reaches the refill step with no
    // function to call.
    charge("0.5");
    EXPECT_EQ(get(table_id::domains, 1, "credit"), "-17.5");
}

// An account's own credit hides the domain's even when it is smaller: 0.5 does not cover 1
// although the domain has 100. Amounts compare by value, so 0.1 covers 0.100. "abc" counts as
// zero, which covers 0 but not 0.01, and -1 does not cover even 0.
TEST_F(credit_fixture, has_credit_compares_the_effective_credit) {
    struct credit_case {
        const char* own;
        const char* domain;
        const char* amount;
        bool covered;
    } cases[] = {
        {"", "", "1000000", true},  // no prepaid limit
        {"0.10", "", "0.10", true}, {"0.10", "", "0.11", false}, {"0.1", "", "0.100", true},
        {"", "0.10", "0.11", false}, {"", "2", "1.99", true},    {"0.5", "100", "1", false},
        {"abc", "", "0.01", false},  {"-1", "", "0", false},      {"abc", "", "0", true},
    };
    // Both cells are written in each round, empty ones included, so no credit carries over from
    // the case before.
    for (const credit_case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + "/" + c.domain + " for " + c.amount);
        set(table_id::users, 5, "credit", c.own);
        set(table_id::domains, 1, "credit", c.domain);
        EXPECT_EQ(has_credit(5, money_amount::of(str(c.amount))), c.covered);
    }
    // Neither keeps credit: a charge changes nothing.
    set(table_id::users, 5, "credit", "");
    set(table_id::domains, 1, "credit", "");
    // The cells must stay empty: a written "-3" would turn an account without a limit into one
    // with exhausted credit.
    charge("3");
    EXPECT_EQ(get(table_id::users, 5, "credit"), "");
    EXPECT_EQ(get(table_id::domains, 1, "credit"), "");
    // A cell without digits reads as zero: the debit writes the negative amount.
    set(table_id::users, 5, "credit", "abc");
    charge("0.25");
    EXPECT_EQ(get(table_id::users, 5, "credit"), "-0.25");
}

TEST_F(credit_fixture, advice_of_charge_body) {
    // Compared byte for byte, including the line break after the XML declaration and the order of
    // the elements.
    EXPECT_EQ(aoc_d_body(str("1.5"), str("EUR")).view(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<aoc><aoc-d><charging-info>subtotal</charging-info><recorded-charges><recorded-currency-units>"
              "<currency-id>EUR</currency-id><currency-amount>1.5</currency-amount></recorded-currency-units>"
              "</recorded-charges><billing-id>normal-charging</billing-id></aoc-d></aoc>");
    // Markup characters in the currency have to be escaped, or the body would not parse; find
    // gives -1 when the text is absent.
    str odd = aoc_d_body(str("0.05"), str("<E&R>"));
    EXPECT_NE(odd.find(str("<currency-id>&lt;E&amp;R&gt;</currency-id>")), -1);
}

// Python's XML parser as the reader a phone would be: the body is well
// formed, and the currency and amount read back as given, markup included.
// One python3 run reads every case.
TEST_F(credit_fixture, advice_of_charge_body_reads_in_pythons_xml_parser) {
    // The cases cover a plain pair, a negative amount with an empty currency, and a currency with
    // markup and quotes. An empty element reads back as empty text, so the second line is
    // "aoc||-0.05|normal-charging".
    struct aoc_case {
        const char* amount;
        const char* currency;
    } cases[] = {{"1.5", "EUR"}, {"-0.05", ""}, {"0.1", "<E&R \"x\">"}};
    std::string expected;
    // The count of three is repeated in the Python script's range and has to change with the
    // cases.
    for (int i = 0; i < 3; ++i) {
        str body = aoc_d_body(str(cases[i].amount), str(cases[i].currency));
        // Binary mode keeps the carriage return as written, and the temporary stream closes the
        // file before Python opens it.
        std::ofstream("aoc" + std::to_string(i) + ".xml", std::ios::binary) << body.view();
        expected += std::string("aoc|") + cases[i].currency + "|" + cases[i].amount + "|normal-charging\n";
    }
    int status = 0;
    // The shell passes the script in single quotes, so the Python code inside may use double
    // quotes only.
    std::string read = run_command(
        "python3 -c 'import xml.etree.ElementTree as E\n"
        "for i in range(3):\n"
        "  r = E.parse(\"aoc%d.xml\" % i).getroot()\n"
        "  u = r.find(\"aoc-d/recorded-charges/recorded-currency-units\")\n"
        "  print(r.tag, u.findtext(\"currency-id\"), u.findtext(\"currency-amount\"), "
        "r.findtext(\"aoc-d/billing-id\"), sep=\"|\")'",
        &status);
    // A body that does not parse makes Python exit with an error, which shows here apart from a
    // mere difference in the text.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read, expected);
}

TEST_F(credit_fixture, the_charging_tick_services_use_money_amounts_and_the_plan_currency) {
    // Fills the services that the charging tick calls; the fixture alone leaves them uninstalled.
    install_billing();
    const prepaid_services& s = prepaid_services_to_install();
    // The currency is found in steps: the domain's bill_plan holds this row's number as text, and
    // the plan's data holds JSON with the currency.
    int32_t plan = memory_table(table_id::billcfg).new_row(false);
    set(table_id::billcfg, plan, "data", "{\"currency\":\"EUR\"}");
    set(table_id::domains, 1, "bill_plan", std::to_string(plan).c_str());
    set(table_id::users, 5, "credit", "0.40");
    // A credit equal to the amount is enough. After the debit, 0.40 - 0.15 = 0.25 no longer covers
    // 0.3.
    EXPECT_TRUE(s.account_has_credit(5, str("0.40")));
    s.charge_account_credit(5, str("0.15"));
    EXPECT_EQ(get(table_id::users, 5, "credit"), "0.25");
    EXPECT_FALSE(s.account_has_credit(5, str("0.3")));
    // The sum must be exactly "0.15"; binary floating point would give slightly more than that for
    // 0.05 + 0.10.
    EXPECT_EQ(s.money_sum(str("0.05"), str("0.10")), "0.15");
    // An empty amount adds as zero, which the first tick of a call relies on, since the running
    // cost starts as an empty cell.
    EXPECT_EQ(s.money_sum(str(""), str("0.1")), "0.1");
    str body = s.aoc_d_xml(s.billing_currency(1), str("0.15"));
    EXPECT_NE(body.find(str("<currency-id>EUR</currency-id><currency-amount>0.15</currency-amount>")), -1);
}

// A card caller hears his credit before the number prompt only when it
// fell below the card's threshold.
TEST_F(credit_fixture, a_low_card_credit_is_spoken_before_the_number_prompt) {
    // The caller is identified by the alias 777, which leads to account 5 in domain 1, the same
    // domain the call is given below.
    db_table& aliases = memory_table(table_id::user_alias);
    int alias = aliases.new_row(false);
    aliases.set(alias, str("user"), str("5"), db_write::none);
    aliases.set(alias, str("domain"), str("1"), db_write::none);
    aliases.set(alias, str("name"), str("777"), db_write::none);
    int card = memory_table(table_id::callingcards).new_row(false);
    int call = memory_table(table_id::cobjs).new_row(false);
    set(table_id::cobjs, call, "domain", "1");
    set(table_id::cobjs, call, "lang", "en");
    struct credit_case {
        const char* threshold;
        const char* credit;
        bool spoken;
    };
    // The comparison is strict and by value: 2.5 is below 5, but 5.00 is not. Without a threshold
    // nothing is spoken, and an empty credit counts as below 0.5.
    for (const credit_case& c : {credit_case{"5", "2.5", true}, credit_case{"5", "5.00", false},
                                 credit_case{"", "2.5", false}, credit_case{"0.5", "", true}}) {
        set(table_id::callingcards, card, "balthres", c.threshold);
        set(table_id::users, 5, "credit", c.credit);
        std::string prompts(low_credit_prompts(call, card, str("777")).view());
        SCOPED_TRACE(std::string(c.threshold) + " " + c.credit + ": " + prompts);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(prompts.rfind("$a/ex_your_credit.wav ", 0) == 0, c.spoken);
        // " space10" is eight characters long; the size check comes first because subtracting 8
        // from a shorter length would wrap around.
        EXPECT_EQ(prompts.size() > 8 && prompts.substr(prompts.size() - 8) == " space10", c.spoken);
        if (!c.spoken) {
            EXPECT_EQ(prompts, "");
        }
    }
    // The last case left a threshold and credit that are spoken for 777, so the empty result here
    // comes from the unknown name alone.
    EXPECT_EQ(std::string(low_credit_prompts(call, card, str("nobody")).view()), "");
}

}  // namespace
