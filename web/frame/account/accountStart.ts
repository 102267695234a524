import { isLoggedIn, readSession, type SessionUser } from "../api/session";

export interface AccountStart {
  user: SessionUser | null;
  savedAt: number;
  loggedIn: boolean;
}

function readStart(): AccountStart {
  const session = readSession();
  return {
    user: session?.user ?? null,
    savedAt: typeof session?.savedAt === "number" ? session.savedAt : 0,
    loggedIn: isLoggedIn(),
  };
}

// Read when this module loads. The page start imports it before the phone's tokens are taken
// over and before the phone data channel may store a token from the address, so the account
// store starts from what was stored before; a token brought in there is seen when `hydrate`
// reads the sign-in state again at boot.
const atLoad = readStart();

/** The user and sign-in state the account store starts from. */
export function accountStart(): AccountStart {
  return { ...atLoad };
}
