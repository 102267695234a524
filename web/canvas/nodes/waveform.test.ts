import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryDisk } from "../../tests/support/memoryDisk";
import { pageOn } from "../../tests/support/storageModes";
import {
  computePeaks,
  readCachedPeaks,
  storePeaks,
  WAVEFORM_CACHE_LIMIT,
  WAVEFORM_ORDER_KEY,
  WAVEFORM_PEAKS,
} from "./waveform";

// The page's decoder stand-in: every byte is one sample, -128..127 read as -1..1.
class FakeAudioContext {
  static decoded = 0;
  closed = false;
  async decodeAudioData(buffer: ArrayBuffer) {
    FakeAudioContext.decoded++;
    const bytes = new Int8Array(buffer);
    if (bytes.length === 0) throw new DOMException("Unable to decode audio data", "EncodingError");
    return { getChannelData: () => Float32Array.from(bytes, (b) => b / 128) };
  }
  async close() {
    this.closed = true;
  }
}

const wfKeys = () =>
  Object.keys(localStorage)
    .filter((k) => k.startsWith("wf:"))
    .sort();

beforeEach(() => {
  localStorage.clear();
  FakeAudioContext.decoded = 0;
  vi.stubGlobal("AudioContext", FakeAudioContext);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("peaks of the samples", () => {
  it("takes the loudest sample of each of 256 equal buckets, the loudest peak being 1", () => {
    const samples = new Float32Array(512);
    samples[1] = -0.5; // bucket 0
    samples[2] = 0.25; // bucket 1
    samples[511] = 0.125; // bucket 255
    const peaks = computePeaks(samples);
    expect(peaks).toHaveLength(WAVEFORM_PEAKS);
    expect([peaks[0], peaks[1], peaks[2], peaks[255]]).toEqual([1, 0.5, 0, 0.25]);
  });

  it.each([
    ["shorter than 256 samples", new Float32Array(255).fill(0.9)],
    ["silent", new Float32Array(1000)],
  ])("a file %s gives 256 zeros", (_, samples) => {
    expect(computePeaks(samples)).toEqual(new Array(256).fill(0));
  });

  it("leaves the samples past the last whole bucket out", () => {
    const samples = new Float32Array(256 * 2 + 1);
    samples[256 * 2] = 1;
    samples[0] = 0.5;
    expect(computePeaks(samples)[0]).toBe(1);
    expect(
      computePeaks(samples)
        .slice(1)
        .every((p) => p === 0),
    ).toBe(true);
  });
});

describe("the cache in local storage", () => {
  const peaks = (v: number) => new Array(256).fill(v);

  it("ignores an entry that is not 256 numbers", () => {
    localStorage.setItem("wf:a", JSON.stringify(new Array(255).fill(0.5)));
    localStorage.setItem("wf:b", "{not json");
    localStorage.setItem("wf:c", JSON.stringify([...new Array(255).fill(0), "x"]));
    expect([readCachedPeaks("a"), readCachedPeaks("b"), readCachedPeaks("c")]).toEqual([
      null,
      null,
      null,
    ]);
    storePeaks("a", peaks(0.5));
    expect(readCachedPeaks("a")).toEqual(peaks(0.5));
  });

  it("keeps at most 200 entries, dropping the oldest written (unrecorded ones first)", () => {
    localStorage.setItem("wf:stray", JSON.stringify(peaks(0)));
    for (let i = 0; i < WAVEFORM_CACHE_LIMIT; i++) storePeaks(`k${i}`, peaks(0));
    expect(wfKeys()).toHaveLength(WAVEFORM_CACHE_LIMIT);
    expect(localStorage.getItem("wf:stray")).toBeNull();
    storePeaks("k0", peaks(1)); // rewritten: now the newest
    storePeaks("new", peaks(1));
    expect(localStorage.getItem("wf:k0")).not.toBeNull();
    expect(localStorage.getItem("wf:k1")).toBeNull();
    const order = JSON.parse(localStorage.getItem(WAVEFORM_ORDER_KEY)!);
    expect(order.slice(-2)).toEqual(["k0", "new"]);
  });

  it("a full storage is ignored", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => storePeaks("a", peaks(1))).not.toThrow();
  });
});

const wav = (...samples: number[]) => Uint8Array.from(samples.map((s) => s & 0xff));
const loud = () => wav(...new Array(512).fill(0).map((_, i) => (i === 3 ? 100 : 10)));

describe("loading a project file", () => {
  const rel = "assets/c1/audio/配音__n1__0001.wav";

  it("on the desktop: the native peaks of the disk path, cached under path, size and mtime", async () => {
    const disk = new MemoryDisk();
    const page = pageOn("desktop", disk);
    disk.put(`${page.dir}/${rel}`, loud());
    const { loadWaveformPeaks } = await import("./waveform");
    const url = "http://127.0.0.1:4000/token/%2Fsomewhere.wav";
    const first = await loadWaveformPeaks(url, { projectDir: page.dir, value: rel });
    expect(first).toHaveLength(256);
    const calls = page.shell!.calls.filter((c) => c.command === "media_waveform");
    expect(calls.map((c) => c.args)).toEqual([{ path: `${page.dir}/${rel}` }]);
    const { size, mtime } = disk.stat(`${page.dir}/${rel}`);
    expect(wfKeys()).toEqual([`wf:${rel}?s=${size}&m=${mtime}`]);
    // Served from the cache, whatever display URL it has this time.
    await loadWaveformPeaks("http://127.0.0.1:5000/other/x", { projectDir: page.dir, value: rel });
    expect(page.shell!.calls.filter((c) => c.command === "media_waveform")).toHaveLength(1);
    // A new file under the same name is measured anew.
    disk.put(`${page.dir}/${rel}`, wav(1, 2, 3));
    await loadWaveformPeaks(url, { projectDir: page.dir, value: rel });
    expect(page.shell!.calls.filter((c) => c.command === "media_waveform")).toHaveLength(2);
    expect(wfKeys()).toHaveLength(2);
  });

  it("on the desktop: decodes the file's bytes when the native command fails", async () => {
    const disk = new MemoryDisk();
    const page = pageOn("desktop", disk);
    disk.put(`${page.dir}/${rel}`, loud());
    page.shell!.scriptMedia("media_waveform", () => {
      throw "没有音频数据";
    });
    const { loadWaveformPeaks } = await import("./waveform");
    const peaks = await loadWaveformPeaks("http://x/", { projectDir: page.dir, value: rel });
    expect(peaks![1]).toBe(1);
    expect(peaks![0]).toBeCloseTo(0.1);
    expect(FakeAudioContext.decoded).toBe(1);
  });

  it("on the phone: the bytes behind its object URL, cached under the path, never the URL", async () => {
    const disk = new MemoryDisk();
    const page = pageOn("phone", disk);
    disk.put(`${page.dir}/${rel}`, loud());
    const blob = URL.createObjectURL(new Blob([loud()]));
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(loud())),
    );
    const { loadWaveformPeaks } = await import("./waveform");
    const peaks = await loadWaveformPeaks(blob, { projectDir: page.folder, value: rel });
    expect(peaks![1]).toBe(1);
    const keys = wfKeys();
    expect(keys).toHaveLength(1);
    expect(keys[0]).toMatch(new RegExp(`^wf:${rel}\\?s=512&m=\\d+$`));
  });

  it("refuses a stored value that climbs out of the project folder", async () => {
    const page = pageOn("desktop");
    const { loadWaveformPeaks } = await import("./waveform");
    expect(
      await loadWaveformPeaks("http://x/", { projectDir: page.dir, value: "../../etc/passwd" }),
    ).toBeNull();
    expect(page.shell!.calls.some((c) => c.command === "media_waveform")).toBe(false);
  });
});

describe("loading a URL", () => {
  it.each([
    ["a data URL", "data:audio/wav;base64,AAAA", false],
    ["a blob URL", "blob:http://localhost/abc", false],
    ["a web URL", "https://cdn.example/a.mp3", true],
  ])("%s is decoded and cached only when it names the same bytes later", async (_, url, kept) => {
    const fetcher = vi.fn(async () => new Response(loud()));
    vi.stubGlobal("fetch", fetcher);
    const { loadWaveformPeaks } = await import("./waveform");
    expect(await loadWaveformPeaks(url)).toHaveLength(256);
    expect(wfKeys()).toEqual(kept ? [`wf:${url}`] : []);
  });

  it("a failed answer or undecodable bytes give no peaks", async () => {
    const { loadWaveformPeaks } = await import("./waveform");
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("gone", { status: 404 })),
    );
    expect(await loadWaveformPeaks("https://cdn.example/404.mp3")).toBeNull();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(new Uint8Array(0))),
    );
    expect(await loadWaveformPeaks("https://cdn.example/empty.mp3")).toBeNull();
    expect(wfKeys()).toEqual([]);
  });
});
