import assert from "node:assert/strict";
import { test } from "node:test";
import { audioOnly, withTransport } from "./sdp.js";

test("an answer refuses every media line but audio", () => {
  assert.equal(audioOnly("m=audio 5 a\r\nm=video 7 b\r\n"), "m=audio 5 a\r\nm=video 0 b\r\n");
});

test("a held body gains the call's ICE and DTLS lines from the description before it", () => {
  const before = "v=0\r\nm=audio 4 UDP/TLS/RTP/SAVPF 0\r\na=group:BUNDLE audio\r\na=setup:active\r\na=rtcp-mux\r\n" +
    "a=ice-ufrag:u\r\na=ice-pwd:p\r\na=fingerprint:sha-256 AB\r\na=sendrecv\r\n";
  const held = "v=0\r\nm=audio 4 UDP/TLS/RTP/SAVPF 0\r\na=rtpmap:0 PCMU/8000\r\na=recvonly\r\n";
  assert.equal(withTransport(held, before, "answer"),
    "v=0\r\nm=audio 4 UDP/TLS/RTP/SAVPF 0\r\na=rtpmap:0 PCMU/8000\r\na=group:BUNDLE audio\r\na=setup:active\r\n" +
    "a=rtcp-mux\r\na=ice-ufrag:u\r\na=ice-pwd:p\r\na=fingerprint:sha-256 AB\r\na=recvonly\r\n");
  assert.match(withTransport(held.replace("recvonly", "sendonly"), before, "offer"), /a=setup:actpass\r\n/);
  const offered = before.replace("setup:active", "setup:actpass");
  assert.match(withTransport(held, offered, "answer", "active"), /a=setup:passive\r\n/, "the roles of a call taken stay");
  assert.equal(withTransport(before, held, "answer"), before, "a body with its own lines stays");
  assert.equal(withTransport(held, undefined, "offer"), held, "a first description stays");
});
