// The digest, HMAC, signature and RC4 natives against Debian's openssl:
// the same bytes through the script objects and through openssl dgst and
// enc, in every encoding and in one or several updates, as strings and as
// Uint8Arrays; keys made by openssl genrsa (PKCS#1) and genpkey (PKCS#8).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../run_command.h"
#include "../shared_files.h"
#include "core/encoding.h"
#include "core/random.h"
#include "script/js_host.h"
#include "script_fixture.h"
#include "script_values.h"

namespace {

class crypto_natives : public script_host {
protected:
    // A missing openssl is a failure here, not a skip. The fatal assertion leaves SetUp, and gtest
    // then doesn't run the test body.
    void SetUp() override {
        ASSERT_FALSE(run_command("openssl version 2>/dev/null").empty()) << "openssl is not installed";
        script_host::SetUp();
        js_init();
        lines();
    }

    static std::string hex(const std::string& bytes) {
        str text = hex_encode(str(bytes.data(), int(bytes.size())), false);
        return std::string(text.view());
    }
    // Writes by length, so zero bytes in the data don't cut it short. The temporary stream closes
    // the file before the next command reads it.
    static void write_file(const char* name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // The pieces of the data as the global array "parts": whole, or cut in
    // three uneven pieces.
    static void put_parts(const std::string& data, bool as_string, bool split) {
        // With split, "abc" becomes "a", "b", "c", and 1048576 bytes become 349525, 349525 and
        // 349526. Empty data gives three empty pieces, so updates with nothing in them are covered
        // too.
        std::vector<std::string> parts{data};
        size_t n = data.size();
        if (split) parts = {data.substr(0, n / 3), data.substr(n / 3, (n + 1) / 3), data.substr(n / 3 + (n + 1) / 3)};
        // Replaces the array left by an earlier call. Storing the property takes the array off the
        // stack and the pop removes the global object, so the stack ends as it began.
        duk_push_global_object(js_context);
        duk_push_array(js_context);
        duk_put_prop_string(js_context, -2, "parts");
        duk_pop(js_context);
        // The global "piece" is only a carrier from C++ to the script; the array holds each value
        // after the name is used again.
        for (size_t i = 0; i < parts.size(); ++i) {
            put_global("piece", parts[i], as_string);
            result_of("parts.push(piece)");
        }
    }

    // gtest builds a new fixture object for each test, so each test has its own random data of
    // 1048576 bytes.
    std::string random_mib = [] {
        str bytes = random_bytes(1 << 20);
        return std::string(bytes.view());
    }();
};

// Pairs the part of a native's name with the openssl option: "Md5" is built into
// cryptoMd5Construct, cryptoMd5Update and so on, and "-md5" goes on the command line.
struct digest_group {
    const char* name;  // as in the natives' names
    const char* openssl;
};
constexpr digest_group digest_groups[] = {
    {"Md5", "-md5"}, {"Sha1", "-sha1"}, {"Sha256", "-sha256"}, {"Sha384", "-sha384"}, {"Sha512", "-sha512"},
};

}  // namespace

TEST_F(crypto_natives, digests_agree_with_openssl_dgst_in_every_encoding) {
    const std::pair<const char*, std::string> inputs[] = {{"empty", ""}, {"abc", "abc"}, {"random MiB", random_mib}};
    for (const auto& [label, data] : inputs) {
        write_file("digest_input", data);
        for (const digest_group& g : digest_groups) {
            std::string dgst = std::string("openssl dgst ") + g.openssl;
            std::string raw = run_command(dgst + " -binary digest_input");
            // With -r the digest is the first word of the line. Cutting it out and deleting the
            // newline leaves text that can be compared exactly.
            std::string hex_text = run_command(dgst + " -r digest_input | cut -d' ' -f1 | tr -d '\\n'");
            // -A keeps the base64 on one line. The 64 bytes of a SHA-512 digest make 88
            // characters, which openssl would otherwise break after 64.
            std::string base64_text = run_command(dgst + " -binary digest_input | openssl base64 -A");
            // Checks the two openssl outputs against each other first, so that binary output
            // damaged on its way through run_command isn't taken for a wrong digest.
            ASSERT_EQ(hex(raw), hex_text) << g.name;
            // 'HEX' gives the same lower-case digits as 'hex', and leaving the encoding undefined
            // gives the same bytes as 'raw'.
            const std::pair<const char*, std::string> encodings[] = {
                {"'hex'", "s:" + hex_text}, {"'HEX'", "s:" + hex_text}, {"'base64'", "s:" + base64_text},
                {"'raw'", "b:" + raw},      {"undefined", "b:" + raw},
            };
            for (bool as_string : {true, false})
                for (bool split : {false, true}) {
                    put_parts(data, as_string, split);
                    for (const auto& [encoding, expected] : encodings) {
                        // Update and Digest find their state through the id of the object they are
                        // called on, so they are attached to o as methods; Destruct takes the id
                        // as an argument. The digest is fetched before the state is destructed,
                        // and the enclosing function keeps o and d out of the global scope.
                        std::string script = std::string("(function () { var o = { id: system.crypto") + g.name +
                                             "Construct() }; o.update = system.crypto" + g.name +
                                             "Update; o.digest = system.crypto" + g.name +
                                             "Digest; parts.forEach(function (p) { o.update(p); });"
                                             " var d = o.digest(" +
                                             encoding + "); system.crypto" + g.name + "Destruct(o.id); return d; })()";
                        EXPECT_EQ(result_of(script), expected)
                            << label << " " << g.name << " " << encoding << (as_string ? " string" : " bytes")
                            << (split ? " in pieces" : " whole");
                    }
                }
        }
    }
    EXPECT_EQ(statistics_count("cryptoSha512"), 0) << "every state was destructed";
}

TEST_F(crypto_natives, hash_states_are_counted_and_bounded) {
    // States live in a table shared by the process, so the counts below are relative to what is
    // there already.
    int before = statistics_count("cryptoMd5");
    EXPECT_EQ(result_of("var a = system.cryptoMd5Construct(), b = system.cryptoMd5Construct(); typeof a"), "s:number");
    EXPECT_EQ(statistics_count("cryptoMd5"), before + 2);
    // The negative id is ignored: of the two calls only the first lowers the count.
    result_of("system.cryptoMd5Destruct(a); system.cryptoMd5Destruct(-5)");
    EXPECT_EQ(statistics_count("cryptoMd5"), before + 1);
    // call() supplies the object whose id is looked up. An id without a state gives an empty
    // result in the requested form, and no id at all gives empty bytes, without an exception.
    EXPECT_EQ(result_of("system.cryptoMd5Digest.call({ id: a }, 'hex')"), "s:") << "a destructed id has no state";
    EXPECT_EQ(result_of("system.cryptoMd5Digest.call({}).length"), "=0");
    // The table of one algorithm is full at 1024 states; the others are not.
    EXPECT_EQ(result_of("var ids = [], refused = 0; while ((refused = system.cryptoMd5Construct()) >= 0)"
                        " ids.push(refused); String(refused)"),
              "s:-1");
    // The exact comparison shows that only the refused Construct logs, and only once.
    EXPECT_EQ(lines(), "Too many MD5 hash contexts\n");
    // A script that overlooks the refusal and goes on with -1 gets an empty digest, not another
    // script's state.
    EXPECT_EQ(result_of("system.cryptoMd5Update.call({ id: refused }, 'x');"
                        " system.cryptoMd5Digest.call({ id: refused }, 'hex')"),
              "s:");
    // Equal ids would fall together as one property name. From an empty table, 1023 collected ids
    // and b must give 1024 names.
    EXPECT_EQ(result_of("var seen = {}; ids.concat([b]).forEach(function (id) { seen[id] = 1; });"
                        " Object.keys(seen).length"),
              "=" + std::to_string(1024 - before))
        << "ids are unique within a table";
    // With the MD5 table still full, a SHA-1 state can be had. It isn't destructed, hence the + 1
    // in the later check.
    int sha1 = statistics_count("cryptoSha1");
    EXPECT_NE(result_of("system.cryptoSha1Construct()"), "=-1");
    result_of("ids.concat([b]).forEach(function (id) { system.cryptoMd5Destruct(id); })");
    EXPECT_EQ(statistics_count("cryptoMd5"), before);
    EXPECT_EQ(statistics_count("cryptoSha1"), sha1 + 1);
    // rfind with position 0 tests whether the text starts with "=TypeError", which leaves the
    // wording of the message open.
    EXPECT_EQ(result_of("system.cryptoMd5Update.call({ id: system.cryptoMd5Construct() }, 5)").rfind("=TypeError", 0),
              0u);
}

TEST_F(crypto_natives, hmacs_agree_with_openssl_including_keys_longer_than_a_block) {
    // The three hashes work on blocks of 64 bytes, and HMAC first hashes a key longer than that.
    // The lengths 3, 65 and 204 cover a short key, one just over the limit and one well beyond it.
    const std::string keys[] = {"key", std::string(65, '\x36'), std::string(200, '\x5c') + "long"};
    const std::pair<const char*, size_t> algorithms[] = {{"md5", 32}, {"sha1", 40}, {"sha256", 64}};
    std::string data = "The quick brown fox" + random_mib.substr(0, 5000);
    write_file("hmac_input", data);
    for (const std::string& key : keys)
        for (const auto& [algorithm, hex_length] : algorithms) {
            // hexkey lets any key bytes pass through the shell command unharmed.
            std::string expected =
                run_command(std::string("openssl dgst -") + algorithm + " -mac HMAC -macopt hexkey:" + hex(key) +
                            " -r hmac_input | cut -d' ' -f1 | tr -d '\\n'");
            // A failed openssl command would give an empty text; checking the length keeps that
            // from being used as the expected value.
            ASSERT_EQ(expected.size(), hex_length) << expected;
            put_global("secret", key, false);
            // The first 19 characters are the readable sentence and go in as a string, the random
            // rest as bytes, so one message mixes both kinds of input.
            put_global("head", data.substr(0, 19), true);
            put_global("tail", data.substr(19), false);
            std::string script = std::string("var h = system.createHmac('") + algorithm +
                                 "', secret); h.update(head); h.update(tail); h.digest('hex')";
            EXPECT_EQ(result_of(script), "s:" + expected) << algorithm << " key of " << key.size();
            EXPECT_EQ(result_of("h.digest('hex')"), "s:" + expected) << "digest does not clear the data";
        }
    EXPECT_EQ(result_of("system.createHmac('SHA256', 'k').digest('HEX') ==="
                        " system.createHmac('sha256', 'k').digest('hex')"),
              "=true");
    // An unsupported algorithm gives undefined, while a missing key throws.
    EXPECT_EQ(result_of("system.createHmac('sha512', 'k')"), "=undefined");
    EXPECT_EQ(result_of("system.createHmac('md5').digest('hex')").rfind("=TypeError", 0), 0u);
    EXPECT_EQ(result_of("system.createHmac('md5', 'k').digest().length"), "=16");
    // The collected data is a property that scripts can overwrite. Update checks its type and
    // throws when it is no longer usable.
    EXPECT_EQ(result_of("var h = system.createHmac('md5', 'k'); h.data = 5; h.update('x')").rfind("=TypeError", 0), 0u);
}

TEST_F(crypto_natives, signatures_match_openssl_and_verify) {
    // A key made by openssl and what to expect of it. With signs false the native must answer with
    // empty bytes.
    struct key_case {
        const char* file;
        const char* command;
        const char* form;  // the PEM block openssl writes
        bool signs;
    };
    // "BEGIN PRIVATE KEY" doesn't occur in a PKCS#1 file, where "RSA" stands between the words, so
    // the text tells the two forms apart. A 512-bit key has room for a SHA-256 signature (51 bytes
    // and 11 of padding in 64), so the native's refusal is a matter of key size, not of
    // arithmetic.
    const key_case keys[] = {
        {"genrsa_2048.pem", "openssl genrsa -traditional -out genrsa_2048.pem 2048", "RSA PRIVATE KEY", true},
        {"genrsa_4096.pem", "openssl genrsa -traditional -out genrsa_4096.pem 4096", "RSA PRIVATE KEY", true},
        {"genpkey_2048.pem", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out genpkey_2048.pem",
         "BEGIN PRIVATE KEY", true},
        {"genpkey_4096.pem", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:4096 -out genpkey_4096.pem",
         "BEGIN PRIVATE KEY", true},
        {"genrsa_512.pem", "openssl genrsa -traditional -out genrsa_512.pem 512", "RSA PRIVATE KEY", false},
    };
    use_shared_files("script_sign_keys", [&] {
        for (const key_case& k : keys) {
            int status = -1;
            run_command(std::string(k.command) + " 2>/dev/null", &status);
            // Inside the lambda this assertion leaves only the lambda, not the test. The check of
            // the PEM form below stops the test if a key file is missing.
            ASSERT_EQ(status, 0) << k.command;
        }
    });
    write_file("sign_input", "signed message\n");
    for (const key_case& k : keys) {
        const char* label = k.file;
        std::string pem = run_command(std::string("cat ") + k.file);
        ASSERT_NE(pem.find(k.form), std::string::npos) << label;
        // Written anew in each round, so the openssl commands below use the same key as the
        // script.
        write_file("key.pem", pem);
        put_global("pem", pem, true);
        // One update takes a string, the other bytes. Together they must equal sign_input exactly,
        // or the signatures would differ.
        std::string ours = result_of(
            "var s = system.createSign('RSA-SHA256'); s.update('signed ');"
            " s.update(new Uint8Array([109, 101, 115, 115, 97, 103, 101, 10]));"
            " s.sign(pem, 'ignored')");
        if (!k.signs) {
            EXPECT_EQ(ours, "b:") << label;
            continue;
        }
        // RSA signatures with openssl's default PKCS#1 v1.5 padding contain no random part, so
        // both sides must give the same bytes.
        std::string theirs = run_command("openssl dgst -sha256 -sign key.pem sign_input");
        EXPECT_EQ(ours, "b:" + theirs) << label;
        write_file("signature", ours.substr(2));
        // The native's signature is also verified with the public half alone, which doesn't rely
        // on the comparison above.
        run_command("openssl pkey -in key.pem -pubout -out public.pem");
        EXPECT_EQ(run_command("openssl dgst -sha256 -verify public.pem -signature signature sign_input"),
                  "Verified OK\n")
            << label;
        // Signing again gives the same bytes, so sign() leaves the collected data in place. The
        // second argument is ignored but must be present: leaving it out throws.
        EXPECT_EQ(result_of("s.sign(pem, 'other')"), ours) << "the second argument has no effect";
        EXPECT_EQ(result_of("s.sign(pem)").rfind("=TypeError", 0), 0u) << label;
    }
    EXPECT_EQ(result_of("system.createSign('rsa-sha1')"), "=undefined");
    EXPECT_EQ(result_of("system.createSign('rsa-sha256').sign('no key here', '')"), "b:");
}

TEST_F(crypto_natives, rc4_agrees_with_openssl_enc_over_any_chunking) {
    std::string key = random_mib.substr(100, 16);
    std::string data = random_mib.substr(0, 70000);
    write_file("rc4_input", data);
    // RC4 is in openssl's legacy provider. Naming a provider turns off the automatic loading of
    // the default one, so both are named.
    std::string theirs = run_command("openssl enc -rc4 -K " + hex(key) +
                                     " -nosalt -provider legacy -provider default -in rc4_input 2>/dev/null");
    ASSERT_EQ(theirs.size(), data.size()) << "openssl offers no RC4 (legacy provider missing)";
    put_global("key", key, false);
    put_global("plain", data, false);
    // Feeds the input in chunks whose sizes repeat in a cycle, the last one cut to what is left.
    // For 70000 bytes the sizes are 1, 7, 4096, 3, 65536, 1, 7 and 349. The position in the key
    // stream must carry over from one update to the next for the joined output to match.
    const char* run = R"(
        function run(cipher, input, sizes) {
            var out = new Uint8Array(input.length), at = 0, k = 0;
            while (at < input.length) {
                var n = Math.min(sizes[k++ % sizes.length], input.length - at);
                var part = cipher.update(input.subarray(at, at + n));
                if (part.length !== n) throw new Error('length ' + part.length);
                out.set(part, at);
                at += n;
            }
            return out;
        }
        var cipher = system.createCipher('rc4', key);
        var secret = run(cipher, plain, [1, 7, 4096, 3, 65536]);
        [cipher.final(), typeof cipher.final(), cipher.data.length].join();
    )";
    // final() adds nothing: it returns an empty string, which join() shows as nothing before the
    // first comma. The state is 1032 bytes, or 258 words of 32 bits.
    EXPECT_EQ(result_of(run), "s:,string,1032");
    EXPECT_EQ(result_of("secret"), "b:" + theirs);
    // RC4 decrypts with the same operation. A new cipher starts the key stream again, and the
    // other chunk sizes must make no difference.
    EXPECT_EQ(result_of("run(system.createCipher('rc4', key), secret, [13, 1000, 1])"), "b:" + data);
    // Unlike the algorithm names of createHmac and createSign, this one must be in lower case.
    EXPECT_EQ(result_of("system.createCipher('RC4', key)"), "=undefined");
    EXPECT_EQ(result_of("system.createCipher(4, key)").rfind("=TypeError", 0), 0u);
    // A script can replace the state. One of the wrong size gives empty output and isn't read as a
    // state.
    EXPECT_EQ(result_of("var c = system.createCipher('rc4', ''); c.data = new Uint8Array(10);"
                        " c.update('abc').length"),
              "=0");
}

// A script may write any 32-bit values into a cipher's state (here each
// entry raised by 0x7fffff00, which keeps its low byte): only the low bytes
// count, so the key stream is the clean state's, and the state written back
// holds bytes again.
TEST_F(crypto_natives, a_cipher_state_a_script_wrote_counts_by_its_low_bytes) {
    put_global("key", random_mib.substr(100, 16), false);
    put_global("plain", random_mib.substr(0, 4096), false);
    // words is a view of the same memory as dirty.data, so the loop changes the cipher's state in
    // place. An entry of 0x05 becomes 0x7fffff05, and >>> 0 keeps the sum an unsigned 32-bit
    // value. After one update all 258 words must be below 256 again.
    EXPECT_EQ(result_of(R"(
        var clean = system.createCipher('rc4', key), dirty = system.createCipher('rc4', key);
        var words = new Uint32Array(dirty.data.buffer);
        for (var n = 0; n < words.length; ++n) words[n] = (words[n] + 0x7fffff00) >>> 0;
        var a = clean.update(plain), b = dirty.update(plain), same = a.length == b.length, bytes = true;
        for (n = 0; n < a.length; ++n) same = same && a[n] == b[n];
        for (n = 0; n < words.length; ++n) bytes = bytes && words[n] < 256;
        [same, bytes, words.length].join();
    )"),
              "s:true,true,258");
}
