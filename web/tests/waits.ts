// How long a unit test waits for a condition (vi.waitFor, whose own default is 1 s). The CI
// machine is small and busy; a condition that holds ends the wait at once.
export const UNTIL = { timeout: 15_000 };
