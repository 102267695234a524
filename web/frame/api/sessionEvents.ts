// The API client reports the two ways a sign-in can end, and asks for its one toast, through
// handlers that the account store installs; this keeps the client free of store imports.
export interface SessionHandlers {
  deviceUnbound: () => void;
  sessionExpired: () => void;
  toast: (text: string) => void;
}

const noop = () => {};
let handlers: SessionHandlers = { deviceUnbound: noop, sessionExpired: noop, toast: noop };

export function setSessionHandlers(next: Partial<SessionHandlers>): void {
  handlers = { ...handlers, ...next };
}

export function sessionHandlers(): SessionHandlers {
  return handlers;
}
