// The media models the studio's asset pages generate with, and their providers' fakes: Volcano
// Ark pictures (one per request; the "trio" model asks for three) and RunningHub voices (a
// voice-design model that takes the sample line through `ref_text`, and a cloning model that
// takes a reference recording). Every result is a URL under `<base>/media/` answered with a
// small real PNG or WAV, so a run lands real files in the project folder.
import { runningHubFake, rhOk, type RunningHubFake } from "./runninghub";
import { jsonResponse, type FetchHandler } from "./proxyRouter";
import { scriptedModule, type ScriptedModule } from "./scripted";
import { silentWavBytes } from "../../../ai/comfy/placeholders";

/** A 1 × 1 picture. */
export const TINY_PNG = Uint8Array.from(
  atob(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  ),
  (c) => c.charCodeAt(0),
);

/** A few milliseconds of silence: 8 kHz, mono, 16 bit. */
export const TINY_WAV = silentWavBytes(16);

export const MEDIA_PREFIX = "/media/";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes: Uint8Array) => {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

/** A 1 × 1 picture of its own colour for each number, so that two results can be told apart. */
export function numberedPng(n: number): Uint8Array {
  const be = (v: number) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  const chunk = (type: string, data: number[]) => {
    const body = Uint8Array.from([...[...type].map((c) => c.charCodeAt(0)), ...data]);
    return [...be(data.length), ...body, ...be(crc32(body))];
  };
  // One row: filter byte 0 and an RGB pixel, in a stored (uncompressed) deflate block.
  const raw = [0, (n * 67) & 255, (n * 131) & 255, (n * 197 + 40) & 255];
  let a = 1;
  let b = 0;
  for (const x of raw) {
    a = (a + x) % 65521;
    b = (b + a) % 65521;
  }
  const zlib = [
    0x78,
    0x01,
    1,
    raw.length,
    0,
    ~raw.length & 255,
    0xff,
    ...raw,
    ...be((b << 16) | a),
  ];
  return Uint8Array.from([
    0x89,
    0x50,
    0x4e,
    0x47,
    0x0d,
    0x0a,
    0x1a,
    0x0a,
    ...chunk("IHDR", [...be(1), ...be(1), 8, 2, 0, 0, 0]),
    ...chunk("IDAT", zlib),
    ...chunk("IEND", []),
  ]);
}

/** The bytes a media URL of the fakes stands for, or null when it is not one of theirs. */
export function mediaBytes(url: string): Uint8Array | null {
  let path: string;
  try {
    path = new URL(url).pathname;
  } catch {
    return null;
  }
  if (!path.startsWith(MEDIA_PREFIX)) return null;
  const numbered = /\/img-(\d+)\.png$/.exec(path);
  if (numbered) return numberedPng(Number(numbered[1]));
  if (path.endsWith(".png")) return TINY_PNG;
  if (path.endsWith(".wav")) return TINY_WAV;
  return null;
}

/** GET <base>/media/<name>: the file, as a file server would answer it. */
export const mediaFiles: FetchHandler = (req) => {
  const bytes = mediaBytes(req.url);
  if (!bytes) return jsonResponse(404, { error: "not found" });
  const type = req.url.endsWith(".wav") ? "audio/wav" : "image/png";
  return new Response(bytes.slice(), { status: 200, headers: { "Content-Type": type } });
};

const RATIOS = { key: "ratio", label: "画幅", options: ["16:9", "1:1", "9:16"], def: "16:9" };

export const VOICE_DESIGN_MODEL = "rh-voice-design";
export const VOICE_CLONE_MODEL = "rh-voice-clone";
export const PICTURE_MODEL = "seedream-asset";
export const TRIO_MODEL = "seedream-trio";

export const STUDIO_MEDIA_PROVIDERS = [
  { id: "volc", name: "火山引擎", tag: "官方", mediaTypes: ["text", "image"], order: { media: 0 } },
  {
    id: "runninghub",
    name: "RunningHub",
    tag: "工作流",
    mediaTypes: ["image", "audio"],
    proxy: true,
  },
];

export const STUDIO_MEDIA_MODELS = [
  {
    id: PICTURE_MODEL,
    provider: "volc",
    mediaType: "image",
    alias: "资产出图",
    pinned: true,
    params: [RATIOS, { key: "ref_image", maxCount: 2 }],
  },
  {
    id: TRIO_MODEL,
    provider: "volc",
    mediaType: "image",
    alias: "三张出图",
    params: [RATIOS, { key: "n", label: "张数", def: 3 }, { key: "ref_image", maxCount: 2 }],
  },
  {
    id: VOICE_DESIGN_MODEL,
    provider: "runninghub",
    mediaType: "audio",
    alias: "音色设计",
    workflowId: "30001",
    params: [{ key: "ref_text", label: "试听台词", maxCount: 1 }],
    paramMapping: {
      prompt: { node: "1", field: "text" },
      ref_text: { node: "2", field: "text" },
    },
  },
  {
    id: VOICE_CLONE_MODEL,
    provider: "runninghub",
    mediaType: "audio",
    alias: "音色克隆",
    workflowId: "30002",
    params: [{ key: "ref_audio", label: "参考音频", maxCount: 1 }],
    paramMapping: {
      prompt: { node: "1", field: "text" },
      refAudio: { node: "3", field: "audio" },
    },
  },
];

export interface StudioMediaFakes {
  volc: ScriptedModule;
  runninghub: RunningHubFake;
  /** The proxy modules by provider id. */
  modules: Record<string, FetchHandler>;
}

/**
 * The providers' fakes answering media URLs under `base` (the origin that serves `mediaFiles`).
 * RunningHub accepts the key `rhKey`.
 */
export function studioMediaFakes(base: string, rhKey: string): StudioMediaFakes {
  let pictures = 0;
  let voices = 0;
  const volc = scriptedModule([
    {
      method: "POST",
      path: /^\/images\/generations$/,
      replies: [
        () => ({ body: { data: [{ url: `${base}${MEDIA_PREFIX}img-${++pictures}.png` }] } }),
      ],
    },
  ]);
  const runninghub = runningHubFake(rhKey);
  runninghub.script("POST", "/outputs", [
    (call) =>
      runninghub.keyOf(call) === rhKey
        ? (rhOk([{ fileUrl: `${base}${MEDIA_PREFIX}voice-${++voices}.wav` }]) as never)
        : { body: { code: 412, msg: "APIKEY_INVALID", data: null } },
  ]);
  return { volc, runninghub, modules: { volc: volc.handle, runninghub: runninghub.handle } };
}
