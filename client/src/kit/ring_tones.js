// The ring tones a melody is chosen from: the tones of the system's
// ring-tone descriptions, named in the page's language, without the
// intercom tones (/rest/domain/{d}/ringtones/{lang} for a domain's
// administrators, /rest/user/{a}/ringtones/{lang} for a user, whom the
// domain's resource refuses), read once per view.
import { readOnce, useRead } from "./read.js";
import { path } from "./server.js";
import { domain, kind, language, ownAddress } from "./state.js";
import { choicesOf } from "./fields.js";

const ringTonesUrl = (lang) => (kind.value === "user" ? path`/rest/user/${ownAddress.value}/ringtones/${lang}`
  : path`/rest/domain/${domain.value}/ringtones/${lang}`);

// The choices of a melody: none (labelled `none`), the ring tones that are
// no intercom tones, and a stored value the list lacks.  The tones' names
// are the server's data.
export function ringToneChoices(tones, stored, none) {
  const rings = (tones ?? []).filter((tone) => tone?.value && !tone.intercom);
  return choicesOf(rings.map((tone) => ({ value: tone.value, name: tone.text || tone.value })), stored, none);
}

// The tones read (undefined until they are; [] when the read failed).
export function useRingTones() {
  const url = ringTonesUrl(language.value);
  return useRead(() => readOnce(url).then((r) => (Array.isArray(r) ? r : []), () => []), [url]).data;
}
