/*
 * Fills the certificate store from the rows of the certificates table and seeds that table when it
 * holds nothing but this installation's defaults. load_certificates sets the order: the defaults
 * are read or made, the rows are walked into the store, and if the walk met no other row, the
 * built-in authorities become rows and a second walk carries them into the store. A row's subject
 * is the key that keeps an authority from being added twice. The shared state keeps the client
 * authorities of the latest walk and the path of the root bundle.
 */
#include "system/builtin_certificates.h"

#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/id_set.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "crypto/certificate.h"
#include "crypto/certificate_store.h"
#include "crypto/default_certificates.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "system/registry.h"

namespace {
constexpr const char* default_certificate_row = "default";
constexpr const char* default_ec_certificate_row = "default_dsa";
constexpr const char* key_log_header = "#Automatically generated SSL/TLS log file\n";
constexpr int key_log_mode = 0600;

// The authorities that the product names but that this build does not
// carry: their slots stay empty.
constexpr const char* absent_authorities[] = {
    "Tuvo Technology AG CA",
    "Polycom Root CA",
    "Yealink Equipment Issuing CA",
    "Microsoft IT TLS CA 4",
};

struct certificate_state {
    std::vector<str> client_cas;
    str bundle = str(public_root_bundle);
    bool absent_logged = false;
};

certificate_state& certificates_state() {
    // Built at the first call and not destroyed at exit, so the references handed out stay valid
    // while the process ends.
    static no_destroy<certificate_state> s;
    return s.value;
}

db_table& certificate_rows() { return memory_table(table_id::certificates); }

bool is_subject_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True for a text of zero length as well, since the loop then finds nothing that is not blank.
bool subject_is_empty(const str& subject) {
    for (int i = 0; i < subject.length(); ++i)
        if (!is_subject_blank(subject.at(i))) return false;
    return true;
}

// The name of the first certificate of a PEM text: commonName and
// organizationalUnitName of its subject; empty when it does not read.
str subject_name(const str& pem) {
    certificate c;
    c.read_pem(str("default"), pem, str());
    if (c.chain_empty()) return str();
    return x509_name_cn_ou(c.subject_der());
}

// The row's id, or 0 when no row has the subject; the callers rely on 0 not being the id of a row.
int find_subject(const str& name) { return certificate_rows().find(str("subject"), name); }

// The first three columns are set with db_write::none and the subject last with db_write::silent,
// so whatever that last set starts finds a complete row.
int add_certificate_row(const str& subject, const str& pem, const str& key, const char* type) {
    db_table& t = certificate_rows();
    int id = t.new_row(false);
    t.set(id, str("public"), pem, db_write::none);
    t.set(id, str("private"), key, db_write::none);
    t.set(id, str("type"), str(type), db_write::none);
    t.set(id, str("subject"), subject, db_write::silent);
    return id;
}

// This installation's default certificates: read from their rows, or made
// and stored at the first start.
void load_installation_defaults() {
    db_table& t = certificate_rows();
    default_certificate_texts texts;
    int rsa = t.find2(str("type"), str(default_certificate_row), str("subject"), str(default_certificate_row));
    int ec = t.find2(str("type"), str(default_ec_certificate_row), str("subject"), str(default_ec_certificate_row));
    // The two rows count as a pair. With both present and readable nothing is made; a pair that
    // does not read is deleted, and so is a single leftover, so the new pair added below does not
    // sit beside old rows of the same type and subject.
    if (rsa != 0 && ec != 0) {
        texts.certificate = t.get(rsa, str("public"));
        texts.key = t.get(rsa, str("private"));
        texts.ec_certificate = t.get(ec, str("public"));
        texts.ec_key = t.get(ec, str("private"));
        if (load_default_certificates(texts)) return;
        log_message(log_category::general, 1,
                    "The default certificates of this installation do not read; making new ones");
        t.delete_row(rsa);
        t.delete_row(ec);
    } else if (rsa != 0 || ec != 0) {
        t.delete_row(rsa != 0 ? rsa : ec);
    }
    // The host's addresses now (not loopback's, nor IPv6 link-local ones,
    // which a browser cannot open without a zone).
    std::vector<str> addresses;
    // A 16-byte address is link-local (fe80::/10) when its first byte is FE and the top two bits
    // of the second are 10. For fe80:: and febf:: the mask gives 80, so they are left out; for
    // fec0:: it gives C0, so that one is kept.
    for (const str& address : host_interface_addresses())
        if (!is_loopback(address) && !(address.length() == 16 && static_cast<uint8_t>(address.at(0)) == 0xFE &&
                                       (static_cast<uint8_t>(address.at(1)) & 0xC0) == 0x80))
            addresses.push_back(address);
    texts = generate_default_certificates(now_ms(), addresses);
    add_certificate_row(str(default_certificate_row), texts.certificate, texts.key, default_certificate_row);
    add_certificate_row(str(default_ec_certificate_row), texts.ec_certificate, texts.ec_key,
                        default_ec_certificate_row);
    // The fresh texts are loaded directly, not read back from the two rows just added.
    if (!load_default_certificates(texts))
        log_message(log_category::general, 0, "Could not make the default certificates");
}

void start_key_log() {
    str file;
    ctrl_read_registry(setting_key_log_file, file);
    if (file.empty()) return;
    // The warning depends on the header having been written; a file that cannot be written gives
    // no such line here.
    if (write_file_mode(str(key_log_header), file, key_log_mode))
        log_message(log_category::general, 1,
                    "Warning: TLS session keys are written in clear to %s (setting key_log_file)",
                    format_arg_str(file));
}

void install_builtins() {
    certificate_state& s = certificates_state();
    if (!s.absent_logged) {
        s.absent_logged = true;
        // Nothing is wrong at a start: only a phone's client certificate of
        // one of those makers is not recognised until its authority is
        // uploaded.
        str names;
        // The first name is added bare and the later ones behind a comma, so two names read "A,
        // B".
        for (const char* name : absent_authorities) names += str(names.empty() ? "%s" : ", %s", format_arg_cstr(name));
        log_message(log_category::general, 6,
                    "Not part of this build: the authorities %s (upload them as certificates to recognise the "
                    "phones they issued)",
                    format_arg_str(names));
    }
    // Both calls add table rows without touching the store; load_certificates has to walk the
    // table again afterwards.
    install_builtin_root_certificates();
    install_trusted_certificate(default_root_certificate_pem());
}
}  // namespace

namespace {
// One walk over the table: loads each row into the store and deletes the
// rows without subject; true when a row other than the installation's
// defaults was loaded.
bool load_certificate_rows() {
    db_table& t = certificate_rows();
    std::vector<str> clients;
    // Rows without a subject are collected here and deleted after the walk, so that t.next is not
    // asked to go on from a deleted row.
    id_set remove;
    bool loaded = false;
    for (int id = t.first(); id != 0; id = t.next(id)) {
        str type = t.get(id, str("type"));
        str subject = t.get(id, str("subject"));
        if (subject_is_empty(subject)) {
            remove.insert(id);
            continue;
        }
        if (type == default_ec_certificate_row) continue;  // read by load_installation_defaults
        // The "default" row goes into the store too but does not count as loaded. A fresh table
        // with just the two default rows therefore returns false, which makes load_certificates
        // install the built-ins; one "server" row is enough to return true.
        if (type != default_certificate_row) loaded = true;
        str pem = t.get(id, str("public"));
        certificate_store_add_row(type, subject, pem, t.get(id, str("private")));
        if (type == "client") {
            std::vector<str> chain = pem_blocks(pem, str("BEGIN CERTIFICATE"), str("END CERTIFICATE"));
            // Of a client row's chain the first certificate is kept; any that follow it are not
            // added to the list.
            if (!chain.empty()) clients.push_back(chain.front());
        }
    }
    t.delete_rows(remove);
    // The list is replaced as a whole, so the second walk at a first start does not double its
    // entries.
    certificates_state().client_cas = clients;
    return loaded;
}
}  // namespace

void load_certificates(bool force) {
    // Has to come first: it may create the default rows, which the walk below then finds.
    load_installation_defaults();
    bool loaded = load_certificate_rows();
    start_key_log();
    if (!loaded || force) {
        install_builtins();
        load_certificate_rows();
    }
}

bool install_trusted_certificate(const str& pem) {
    str name = subject_name(pem);
    // A text that does not read has an empty name and is refused here, so it cannot become a row
    // without a subject, which the next walk would delete.
    if (name.empty() || find_subject(name) != 0) return false;
    add_certificate_row(name, pem, str(), "server");
    return true;
}

void save_certificate_row(const str& type, const str& subject, const str& chain, const str& key,
                          const std::optional<str>& url) {
    db_table& rows = certificate_rows();
    // Looked up by subject and type together, so the same subject may have one row per type. An
    // existing row keeps its id, and its url stays as it was when none is given.
    int32_t row = rows.find2(str("subject"), subject, str("type"), type);
    if (row == 0) {
        row = rows.new_row(false);
        rows.set(row, str("subject"), subject, db_write::none);
    }
    rows.set(row, str("private"), key, db_write::none);
    rows.set(row, str("public"), chain, db_write::none);
    if (url) rows.set(row, str("url"), *url, db_write::none);
    rows.set(row, str("type"), type, db_write::none);
    // The sets above use db_write::none, so this call writes the finished row once; the store gets
    // the certificate after that.
    rows.write_row(row, true);
    certificate_store_add(type, subject, chain, key);
}

void install_builtin_root_certificates() {
    str bundle = read_file(certificates_state().bundle, true);
    // Each block is encoded again as a PEM text of its own, because a row holds one authority. Of
    // two roots that give the same name, the first in the bundle wins.
    for (const str& der : pem_blocks(bundle, str("BEGIN CERTIFICATE"), str("END CERTIFICATE")))
        install_trusted_certificate(pem_encode(str("CERTIFICATE"), der));
}

str own_root_subject() { return subject_name(default_root_certificate_pem()); }

void install_root_ca() {
    str pem = default_root_certificate_pem();
    str name = subject_name(pem);
    if (name.empty() || find_subject(name) != 0) return;
    add_certificate_row(name, pem, str(), "server");
    // Unlike install_trusted_certificate, this also adds to the store, since no walk over the
    // table follows.
    certificate_store_add(str("server"), name, pem, str());
}

const std::vector<str>& client_ca_list() { return certificates_state().client_cas; }

void default_moh_sources() {
    db_table& mohs = memory_table(table_id::mohs);
    // A single row of any kind is enough to leave the table alone, so deleted defaults come back
    // once the table is empty.
    if (mohs.row_count() > 0) return;
    for (const char* name : {"moh.wav", "moh2.wav", "moh3.wav"}) {
        int id = mohs.new_row(false);
        mohs.set(id, str("name"), str(name), db_write::none);
        mohs.set(id, str("type"), str("file"), db_write::none);
        mohs.set(id, str("file"), str(name), db_write::silent);
    }
}

void set_public_root_bundle_for_test(const str& path) { certificates_state().bundle = path; }
