// The image resource (see the header).
#include "rest/images.h"

#include "accounts/account_lookup.h"
#include "core/format.h"
#include "core/http_date.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/files/web_version_tags.h"
#include "web/http/basic_credentials.h"
#include "web/http/responses.h"
#include "web/http/session_start.h"
#include "web/http/stored_file_policy.h"
#include "web/http_request.h"

namespace {

struct image_query {
    str category, resolution, type, ext;
};

// The built-in picture of an account kind.
struct kind_picture {
    const char* type;
    const char* file;
};
constexpr kind_picture kind_pictures[] = {
    {"attendants", "img/attendant.svg"},
    {"conferences", "img/conference.svg"},
    {"acds", "img/acd.png"},
    {"hunts", "img/hunt.png"},
    {"orbits", "img/park.png"},
    {"ivrnodes", "img/ivrnode.png"},
    {"hoots", "img/paging.svg"},
};

const char* picture_of_kind(const str& type) {
    for (const kind_picture& k : kind_pictures)
        if (type == k.type) return k.file;
    return "img/nophoto.svg";
}

void unsupported(http_request& c, int32_t domain) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for image");
    rest_answer_not_found(c);
}

bool refuse_upload(http_request& c, int32_t domain, const char* why) {
    log_domain_message(log_category::webserver, 4, domain, "REST: Image upload refused: %s", format_arg_cstr(why));
    c.send_response(400, str("Bad Request"), str(), str());
    return false;
}

// A decimal id, empty for 0: the owner texts of stored rows.
str owner_text(int32_t id) { return id == 0 ? str() : str(id, 0); }

// The first row of the key at the account's, the domain's and then the
// system's level ("0" is the text of an id 0, which no row holds).
int32_t find_image(int32_t domain, int32_t owner, const image_query& q) {
    db_table& images = memory_table(table_id::images);
    const str d(domain, 0);
    const str levels[][2] = {{d, str(owner, 0)}, {d, str()}, {str(), str()}};
    for (const auto& [domain_text, user_text] : levels)
        if (int32_t row = images.find4(str("domain"), domain_text, str("user"), user_text, str("category"), q.category,
                                       str("resolution"), q.resolution))
            return row;
    return 0;
}

// The tier that uploaded the picture ("tier", a session level); a picture
// kept from before it was recorded counts as the lowest tier that uploads
// at its level.
access_tier uploader_tier(const db_table& images, int32_t row) {
    const access_tier lowest = lowest_tier_storing_at(images.get(row, str("domain")), images.get(row, str("user")));
    return recorded_tier(images.get(row, str("tier")), lowest);
}

// An uploaded picture runs nothing, and an SVG opened on its own is a
// download unless the super administrator uploaded it
// (web/http/stored_file_policy.h); it is answered as every whole file is
// (web/http/responses.h `send_file_answer`).
void send_image(http_request& c, int32_t row) {
    db_table& images = memory_table(table_id::images);
    // Images stored by earlier versions keep their date in an older form.
    const str modified = normalized_http_date(images.get(row, str("modified")).view());
    const str type = images.get(row, str("mime"));
    send_file_answer(c, images.get(row, str("content")),
                     {type, modified, true, stored_file_lines({true, uploader_tier(images, row)}, str(), type)},
                     if_modified_since(c.request));
}

void get_image(http_request& c, int32_t domain, int32_t account, const image_query& q) {
    if (domain == 0 && account == 0) domain = find_domain(c.host);
    const int32_t owner = q.ext.empty() ? account : find_account(domain, q.ext);
    if (int32_t row = find_image(domain, owner, q)) return send_image(c, row);
    const str since = if_modified_since(c.request);
    if (q.category == "logo") {
        c.serve_file(str("img/logo.svg"), since, domain, account, stored_file_policy_line);
        return;
    }
    if (q.category == "picture") {
        const int32_t named = q.ext.empty() ? 0 : find_account(domain, q.ext);
        const str type = named == 0 ? str() : memory_table(table_id::users).get(named, str("type"));
        c.serve_file(str(picture_of_kind(type)), since, domain, account, stored_file_policy_line);
        return;
    }
    unsupported(c, domain);
}

// Stores the upload and answers "true"; false (answered 400) when refused.
bool upload_image(http_request& c, int32_t domain, int32_t account, const str& body, const image_query& q) {
    if (!(q.type.left(6) == "image/") || !is_header_safe(q.type))
        return refuse_upload(c, domain, "the type is no image type");
    if (q.category.length() > image_key_limit || q.resolution.length() > image_key_limit)
        return refuse_upload(c, domain, "category or resolution too long");
    db_table& images = memory_table(table_id::images);
    const str d = owner_text(domain), u = owner_text(account);
    int32_t row =
        images.find4(str("domain"), d, str("user"), u, str("category"), q.category, str("resolution"), q.resolution);
    if (row == 0) {
        if (account != 0 && images.count(str("user"), u) >= account_image_limit)
            return refuse_upload(c, domain, "the account has the most images it may keep");
        row = images.new_row(false);
        if (domain != 0) images.set(row, str("domain"), d, db_write::none);
        if (account != 0) images.set(row, str("user"), u, db_write::none);
        images.set(row, str("category"), q.category, db_write::none);
        images.set(row, str("resolution"), q.resolution, db_write::none);
    }
    images.set(row, str("modified"), http_date_now(), db_write::none);
    images.set(row, str("mime"), q.type, db_write::none);
    images.set(row, str("content"), body, db_write::none);
    images.set(row, str("tier"), tier_record(caller_tier(c, domain)), db_write::none);
    images.set(row, str("version"), str(images.get(row, str("version")).to_int() + 1, 0), db_write::none);
    images.write_row(row, true);
    rest_answer_json(c, str("true"));
    return true;
}

// The tag of the owner's level follows every change.
void renew_web_version(int32_t domain, int32_t account, const image_query& q) {
    const str change = q.category + q.resolution;
    if (account != 0)
        bump_account_web_version(account, domain, change);
    else if (domain != 0)
        bump_domain_web_version(domain, change);
    else
        bump_system_web_version(change);
}

// A logo is never refused: the account and the domain stay only for a
// caller who may act for them.  Anything else needs the right on one of
// the levels.
bool admitted(http_request& c, bool logo, int32_t& domain, int32_t& account) {
    if (logo) {
        if (account != 0 && rest_is_user(c, account)) return true;
        account = 0;
        if (domain != 0 && !rest_is_domain_admin(c, domain)) domain = 0;
        return true;
    }
    return rest_is_system_admin(c) || (domain != 0 && rest_is_domain_admin(c, domain)) ||
           (account != 0 && rest_is_user(c, account));
}
}  // namespace

void rest_image(http_request& c, int32_t domain, int32_t account, const str& method, const str& body,
                const str& query) {
    image_query q;
    get_query_params4(query, str("category"), q.category, str("resolution"), q.resolution, str("type"), q.type,
                      str("ext"), q.ext);
    const bool get = method == "GET";
    const bool logo = get && q.category == "logo";
    if (!admitted(c, logo, domain, account)) return rest_answer_denied(c);
    // The pages before a login show the logo to callers without credentials.
    if (logo && !request_basic_credentials(c).present) c.served_without_credentials();
    if (get) return get_image(c, domain, account, q);
    if (method == "POST" || method == "PUT") {
        if (upload_image(c, domain, account, body, q)) renew_web_version(domain, account, q);
        return;
    }
    if (method == "DELETE") {
        memory_table(table_id::images)
            .delete_where4(str("domain"), owner_text(domain), str("user"), owner_text(account), str("category"),
                           q.category, str("resolution"), q.resolution);
        renew_web_version(domain, account, q);
        return rest_answer_json(c, str("true"));
    }
    unsupported(c, domain);
}
