// The extension the user portal works on: the session's account in its
// domain (a user's own, or the account an administrator works on), as the
// address the /rest/user/{address}/... resources take.
import { account, domain } from "../kit/state.js";

export function ownAddress() {
  return `${account.value}@${domain.value}`;
}
