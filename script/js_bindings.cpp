/*
 * Holds the constant tables that decide which C++ functions scripts can call, under which names
 * and with how many arguments. Each row pairs a script name with a native, and
 * js_register_bindings walks the lists once for each new context, turning rows into function
 * properties of a fresh object for each list. Nothing here runs by itself or keeps state; the
 * natives do the work when a script calls them. The last field of a row decides whether a trunk's
 * context gets it, so a wrong flag there changes what trunk scripts can reach without any error at
 * start-up.
 */
#include "script/js_bindings.h"

#include "script/natives/account_natives.h"
#include "script/natives/certificate_natives.h"
#include "script/natives/console_natives.h"
#include "script/natives/crypto_object_natives.h"
#include "script/natives/email_natives.h"
#include "script/natives/emergency_locations.h"
#include "script/natives/file_natives.h"
#include "script/natives/hash_natives.h"
#include "script/natives/host_natives.h"
#include "script/natives/http_natives.h"
#include "script/natives/mysql_natives.h"
#include "script/natives/png_natives.h"
#include "script/natives/pnp_natives.h"
#include "script/natives/random_natives.h"
#include "script/natives/rest_natives.h"
#include "script/natives/sax_natives.h"
#include "script/natives/sip_text_natives.h"
#include "script/natives/system_natives.h"
#include "script/natives/table_natives.h"
#include "script/natives/text_natives.h"
#include "script/natives/time_natives.h"
#include "script/natives/timer_natives.h"

namespace {

// Both rows take DUK_VARARGS, so the engine passes on just the arguments given and the native has
// to ask the stack how many there are. Both are also marked free of side effects, so a trunk's
// script has the same console as the main context.
constexpr js_binding console_rows[] = {
    {"log", js_console_log, DUK_VARARGS, true},
    {"trace", js_console_trace, DUK_VARARGS, true},
};

// Registration puts this object over the engine's own global JSON, so scripts reach these two
// natives instead of the built-in ones. With an argument count of 1 the engine drops whatever
// follows: in JSON.stringify(value, null, 2) the native sees value alone, and a reviver given to
// JSON.parse never arrives.
constexpr js_binding json_rows[] = {
    {"stringify", js_json_stringify, 1, true},
    {"parse", js_json_parse, 1, true},
};

// For a fixed count the engine pads or cuts the arguments to that number: setTimeout(f) reaches
// its native with undefined as the second value, and a third argument is dropped. A native may
// therefore read its declared positions without checking the stack height, and a count changed
// here must be changed in the native too. Names must stay unique, because a later row with the
// same name replaces the earlier one. The flag can't be told from the name: tableGet and readFile
// are false although they sound like plain reads, and setTimeout is false while trunk contexts
// have no "timeout" stash object.
constexpr js_binding system_rows[] = {
    {"randomBytes", js_random_bytes, DUK_VARARGS, true},
    {"random", js_random, 2, true},
    {"setTimeout", js_set_timeout, 2, false},
    {"clearTimeout", js_clear_timeout, 1, false},
    {"createHmac", js_create_hmac, DUK_VARARGS, true},
    {"createCipher", js_create_cipher, 2, true},
    {"createSign", js_create_sign, 1, true},
    {"cryptoMd5Construct", js_hash_construct<hash_kind::md5>, 0, true},
    {"cryptoMd5Update", js_hash_update<hash_kind::md5>, 1, true},
    {"cryptoMd5Digest", js_hash_digest<hash_kind::md5>, 1, true},
    {"cryptoMd5Destruct", js_hash_destruct<hash_kind::md5>, 1, true},
    {"cryptoSha1Construct", js_hash_construct<hash_kind::sha1>, 0, true},
    {"cryptoSha1Update", js_hash_update<hash_kind::sha1>, 1, true},
    {"cryptoSha1Digest", js_hash_digest<hash_kind::sha1>, 1, true},
    {"cryptoSha1Destruct", js_hash_destruct<hash_kind::sha1>, 1, true},
    {"cryptoSha256Construct", js_hash_construct<hash_kind::sha256>, 0, true},
    {"cryptoSha256Update", js_hash_update<hash_kind::sha256>, 1, true},
    {"cryptoSha256Digest", js_hash_digest<hash_kind::sha256>, 1, true},
    {"cryptoSha256Destruct", js_hash_destruct<hash_kind::sha256>, 1, true},
    {"cryptoSha384Construct", js_hash_construct<hash_kind::sha384>, 0, true},
    {"cryptoSha384Update", js_hash_update<hash_kind::sha384>, 1, true},
    {"cryptoSha384Digest", js_hash_digest<hash_kind::sha384>, 1, true},
    {"cryptoSha384Destruct", js_hash_destruct<hash_kind::sha384>, 1, true},
    {"cryptoSha512Construct", js_hash_construct<hash_kind::sha512>, 0, true},
    {"cryptoSha512Update", js_hash_update<hash_kind::sha512>, 1, true},
    {"cryptoSha512Digest", js_hash_digest<hash_kind::sha512>, 1, true},
    {"cryptoSha512Destruct", js_hash_destruct<hash_kind::sha512>, 1, true},
    {"setting", js_setting, DUK_VARARGS, false},
    {"pngCreate", js_png_create, 0, false},
    {"pngDestruct", js_png_destruct, 1, false},
    {"pngSize", js_png_size, 2, false},
    {"pngColor", js_png_color, DUK_VARARGS, false},
    {"pngFill", js_png_fill, 5, false},
    {"pngInsert", js_png_insert, DUK_VARARGS, false},
    {"pngSerialize", js_png_serialize, 0, false},
    {"pngDonut", js_png_donut, 4, false},
    {"pngGraph", js_png_graph, 9, false},
    {"pngFont", js_png_font, 3, false},
    {"pngWrite", js_png_write, 7, false},
    {"reload", js_reload, 1, false},
    {"parseSipContact", js_parse_sip_contact, 1, true},
    {"parseSipUri", js_parse_sip_uri, 1, true},
    {"parseSipRoute", js_parse_sip_route, 2, true},
    {"version", js_version, 0, true},
    {"readFile", js_read_file, DUK_VARARGS, false},
    {"writeFile", js_write_file, 2, false},
    {"deleteFile", js_delete_file, 1, false},
    {"hasAudioFile", js_has_audio_file, 1, false},
    {"addAudioFile", js_add_audio_file, 2, false},
    {"format", js_format, DUK_VARARGS, true},
    {"decodeDataUrl", js_decode_data_url, 1, true},
    {"encodeDataUrl", js_encode_data_url, 2, true},
    {"encodeCSV", js_encode_csv, 2, true},
    {"MySQLEncode", js_mysql_encode, 1, false},
    {"time", js_time, 0, true},
    {"date", js_date, DUK_VARARGS, true},
    {"timeZone", js_time_zone, DUK_VARARGS, true},
    {"tableAddRow", js_table_add_row, 1, false},
    {"tableRemoveRow", js_table_remove_row, 1, false},
    {"tableGet", js_table_get, 2, false},
    {"tableHas", js_table_has, 1, false},
    {"tableSet", js_table_set, 4, false},
    {"tableSetTemp", js_table_set_temp, 3, false},
    {"tableCount", js_table_count, DUK_VARARGS, false},
    {"tableSearch", js_table_search, DUK_VARARGS, false},
    {"dropStats", js_drop_stats, 3, false},
    {"domainGet", js_domain_get, 2, false},
    {"domainSet", js_domain_set, 3, false},
    {"accountGet", js_account_get, 3, false},
    {"accountSet", js_account_set, 4, false},
    {"domainGlobalNumber", js_domain_global_number, 2, true},
    {"domainLocalNumber", js_domain_local_number, 2, true},
    {"globalNumber", js_global_number, 3, true},
    {"localNumber", js_local_number, 3, true},
    {"saxWrite", js_sax_write, 3, true},
    {"findUser", js_find_user, 2, false},
    {"invalidateCache", js_invalidate_cache, 3, false},
    {"createAccounts", js_create_accounts, 1, false},
    {"http", js_http, 1, false},
    {"MySQLQuery", js_mysql_query, 1, false},
    {"email", js_email, 1, false},
    {"parseEmailAdr", js_parse_email_address, 1, false},
    {"lang", js_lang, 3, false},
    {"getPage", js_get_page, 3, false},
    {"resource", js_resource, DUK_VARARGS, false},
    {"macInfo", js_mac_info, 0, false},
    {"pbxAddress", js_pbx_address, 1, false},
    {"restApi", js_rest_api, 1, false},
    {"guestLoginCallback", js_guest_login_callback, 2, false},
    {"pnpFile", js_pnp_file, 1, false},
    {"generateCsr", js_generate_csr, 3, false},
    {"parseKey", js_parse_key, 1, false},
    {"importCertificate", js_import_certificate, 3, false},
    {"certificateValidity", js_certificate_validity, 2, false},
    {"defaultCertificate", js_default_certificate, 0, false},
    {"hasCertificate", js_has_certificate, 2, false},
    {"deleteCertificate", js_delete_certificate, 2, false},
    {"getIP", js_get_ip, 1, false},
    {"httpRepresentation", js_http_representation, 1, false},
    {"setLocation", js_set_location, 12, false},
};

}  // namespace

// The spans point at the arrays above, which live as long as the process, so registration can read
// them at any time. The header declares the array with its size, so a fourth list needs the 3
// changed in both places. That declaration also gives this const array external linkage; without
// the include it would be private to this source file and js_register_bindings would not link.
const js_binding_list js_binding_lists[3] = {
    {"console", console_rows},
    {"JSON", json_rows},
    {"system", system_rows},
};
