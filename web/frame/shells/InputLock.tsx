// A part of the page whose controls are all off for one reason (a version opened only to look
// at): a disabled fieldset takes input from every field and button under it without each one
// having to know, and the reason is its tooltip. The reason also travels as context, so that a
// dialog opened from the part, drawn elsewhere in the document, locks its own body the same way.
import { createContext, useContext, type ReactNode } from "react";

const LockReason = createContext<string | null>(null);

/** Why controls here take no input, or null when they do. */
const useInputLock = () => useContext(LockReason);

// Without a box of its own, the fieldset leaves the layout of what it holds as it was.
const BOXLESS = { display: "contents" } as const;

/** Locks the controls under it while `reason` is set; without `reason`, the lock it sits in. */
export function InputLock({ reason, children }: { reason?: string | null; children: ReactNode }) {
  const inherited = useInputLock();
  const why = reason === undefined ? inherited : reason;
  return (
    <LockReason.Provider value={why}>
      <fieldset
        className="input-lock"
        style={BOXLESS}
        disabled={why !== null}
        title={why ?? undefined}
      >
        {children}
      </fieldset>
    </LockReason.Provider>
  );
}
