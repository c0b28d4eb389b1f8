// Fax sending: the pages a user uploaded go out on a system-placed call of
// kind "fax".  The pages are encoded (one-dimensional T.4) and handed to
// the server half's fax engine with the call; the engine's progress
// reports (message 85) are collected per call, and when the fax ends the
// user gets a receipt with a PDF of the pages that went through, or the
// failure is logged and left in the sender's call records.  A fax whose
// call cannot be placed (no phone registered for the extension, no route)
// ends the same way, at once.
//
// Scale: one job per fax under way, held in memory only (a restart forgets
// it); a job ends with the first report that ends the fax and at the
// latest with the destruction of its call object.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/str.h"

// The state of one fax being sent.
struct fax_send_job {
    int32_t account = 0;
    str destination;
    str last_status;
    std::vector<str> pages;  // encoded, in page order
    std::set<int32_t> confirmed_pages;
    std::vector<str> status_lines;
};

// What fax sending hands to the e-mail side.
struct fax_sending_services {
    // The receipt of a sent fax: the PDF of the confirmed pages and the
    // status lines joined by line feeds.
    void (*send_fax_receipt)(int32_t account, const str& destination, int32_t pages, const str& pdf,
                             const str& report) = nullptr;
    // A fax that sent no page (the call never started, was not answered or
    // ended before the first page): the sender's row in the call's records,
    // with the outcome ("FAX: 0/3") as its client matter code.
    void (*record_failed_fax)(int32_t call, int32_t account, const str& outcome) = nullptr;
};
fax_sending_services& fax_sending_services_to_install();

// Page images are bitmaps of 1728 pixels per row, 216 bytes per row.
constexpr int32_t fax_page_width = 1728;
constexpr int32_t fax_row_bytes = fax_page_width / 8;

// The job of the call (created empty when missing).
fax_send_job& fax_job_of(int32_t call);
// One progress report of the fax engine for the call ("finished" with
// empty page texts when the call object goes).
void fax_send_progress(int32_t call, const str& status, const str& page, const str& pages);
// The PDF of the job's confirmed pages, in page order.
str build_fax_report(const fax_send_job& job, int32_t call);
// {"pending_faxes":%d, "wait_members":%d} for the memory report.
str caller_statistics_json();

// The message handler, the end of the call object and the memory report.
void install_fax_sending();
