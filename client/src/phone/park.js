// Parking a call: its other party waits on a free orbit of the domain
// (one the user may watch, as /rest/user/{address}/orbits lists them),
// from where any phone retrieves it with the retrieve code and the orbit.
import { get, path, post } from "../kit/server.js";
import { ownAddress } from "../kit/state.js";

// The first orbit on which no call waits, or undefined.
export function freeOrbit(orbits) {
  return (Array.isArray(orbits) ? orbits : []).find((o) => o && typeof o.name === "string" && !o.calls?.length);
}

// Parks the call with this Call-ID; the orbit's name, "" when no orbit is
// free or the server refused.
export async function park(callId) {
  const user = ownAddress.value;
  const orbit = freeOrbit(await get(path`/rest/user/${user}/orbits`));
  if (!orbit) return "";
  return (await post(path`/rest/user/${user}/calls`, { park: orbit.name, id: callId })) === true ? orbit.name : "";
}
