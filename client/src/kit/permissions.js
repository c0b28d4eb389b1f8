// Whether the account worked on holds a permission of its domain's
// groups (/rest/user/{address}/groups?permission=NAME answers true or
// false): what the menu's rules and a screen's offers ask before they
// show what the server would refuse.  The server gives its
// administrators what users need a permission for, so an administrator's
// session (working on an account) holds every one.  A failed read holds
// none.
import { useRead } from "./read.js";
import { get, path, query } from "./server.js";
import { kind, ownAddress } from "./state.js";

export function readPermission(address, name) {
  return get(path`/rest/user/${address}/groups` + query({ permission: name })).then((v) => v === true, () => false);
}

// { NAME: true/false } of the names for the account worked on; null while
// they are read.
export function usePermissions(names) {
  const administrator = kind.value === "admin" || kind.value === "domain";
  const address = ownAddress.value;
  const read = useRead(async () => {
    const held = await Promise.all(names.map((name) => (administrator ? true : readPermission(address, name))));
    return Object.fromEntries(names.map((name, i) => [name, held[i]]));
  }, [address, administrator, names.join(" ")]);
  return read.data ?? null;
}
