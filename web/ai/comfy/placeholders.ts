// Stand-in media for mapped reference inputs the node leaves empty. Written by hand rather
// than through a canvas or an encoder: the bytes are fixed and the page may have neither.

const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const STORED_BLOCK = 65535;

let crcTable: Uint32Array | null = null;

function table(): Uint32Array {
  if (crcTable) return crcTable;
  crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }
  return crcTable;
}

export function crc32(bytes: Uint8Array): number {
  const t = table();
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const be32 = (out: Uint8Array, at: number, v: number) => {
  out[at] = (v >>> 24) & 0xff;
  out[at + 1] = (v >>> 16) & 0xff;
  out[at + 2] = (v >>> 8) & 0xff;
  out[at + 3] = v & 0xff;
};

function pngChunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  be32(out, 0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  be32(out, 8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

/** A zlib stream of stored deflate blocks around the raw rows of a one-grey RGB picture. */
function storedZlib(width: number, height: number, grey: number): Uint8Array {
  const rowBytes = 1 + width * 3;
  const rawLength = rowBytes * height;
  const blocks = Math.max(1, Math.ceil(rawLength / STORED_BLOCK));
  const out = new Uint8Array(2 + rawLength + 5 * blocks + 4);
  out[0] = 0x78;
  out[1] = 0x01;
  let at = 2;
  let rawAt = 0;
  let a = 1;
  let b = 0;
  const rawByte = (i: number) => (i % rowBytes === 0 ? 0 : grey);
  for (let block = 0; block < blocks; block++) {
    const len = Math.min(STORED_BLOCK, rawLength - rawAt);
    out[at++] = block === blocks - 1 ? 1 : 0;
    out[at++] = len & 0xff;
    out[at++] = (len >>> 8) & 0xff;
    out[at++] = ~len & 0xff;
    out[at++] = (~len >>> 8) & 0xff;
    for (let i = 0; i < len; i++, rawAt++) {
      const v = rawByte(rawAt);
      out[at++] = v;
      a = (a + v) % 65521;
      b = (b + a) % 65521;
    }
  }
  be32(out, at, ((b << 16) | a) >>> 0);
  return out;
}

export function makePlaceholderPng(width = 256, height = 256, grey = 128): Blob {
  const ihdr = new Uint8Array(13);
  be32(ihdr, 0, width);
  be32(ihdr, 4, height);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  const parts = [
    new Uint8Array(PNG_SIGNATURE),
    pngChunk("IHDR", ihdr),
    pngChunk("IDAT", storedZlib(width, height, grey & 0xff)),
    pngChunk("IEND", new Uint8Array(0)),
  ];
  return new Blob(parts as BlobPart[], { type: "image/png" });
}

/** The bytes of a WAV file of `samples` samples of silence: 8 kHz, mono, 16 bit. */
export function silentWavBytes(samples: number): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(44 + 2 * samples);
  const view = new DataView(out.buffer);
  const text = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) out[at + i] = s.charCodeAt(i);
  };
  text(0, "RIFF");
  view.setUint32(4, 36 + 2 * samples, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, 8000, true);
  view.setUint32(28, 16000, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, 2 * samples, true);
  return out;
}

export function makeSilentWav(ms = 120): Blob {
  const samples = Math.max(1, Math.round((ms * 8000) / 1000));
  return new Blob([silentWavBytes(samples)], { type: "audio/wav" });
}
