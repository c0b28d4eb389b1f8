// /rest/system/image, /rest/domain/{domain}/image and
// /rest/domain/{domain}/account/{account}/image: the images of the system,
// of a domain and of an account (a domain's logo, a user's picture), kept
// as rows of "images" keyed by (domain, user, category, resolution) and
// served with a fallback from the account to the domain to the system and
// to the built-in files of the web store ("img/logo.svg" and the pictures
// of the account kinds).
//
// A GET answers the stored bytes as every whole file is answered
// (web/http/responses.h `send_file_answer`): their type, Last-Modified with
// "Cache-Control: public", and a 304 without a body when If-Modified-Since
// is that date or later; a logo is served to anyone, for an
// anonymous request the logo of the domain the Host names.  An upload (POST
// or PUT, the body the image) replaces the row of its key and renews the
// web version tag of its level (web/files/web_version_tags.h); DELETE removes
// the rows of a key.
//
// Because the images come from users and are served from the system's own
// origin, an upload must name an "image/" type, every image answer carries
// "X-Content-Type-Options: nosniff" and "Content-Security-Policy: sandbox"
// (an SVG opened on its own runs no script), category and resolution are
// at most `image_key_limit` bytes, and an account keeps at most
// `account_image_limit` rows.  Uploads are otherwise unbounded: the table
// is kept in memory.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

constexpr int32_t image_key_limit = 64;
constexpr int32_t account_image_limit = 16;

void rest_image(http_request& connection, int32_t domain, int32_t account, const str& method, const str& body,
                const str& query);
