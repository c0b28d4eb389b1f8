// The client's address within its page: "#/NAME/PART...?KEY=VALUE", the
// menu entry's route name, further path parts and query values, each
// escaped.  A signal holds the current route; `go` and `link` make
// addresses, so no screen joins unescaped text into one.
import { signal } from "@preact/signals";
import { newRound } from "./messages.js";

export function parseRoute(hash) {
  const text = hash.startsWith("#") ? hash.slice(1) : hash;
  const [pathPart, search = ""] = text.split("?", 2);
  const parts = pathPart.split("/").filter(Boolean).map((p) => {
    try {
      return decodeURIComponent(p);
    } catch {
      return p;
    }
  });
  return { name: parts[0] ?? "", parts: parts.slice(1), query: Object.fromEntries(new URLSearchParams(search)) };
}

export function link(name, parts = [], query = {}) {
  const path = [name, ...parts].map((p) => encodeURIComponent(String(p))).join("/");
  const search = new URLSearchParams(Object.entries(query).filter(([, v]) => v !== undefined)).toString();
  return "#/" + path + (search ? "?" + search : "");
}

export const route = signal(parseRoute(globalThis.location?.hash ?? ""));

// Another screen starts at the top of the page, as a new page would (the
// menu entry clicked may lie far down), and without the messages of the
// screen left (kit/messages.js); a change within a screen (a tab, an
// opened row) keeps the place.
export function watchRoute(win = globalThis) {
  const update = () => {
    const next = parseRoute(win.location.hash);
    if (next.name !== route.value.name) {
      win.scrollTo?.(0, 0);
      newRound();
    }
    route.value = next;
  };
  win.addEventListener("hashchange", update);
  update();
  return () => win.removeEventListener("hashchange", update);
}

export function go(name, parts, query) {
  globalThis.location.hash = link(name, parts, query);
}
