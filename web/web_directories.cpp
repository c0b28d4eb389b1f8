// Stand-in for the web file store, which serves the administrator, user, plug-and-play, script and e-mail files.
#include "web/web_directories.h"

#include "core/no_destroy.h"

namespace {
enum directory_kind { admin, user, pnp, js, email, kind_count };

str& stored(directory_kind kind) {
    static no_destroy<str> dirs[kind_count];
    return dirs[kind].value;
}
}  // namespace

str directory_with_separator(const str& dir) {
    if (dir.empty()) return dir;
    char last = static_cast<char>(dir.at(dir.length() - 1));
    if (last == '/' || last == '\\') return dir;
    str out(dir);
    out += dir.contains_char('\\') ? '\\' : '/';
    return out;
}

void set_admin_dir(const str& dir) { stored(admin) = directory_with_separator(dir); }
void set_user_dir(const str& dir) { stored(user) = directory_with_separator(dir); }
void set_pnp_dir(const str& dir) { stored(pnp) = directory_with_separator(dir); }
void set_js_dir(const str& dir) { stored(js) = directory_with_separator(dir); }
void set_email_dir(const str& dir) { stored(email) = directory_with_separator(dir); }

const str& admin_dir() { return stored(admin); }
const str& user_dir() { return stored(user); }
const str& pnp_dir() { return stored(pnp); }
const str& js_dir() { return stored(js); }
const str& email_dir() { return stored(email); }
