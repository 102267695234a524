// In Chromium the page gets the stand-in desktop shell the front end's tests use, so that it takes
// the desktop's paths as it does in the program, where the real shell is there already. Imported
// first: the storage layer reads the mode as it loads.
import { installFakeShell } from "../../web/tests/support/fakeShell";

if (!(window as { __KELBO_IPC__?: unknown }).__KELBO_IPC__) installFakeShell();
