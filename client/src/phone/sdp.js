// The session descriptions of the browser phone's calls: waiting for
// the browser's ICE gathering before an offer or answer goes (the whole
// SDP goes at once, no trickle), an answer refusing every media line but
// audio, and a held body from the server given back the call's ICE and
// DTLS lines, which the browser needs but the server leaves out.  Pure
// text work but for `gathered`, which waits on an RTCPeerConnection.

export const gatherMs = 3000;

// The local description once ICE gathering has ended (gatherMs at most).
export function gathered(pc, timers) {
  return new Promise((resolve) => {
    if (pc.iceGatheringState === "complete") return resolve();
    const timer = timers.setTimeout(resolve, gatherMs);
    pc.addEventListener("icegatheringstatechange", () => {
      if (pc.iceGatheringState === "complete") {
        timers.clearTimeout(timer);
        resolve();
      }
    });
  });
}

// The answer's SDP with every line but audio refused (port 0).
export function audioOnly(sdp) {
  return sdp.replace(/^m=(video|application) \d+/gm, "m=$1 0");
}

// A held body (sendonly, recvonly, inactive) comes from the server without
// the ICE and DTLS lines, which the browser refuses; the call's transport
// stays as it was, so those lines are taken from the call's current remote
// description, before the direction line.  The DTLS roles stay too: an
// offer says "actpass"; an answer keeps the far end's role, which is the
// opposite of ours when it offered "actpass" before (`localSetup`: the
// setup of the phone's current description).
const transportLines = ["group", "setup", "rtcp-mux", "ice-ufrag", "ice-pwd", "fingerprint"];
const attributeOf = (line) => /^a=([a-z-]+)/.exec(line)?.[1];
const opposite = { active: "passive", passive: "active" };

function setupFor(type, previous, localSetup) {
  if (type === "offer") return "actpass";
  return previous === "actpass" ? opposite[localSetup] ?? "active" : previous;
}

export function withTransport(sdp, previous, type, localSetup = "") {
  if (!previous || /^a=fingerprint:/m.test(sdp)) return sdp;
  const lines = sdp.split(/\r?\n/).filter((l) => l);
  const have = new Set(lines.map(attributeOf));
  const added = previous.split(/\r?\n/).filter((l) => transportLines.includes(attributeOf(l)) && !have.has(attributeOf(l)))
    .map((l) => (attributeOf(l) === "setup" ? "a=setup:" + setupFor(type, l.slice(8), localSetup) : l));
  let at = lines.findIndex((l) => /^a=(sendonly|recvonly|inactive|sendrecv)$/.test(l));
  if (at < 0) at = lines.length;
  lines.splice(at, 0, ...added);
  return lines.join("\r\n") + "\r\n";
}
