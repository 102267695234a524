// One measured pass of a run's reference path, in a process of its own so that each path's peak
// is its own: a 200 MB video in the project folder (on the fake desktop disk), prepared as the run
// prepares it, then uploaded to the ComfyUI fake as the pool runner uploads it.
//   blob: the run's path (the file read once and handed on as a "blob:" URL)
//   data: the former path (the file turned into a data URL first)
import { installMemoryStorage } from "../../web/tests/fakes/comfyRig";
import { MemoryDisk } from "../../web/tests/support/memoryDisk";
import { installFakeShell } from "../../web/tests/support/fakeShell";

const [mode, base, sizeText] = process.argv.slice(2);
const DIR = "/home/user/Kelbo/项目";
const REL = "assets/c/video/big.mp4";
const g = globalThis as unknown as Record<string, unknown>;
g.window = globalThis;

const kib = () => process.resourceUsage().maxRSS;

async function main() {
  installMemoryStorage();
  // The page's object URLs: Node's own are not fetchable in every version, so a table serves them.
  const blobs = new Map<string, Blob>();
  let n = 0;
  URL.createObjectURL = (b: Blob) => {
    const url = `blob:bench/${++n}`;
    blobs.set(url, b);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void blobs.delete(url);
  const realFetch = globalThis.fetch;
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input);
    const blob = blobs.get(url);
    if (blob)
      return new Response(blob, { headers: { "Content-Type": blob.type } });
    return realFetch(input, init);
  }) as typeof fetch;

  const disk = new MemoryDisk();
  const bytes = new Uint8Array(Number(sizeText));
  for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 0xff;
  disk.put(`${DIR}/${REL}`, bytes);
  installFakeShell({ disk });
  const { prepareReferences, RunUrls } =
    await import("../../web/ai/run/references");
  const { toDataUrl } = await import("../../web/canvas/storage/assets");
  const { uploadInputFile } = await import("../../web/ai/comfy/upload");
  const { makeNode } = await import("../../web/canvas/model/records");

  globalThis.gc?.();
  const before = kib();
  const node = { ...makeNode("video"), id: "n", params: { refVideos: [REL] } };
  const canvas = { id: "c", nodes: [node], edges: [] } as never;
  const urls = new RunUrls();
  let ref: string;
  if (mode === "data") {
    ref = await toDataUrl(DIR, REL);
  } else {
    const got = await prepareReferences(
      canvas,
      node as never,
      "video",
      DIR,
      urls,
    );
    if ("error" in got) throw new Error(got.error);
    ref = got.refs[0];
  }
  const name = await uploadInputFile(base, ref);
  urls.revokeAll();
  const peak = kib();
  process.stdout.write(
    JSON.stringify({ mode, name, baseKiB: before, peakKiB: peak }) + "\n",
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
