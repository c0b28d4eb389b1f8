// The browser checks' peer: headless Chromium with its driver, run by
// Python's Selenium through tests/app/chromium.py, and the hash of the
// server's certificate key by which the browser takes the certificate.
// Shared by the browser checks of this folder, so everything is inline.
#pragma once

#include <cstdlib>
#include <string>

#include "../run_command.h"

// Why the browser checks cannot run here; empty when they can.
inline std::string browser_peer_missing() {
    if (run_command("command -v chromium").empty() || run_command("command -v chromedriver").empty())
        return "chromium or chromium-driver is not installed";
    if (system((std::string(debian_python3) + " -c 'import selenium' >/dev/null 2>&1").c_str()) != 0)
        return "Python Selenium (python3-selenium) is not installed";
    return "";
}

// The Base64 SHA-256 of the public key of the certificate that the HTTPS
// port on 127.0.0.1 presents (Chromium's --ignore-certificate-errors-spki-list);
// empty when openssl found none.
inline std::string certificate_spki(int https_port) {
    const std::string spki = run_command(
        "openssl s_client -connect 127.0.0.1:" + std::to_string(https_port) +
        " </dev/null 2>/dev/null | openssl x509 -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst "
        "-sha256 -binary | base64");
    return spki.size() == 45 ? spki.substr(0, 44) : std::string();
}

// The text after "KEY " on the last line that begins with it in a browser
// script's report; "<none>" without one.
inline std::string reported(const std::string& out, const std::string& key) {
    const std::string start = key + " ";
    size_t at = out.rfind("\n" + start);
    at = at == std::string::npos ? (out.rfind(start, 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (at == std::string::npos) return "<none>";
    const size_t end = out.find('\n', at);
    return out.substr(at + start.size(), end == std::string::npos ? std::string::npos : end - at - start.size());
}
