#!/usr/bin/python3
# Checks an Identity header value of an outgoing trunk call byte for byte,
# as a verifier that knows the signer's certificate and key would:
#   passport_check.py IDENTITY_FILE CERT_PEM KEY_PEM ORIG DEST X5U
# The header and the claims must be exactly the SHAKEN templates (keys in
# order, no blanks, attest "A"), the signature 64 raw bytes in 86 base64url
# characters that verify with the certificate's public key, and origid the
# version-4 UUID of the SHA-1 of the key's ECPrivateKey DER.  Prints "ok" and
# the issue time, else what differs, and exits 1.
import base64
import hashlib
import json
import re
import sys

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature


def fail(why):
    print("not ok: " + why)
    sys.exit(1)


def b64url(text):
    if not re.fullmatch(r"[A-Za-z0-9_-]*", text):
        fail("not base64url without padding: " + text)
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def der_element(data, at):
    # (tag, value start, value end) of the element at `at`.
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, at + length


def ec_private_key_der(pem):
    # The ECPrivateKey structure: the PEM's own for "EC PRIVATE KEY", the
    # OCTET STRING inside a PKCS#8 "PRIVATE KEY".
    label = re.search(r"-----BEGIN ([A-Z ]+)-----", pem).group(1)
    body = re.search(r"-----BEGIN [A-Z ]+-----(.*?)-----END", pem, re.S).group(1)
    der = base64.b64decode("".join(body.split()))
    if label == "EC PRIVATE KEY":
        return der
    _, at, _ = der_element(der, 0)          # PrivateKeyInfo
    _, _, end = der_element(der, at)        # version
    _, _, end = der_element(der, end)       # algorithm
    tag, start, end = der_element(der, end)  # privateKey
    if tag != 0x04:
        fail("no PKCS#8 key octets")
    return der[start:end]


def main():
    identity_file, cert_file, key_file, orig, dest, x5u = sys.argv[1:7]
    identity = open(identity_file).read().strip()
    suffix = ";info=<" + x5u + ">;alg=ES256;ppt=shaken"
    if not identity.endswith(suffix):
        fail("parameters differ: " + identity)
    parts = identity[: -len(suffix)].split(".")
    if len(parts) != 3:
        fail("not three parts: " + identity)
    header, claims, signature = parts
    want_header = '{"alg":"ES256","ppt":"shaken","typ":"passport","x5u":' + json.dumps(x5u) + "}"
    if b64url(header) != want_header.encode():
        fail("header %r, wanted %r" % (b64url(header), want_header))
    key_der = ec_private_key_der(open(key_file).read())
    digest = bytearray(hashlib.sha1(key_der).digest()[:16])
    digest[6] = (digest[6] & 0x0F) | 0x40
    digest[8] = (digest[8] & 0x3F) | 0x80
    h = digest.hex()
    origid = "%s-%s-%s-%s-%s" % (h[0:8], h[8:12], h[12:16], h[16:20], h[20:32])
    match = re.fullmatch(
        r'\{"attest":"A","dest":\{"tn":\[%s\]\},"iat":([0-9]+),"orig":\{"tn":%s\},"origid":"%s"\}'
        % (re.escape(json.dumps(dest)), re.escape(json.dumps(orig)), origid),
        b64url(claims).decode(),
    )
    if not match:
        fail("claims %r (origid %s)" % (b64url(claims), origid))
    if len(signature) != 86:
        fail("signature of %d characters" % len(signature))
    raw = b64url(signature)
    r, s = int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")
    public = x509.load_pem_x509_certificate(open(cert_file, "rb").read()).public_key()
    try:
        public.verify(encode_dss_signature(r, s), (header + "." + claims).encode(), ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        fail("signature does not verify")
    print("ok " + match.group(1))


main()
