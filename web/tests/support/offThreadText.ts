// Unit tests and benchmarks only: the fake shell's UTF-8 encoding and content hash of a large
// text, done in a worker where the page has one. The real shell reads a written text and hashes
// it on its own threads; done within the call, the fake's work on a text of megabytes would be
// counted as the page's own in the frames a benchmark measures. Where there is no worker (the
// unit tests' document), the caller does the work in the call as before.

/** FNV-1a over the bytes, as eight hex digits. Self-contained: the worker runs its source too. */
export function fnv1a(bytes: Uint8Array): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i]!, 0x01000193) >>> 0;
  return h.toString(16).padStart(8, "0");
}

export interface EncodedText {
  bytes: Uint8Array;
  hash: string;
}

const WORKER_SOURCE = `
  const fnv1a = ${fnv1a.toString()};
  const encoder = new TextEncoder();
  onmessage = (e) => {
    const bytes = encoder.encode(e.data.text);
    postMessage({ id: e.data.id, bytes, hash: fnv1a(bytes) }, [bytes.buffer]);
  };
`;

let worker: Worker | null | undefined;
let nextId = 0;
const waiting = new Map<number, { text: string; done: (encoded: EncodedText) => void }>();

const encodeHere = (text: string): EncodedText => {
  const bytes = new TextEncoder().encode(text);
  return { bytes, hash: fnv1a(bytes) };
};

function theWorker(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker !== "function" || typeof Blob !== "function") return null;
  if (typeof URL.createObjectURL !== "function") return null;
  try {
    const url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: "text/javascript" }));
    const made = new Worker(url);
    made.onmessage = (e: MessageEvent<EncodedText & { id: number }>) => {
      const job = waiting.get(e.data.id);
      waiting.delete(e.data.id);
      job?.done({ bytes: e.data.bytes, hash: e.data.hash });
    };
    // A page whose rules refuse the worker: what it was given is done here, and so is the rest.
    made.onerror = () => {
      worker = null;
      for (const [id, job] of waiting) {
        waiting.delete(id);
        job.done(encodeHere(job.text));
      }
    };
    worker = made;
  } catch {
    worker = null;
  }
  return worker;
}

/** The text's UTF-8 bytes and their hash from the worker, or null when the page has none. */
export function encodeOffThread(text: string): Promise<EncodedText> | null {
  const w = theWorker();
  if (!w) return null;
  const id = ++nextId;
  return new Promise((ok) => {
    waiting.set(id, { text, done: ok });
    w.postMessage({ id, text });
  });
}
