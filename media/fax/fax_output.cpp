// Writing a received fax through the session's output (see fax_output.h).
#include "media/fax/fax_output.h"

#include "core/format.h"

// Walks the PDF in chunk-sized steps, so 300000 octets go out as 131072, 131072 and 37856; an
// empty PDF makes one call, both first and last.
void write_fax_pdf(fax_output* output, int32_t domain, int32_t pages, const str& name, const str& pdf) {
    if (!output) return;
    str label("%d", format_arg_int(pages));
    int at = 0;
    do {
        int n = pdf.length() - at < fax_file_chunk ? pdf.length() - at : fax_file_chunk;
        output->write_chunk(domain, label, name, pdf.substr(at, n), at == 0, at + n >= pdf.length());
        at += n;
    } while (at < pdf.length());
}
