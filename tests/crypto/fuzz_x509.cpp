// Fuzz target: certificate and key bytes as a peer or an upload delivers
// them.  The input is parsed as a DER certificate (fields, names, the
// extensions that verification reads, a self-signature), as a chain for
// verification, as a DER private key, as PEM text holding certificates and
// keys, and walked with the tolerant DER readers.  Nothing may crash, loop
// or read outside its buffers whatever the bytes are.
#include <cstddef>
#include <cstdint>

#include "crypto/certificate.h"
#include "crypto/certificate_verify.h"
#include "crypto/der.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    str input(data, static_cast<int>(size));

    x509_certificate c;
    if (c.parse(input)) {
        x509_name_cn_ou(c.issuer);
        x509_name_display(c.subject);
        x509_constraints constraints;
        x509_read_constraints(c.extensions, constraints);
        asn1_time_to_ms(c.not_before_text);
        asn1_time_to_ms(c.not_after_text);
        verify_self_signature(input);
    }
    x509_names(input, input);
    x509_name_cn_ou(input);
    x509_name_display(input);
    x509_first_name(input);

    // The input as a chain of one and of two received from a peer (nothing is
    // in the store, so no chain can pass).
    std::vector<str> chain = {input};
    verify_chain(str("server"), 1700000000000ull, chain, 0, 0);
    std::vector<str> pair = {input, input.mid(static_cast<int>(size / 2))};
    verify_chain(str("client"), 1700000000000ull, pair, 0, 0);
    str top;
    chain_top(pair, top);

    // A private key in DER, and PEM text with a chain and a key.
    certificate key(std::vector<str>(), str("domain"), input);
    certificate pem;
    pem.read_pem(str("domain"), input, input);

    // The tolerant readers consume everything in bounded steps.
    str rest = input;
    int tag = 0;
    str value;
    for (int steps = 0; !rest.empty(); ++steps) {
        der_read_any(rest, tag, value);
        if (steps > 70000) __builtin_trap();
    }
    rest = input;
    der_read(der_tag_sequence, rest);
    der_read(der_tag_utc_time, rest);
    return 0;
}
