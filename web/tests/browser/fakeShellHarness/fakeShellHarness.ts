// The fake desktop shell in a real browser page, where a worker takes its work on large texts.
import { installFakeShell } from "../../support/fakeShell";
import { MemoryDisk } from "../../support/memoryDisk";
import { encodeOffThread, fnv1a } from "../../support/offThreadText";

const fakes = { installFakeShell, MemoryDisk, encodeOffThread, fnv1a };

declare global {
  interface Window {
    __fakes?: typeof fakes;
  }
}

window.__fakes = fakes;
