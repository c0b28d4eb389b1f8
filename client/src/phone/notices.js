// A ringing call is also announced by a notification while the page has
// had no click: until then the browser keeps it from playing the ring.
// The notification goes when the call stops ringing.

// Asks for the right to notify, from a click (the switch).
export function askToNotify(Notice = globalThis.Notification) {
  if (Notice?.permission === "default") Notice.requestPermission().catch(() => {});
}

// A function of the phone's calls that shows and closes the notices;
// `text` gives a call's notice.
export function ringNotices({ text, Notice = globalThis.Notification, activation = globalThis.navigator?.userActivation }) {
  const shown = new Map(); // Call-ID: its notification
  return (calls) => {
    const quiet = activation?.hasBeenActive === false;
    for (const call of calls) {
      if (call.state !== "ringing" || shown.has(call.id) || !quiet || Notice?.permission !== "granted") continue;
      shown.set(call.id, new Notice(text(call), { tag: call.id }));
    }
    for (const [id, notice] of shown) {
      if (calls.some((c) => c.id === id && c.state === "ringing")) continue;
      notice.close();
      shown.delete(id);
    }
  };
}
