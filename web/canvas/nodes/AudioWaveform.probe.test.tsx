import { afterEach, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { diskStore } from "../../tests/support/diskStore";

// On the desktop, a project's sound whose length the web view cannot read (an MP3 without a
// length header) takes the length the shell's probe reads from the file.
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const PEAKS = Array.from({ length: 256 }, (_, i) => (i % 2 ? 1 : 0.5));

async function waveformOnDesktop(probeSec: number | string) {
  const t = await diskStore("desktop");
  const probes: string[] = [];
  t.shell!.scriptMedia("media_probe", (a) => {
    probes.push(String(a.path));
    if (typeof probeSec === "string") throw probeSec;
    return { durationSec: probeSec, hasVideo: false, hasAudio: true };
  });
  t.shell!.scriptMedia("media_waveform", () => PEAKS);
  const { AudioWaveform } = await import("./AudioWaveform");
  const view = render(<AudioWaveform src="assets/c1/audio/voice__n1__0001.mp3" />);
  const audio = view.container.querySelector("audio")!;
  const metadata = (d: number) => {
    Object.defineProperty(audio, "duration", { configurable: true, value: d });
    fireEvent.loadedMetadata(audio);
  };
  return { t, probes, metadata };
}

it.each([Infinity, Number.NaN, 0])(
  "a web-view duration of %s takes the probe's 3.55 s, probed once",
  async (webView) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { t, probes, metadata } = await waveformOnDesktop(3.55);
    metadata(webView);
    expect(await screen.findByText("0:00 / 0:03")).toBeInTheDocument();
    // The bars may load again as the file's address settles: the second reading is waited for.
    metadata(webView);
    expect(await screen.findByText("0:00 / 0:03")).toBeInTheDocument();
    expect(probes).toEqual([`${t.folder}/assets/c1/audio/voice__n1__0001.mp3`]);
  },
);

it("a duration the web view reads is kept, and nothing is probed", async () => {
  const { probes, metadata } = await waveformOnDesktop(3.55);
  metadata(75.9);
  expect(await screen.findByText("0:00 / 1:15")).toBeInTheDocument();
  expect(probes).toEqual([]);
});

it("a probe that fails leaves the player without a duration", async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const { probes, metadata } = await waveformOnDesktop("文件格式无法识别或已损坏");
  metadata(Infinity);
  await vi.waitFor(() => expect(probes).toHaveLength(1));
  expect(screen.queryByLabelText("播放")).toBeNull();
});
