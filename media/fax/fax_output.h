// Where a fax session's results go: the received PDF, written as a file in
// chunks, and the sending progress shown to the control half.
//
// The sessions run inside a call port on the RTP thread and know nothing of
// the media file thread or the message channel; the call port hands them an
// implementation that queues the chunks for the file thread and posts the
// progress message.  A session without one drops both.
#pragma once

#include <cstdint>

#include "core/str.h"

// The largest chunk the media file thread takes in one request.
constexpr int fax_file_chunk = 131072;

class fax_output {
public:
    virtual ~fax_output() = default;
    // One chunk of a file: `first` creates the file anew, `last` closes it.
    // `label` is the page count as decimal text.
    virtual void write_chunk(int32_t domain, const str& label, const str& name, const str& chunk, bool first,
                             bool last) = 0;
    // The state name, pages sent, the number of pages and the percentage,
    // as texts for the control half.
    virtual void post_progress(int32_t port, const str& state, const str& pages_sent, const str& pages,
                               const str& percent) = 0;
};

// Hands a finished PDF to `output` in chunks of `fax_file_chunk` octets
// (one empty chunk for an empty text, so that the file still exists).
void write_fax_pdf(fax_output* output, int32_t domain, int32_t pages, const str& name, const str& pdf);
