// Fax sending (see the header).
#include "apps/system_calls/fax_sending.h"

#include <map>

#include "accounts/account_names.h"
#include "apps/system_calls/caller_cobj.h"
#include "calls/call_hangup.h"
#include "calls/call_state_services.h"
#include "channel/call_posters.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/record_posters.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "media/fax/fax_document.h"
#include "media/fax/t4_encoder.h"
#include "system/memory_report.h"

namespace {

// Keeps one job per fax call, keyed by the call's id, from `start_fax` until the job is reported
// as sent or failed. `start_fax` encodes the pages into the job, places the call and posts the
// pages to the engine. Progress then comes back through `ctrl_on_fax_progress`, and the end of the
// call object through `fs_finish`; both lead to `fax_send_progress`, which collects confirmed
// pages and closes the job once. Whichever ending comes second finds no job and does nothing.
std::map<int32_t, fax_send_job>& fs_jobs() {
    static std::map<int32_t, fax_send_job> jobs;
    return jobs;
}

str fs_join_lines(const std::vector<str>& lines) {
    str out;
    for (const str& line : lines) {
        if (!out.empty()) out += "\n";
        out += line;
    }
    return out;
}

// Message 85 from the call port: its index and a JSON text with "state",
// "page", "pages" and "percent".  The report is kept in the call object's
// "i8" for the fax resource to read and goes to the sender's browsers and
// apps as "fax-update"; the closing frame shows in "cmc"; the end of the
// engine's session ends the call.
void ctrl_on_fax_progress(const str& payload) {
    msg_fields f(payload);
    str port = f.text(msg_tag::port);
    // The port text is the "id" of a leg, and the leg's "ref" leads to the call. A report that
    // arrives after either row is gone is dropped.
    int32_t leg = port.empty() ? 0 : memory_table(table_id::legs).find(str("id"), port);
    if (leg == 0) return;
    int32_t call = memory_table(table_id::legs).get(leg, str("ref")).to_int();
    db_table& calls = memory_table(table_id::cobjs);
    if (!calls.exists(call)) return;
    str body = f.text(msg_tag::body);
    json_value report(body);
    str state = report.get_string(str("state"));
    str page = report.get_string(str("page"));
    str pages = report.get_string(str("pages"));
    calls.set(call, str("i8"), body, db_write::notify);
    const call_poster_services& web = call_poster_services_to_install();
    if (web.notify_account_web_clients)
        web.notify_account_web_clients(
            calls.get(call, str("i1")).to_int(),
            str("{\"action\":\"fax-update\",\"id\":%j,\"state\":%j,\"page\":%j,\"pages\":%j,\"percent\":%j}",
                format_arg_str(calls.get(call, str("id"))), format_arg_str(state), format_arg_str(page),
                format_arg_str(pages), format_arg_str(report.get_string(str("percent")))));
    if (state == "send_dcn")
        calls.set(call, str("cmc"), str("FAX: %s/%s", format_arg_str(page), format_arg_str(pages)), db_write::none);
    if (state == "finished") hangup_call(call, 486, str("Busy Here"), false);
    // The job may already have ended through `fs_finish` during the hangup above; the lookup
    // inside then finds nothing, so no second receipt or failure record results.
    fax_send_progress(call, state, page, pages);
}

void fs_finish(int32_t call) { fax_send_progress(call, str("finished"), str(), str()); }

}  // namespace

fax_sending_services& fax_sending_services_to_install() {
    static fax_sending_services services;
    return services;
}

// Indexing the map creates a missing job, so this is for starting a fax. A mere query through it
// would leave an empty job behind and raise "pending_faxes"; `fax_send_progress` uses `find`
// instead.
fax_send_job& fax_job_of(int32_t call) { return fs_jobs()[call]; }

// The job exists before the call is placed, so that a call that cannot
// start ends as every fax call does: the end of its call object reports
// the fax as finished, which logs the failure and records it.
void caller_cobj::start_fax(const str& destination, const std::vector<str>& page_images, int32_t timeout) {
    kind = str("fax");
    answer_timeout = timeout;
    first_party = destination;
    second_party = str();
    caller_id = str();
    fax_send_job& job = fax_job_of(call);
    job.account = account;
    job.destination = destination;
    job.pages.reserve(page_images.size());
    // The row count follows from the image size: 475200 bytes / 216 gives 2200 rows. The division
    // drops an incomplete last row.
    for (const str& image : page_images)
        job.pages.push_back(t4_encoder(image, fax_page_width, image.length() / fax_row_bytes).encode());
    if (!place_call(false, 0)) {
        log_domain_message(log_category::media, 3, domain_id(), "FAX to %s: the call could not be placed",
                           format_arg_str(destination));
        // The hangup can end the call object and with it erase the job, so `job` must not be
        // touched after this; hence the immediate return.
        hangup_busy();
        return;
    }
    // The engine's pages are addressed by the call id of the leg, which can be looked up only
    // after the call has been placed. Every page is posted with the total count.
    int32_t first_leg = memory_table(table_id::legs).find(str("ref"), str(call, 0));
    if (first_leg == 0) {
        hangup_busy();
        return;
    }
    str call_id = memory_table(table_id::legs).get(first_leg, str("cid"));
    const int32_t count = static_cast<int32_t>(job.pages.size());
    for (const str& encoded : job.pages) post_add_fax_page(call_id, encoded, count);
}

void fax_send_progress(int32_t call, const str& status, const str& page, const str& pages) {
    auto found = fs_jobs().find(call);
    if (found == fs_jobs().end()) return;
    fax_send_job& job = found->second;
    int32_t index = page.to_int();
    int32_t total = pages.to_int();
    // An empty page text (the end of the call object) confirms no page.
    if (page.is_integer() && index >= 0 && index < static_cast<int32_t>(job.pages.size()))
        job.confirmed_pages.insert(index);
    // A line is added only when the status changes, so repeated reports of one status give one
    // line. Page indexes start at 0 and are shown from 1: page "0" of "3" reads 1/3, while page
    // "3" of "3" is held at 3/3.
    if (status != job.last_status) {
        if (page.empty())
            job.status_lines.push_back(str("%s: %s", format_arg_str(status), format_arg_str(pages)));
        else
            job.status_lines.push_back(str("%s: %d/%s", format_arg_str(status),
                                           format_arg_int(index < total ? index + 1 : total), format_arg_str(pages)));
        job.last_status = status;
    }
    // Besides "finished", a page text equal to the total ends the job: for three pages, indexes 0
    // to 2 confirm pages and "3" of "3" closes it.
    if (status != "finished" && page != pages) return;
    str report = build_fax_report(job, call);
    // An empty PDF counts as a failure even when pages were confirmed, and the recorded outcome
    // still carries their number, such as "FAX: 2/3".
    if (job.confirmed_pages.empty() || report.empty()) {
        log_domain_message(log_category::media, 3, account_domain(job.account), "FAX to %s failed, no email will be sent",
                           format_arg_str(job.destination));
        if (const auto record = fax_sending_services_to_install().record_failed_fax)
            record(call, job.account,
                   str("FAX: %d/%d", format_arg_int(static_cast<int32_t>(job.confirmed_pages.size())),
                       format_arg_int(static_cast<int32_t>(job.pages.size()))));
    } else if (const auto send = fax_sending_services_to_install().send_fax_receipt) {
        send(job.account, job.destination, static_cast<int32_t>(job.confirmed_pages.size()), report,
             fs_join_lines(job.status_lines));
    }
    // Erasing comes last because `job` refers into this map entry, and the services above are
    // given its fields by reference.
    fs_jobs().erase(found);
}

str build_fax_report(const fax_send_job& job, int32_t call) {
    fax_document document;
    int32_t domain = account_domain(job.account);
    // The set iterates in ascending order, so the PDF has the pages in order however the
    // confirmations arrived. The range check covers jobs that were not filled through
    // `fax_send_progress`.
    for (int32_t index : job.confirmed_pages) {
        if (index < 0 || index >= static_cast<int32_t>(job.pages.size())) continue;
        document.start_page(call, domain, 0, fax_page_width, true);
        // The stored page is T.4 code, fed bit by bit with the highest bit of each byte first:
        // 0x80 gives a 1 and then seven 0s.
        const str& page = job.pages[static_cast<size_t>(index)];
        for (int i = 0; i < page.length(); ++i)
            for (int bit = 7; bit >= 0; --bit) document.add_bit((page.at(i) >> bit) & 1);
        document.write_pdf_page();
    }
    document.finish_pdf();
    return document.pdf_text();
}

str caller_statistics_json() {
    return str("{\"pending_faxes\":%d, \"wait_members\":%d}", format_arg_int(static_cast<int32_t>(fs_jobs().size())),
               format_arg_int(0));
}

// The `finish_fax_job` slot closes jobs whose engine never sends a final report; without it they
// would stay in the map.
void install_fax_sending() {
    set_ctrl_message_handler(ctrl_message::ctrl_on_fax_progress, ctrl_on_fax_progress);
    call_state_services_to_install().finish_fax_job = fs_finish;
    set_meminfo_source(meminfo_member::caller, caller_statistics_json);
}
