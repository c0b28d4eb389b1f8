// The shared steps of template notices; see template_notices.h.
#include "apps/notices/template_notices.h"

#include "accounts/account_names.h"
#include "apps/notices/notice_services.h"
#include "calls/call_state_services.h"
#include "core/variable_text.h"

// The hook is tested on each call, so it may be installed at any time after start.
str notice_language(int32_t domain) {
    const call_state_services& hooks = call_state_hooks();
    return hooks.domain_language ? hooks.domain_language(domain) : str();
}

str account_notice_language(int32_t account) {
    const notice_services& services = notice_hooks();
    return services.account_language ? services.account_language(account) : notice_language(account_domain(account));
}

// "narrow" and "lang" are set after the source variables and replace values of the same name
// already in the map. The expansion also fills `headers`, so it has to run before
// `set_notice_headers`. Without an installed expander the body is empty.
str expand_notice(const char* file, int32_t domain, const str& language, variable_map& variables,
                  email_header_list& headers) {
    const email_services& mail = email_hooks();
    if (mail.email_source_variables) mail.email_source_variables(domain, variables);
    variables[str("narrow")] = str("true");
    variables[str("lang")] = language;
    return mail.expand_template_file ? mail.expand_template_file(str(file), domain, variables, headers) : str();
}

void set_notice_headers(const str& body, email_header_list& headers) {
    // The last argument decides about an entry that is already there: true replaces it, false
    // keeps the template's own.
    email_set_header(str("Content-Type"), str("text/html"), headers, true);
    email_set_header(str("Subject"), html_title(body), headers, false);
}

// The caller's list is changed in place and still holds both headers after the mail.
void mail_notice_to_user(int32_t account, const str& body, email_header_list& headers,
                         const std::vector<email_attachment>& attachments) {
    set_notice_headers(body, headers);
    const email_services& mail = email_hooks();
    if (mail.send_email_to_user) mail.send_email_to_user(account, body, headers, attachments);
}
