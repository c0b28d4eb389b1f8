// The state the whole client shares, as signals: the signed-in session
// (the answer of GET /rest/system/session, null before it is read), the
// language of the texts, the visibility facts of /rest/system/visibility,
// the class names /rest/system/css hides, the permissions of the account
// worked on that the menu's rules name, what the live panels found offered
// to the session (panels/offers.js) and whether they have looked yet, and
// the connection mark, whether the window is narrow; and what follows
// from the session: its kind, the domain and account it works in, and
// their address.  A screen's own
// lists and forms keep their state in the screen.
import { computed, signal } from "@preact/signals";

export const session = signal(null);
export const language = signal("en");
export const visibility = signal({});
export const hiddenClasses = signal(new Set());
export const permissions = signal({});
export const offers = signal(new Set());
export const offersRead = signal(false);

// Whether the window is as narrow as a phone's: below the width at which
// the style sheet stacks the frame (data/web/css/client.css, 700 px),
// where the frame folds its tools into the menu and lists that ask for it
// their rows' actions under each row.
const narrowQuery = typeof matchMedia === "function" ? matchMedia("(max-width: 700px)") : null;
export const narrow = signal(!!narrowQuery?.matches);
narrowQuery?.addEventListener("change", (e) => { narrow.value = e.matches; });

// The session's kind: "admin", "domain", "user", or "" signed out.
export const kind = computed(() => session.value?.type ?? "");
// The domain the session works in (its name; "" for none).
export const domain = computed(() => session.value?.cdomain ?? "");
// The account the session works on (its name; "" for none).
export const account = computed(() => session.value?.cuser ?? "");
// The extension the user portal, the browser phone and the live panels
// work on: the session's account in its domain (a user's own, or the
// account an administrator works on), as the address the
// /rest/user/{address}/... resources take.
export const ownAddress = computed(() => `${account.value}@${domain.value}`);
