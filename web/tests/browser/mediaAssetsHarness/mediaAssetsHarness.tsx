// A test page for the media players and the asset panel: the real store on the fake desktop
// shell (an in-memory disk), the frame's asset-panel overlay entry inside its error boundary,
// the store's toast, a waveform slot and three video slots 200 px wide that the test fills.
import { useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { installFakeShell } from "../../support/fakeShell";
import { MemoryDisk } from "../../support/memoryDisk";

declare global {
  interface Window {
    __media?: MediaHandle;
  }
}

/** What the page hands its test on `window.__media`. */
export type MediaHandle = Awaited<ReturnType<typeof boot>>;

/** A mono 16-bit PCM WAV: each segment's samples at its amplitude (a square wave). */
function makeWav(rate: number, segments: { seconds: number; amplitude: number }[]): ArrayBuffer {
  const samples: number[] = [];
  for (const s of segments)
    for (let i = 0; i < Math.round(s.seconds * rate); i++)
      samples.push(Math.round((i % 20 < 10 ? 1 : -1) * s.amplitude * 32767));
  const buf = new ArrayBuffer(44 + samples.length * 2);
  const v = new DataView(buf);
  const text = (at: number, t: string) =>
    [...t].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  v.setUint32(4, 36 + samples.length * 2, true);
  text(8, "WAVE");
  text(12, "fmt ");
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  text(36, "data");
  v.setUint32(40, samples.length * 2, true);
  samples.forEach((s, i) => v.setInt16(44 + i * 2, s, true));
  return buf;
}

// What the test asks the page to show; a tiny external store so the test can change it.
let slots: { waveform: string | null; videos: string[] } = { waveform: null, videos: [] };
const listeners = new Set<() => void>();
const setSlots = (next: Partial<typeof slots>) => {
  slots = { ...slots, ...next };
  for (const l of listeners) l();
};
const subscribe = (l: () => void) => (listeners.add(l), () => listeners.delete(l));

async function boot() {
  const disk = new MemoryDisk();
  const shell = installFakeShell({ disk });
  // The run mode is fixed when the page's modules load: after the fake bridge is in place.
  const { useAppStore } = await import("../../../canvas/model/appStore");
  // The seams the page's boot fills (app/seams.ts), as the page has them.
  (await import("../../support/bootSeams")).fillPageSeams();
  const { registerGeneration } = await import("../../../canvas/model/generationSeam");
  const { FRAME_OVERLAYS } = await import("../../../app/overlays");
  const { ErrorBoundary } = await import("../../../frame/shells/ErrorBoundary");
  const { AudioWaveform } = await import("../../../canvas/nodes/AudioWaveform");
  const { VideoPlayer } = await import("../../../canvas/nodes/VideoPlayer");
  const assets = FRAME_OVERLAYS.find((o) => o.key === "assets")!;

  function Page() {
    const app = useAppStore();
    const { waveform, videos } = useSyncExternalStore(subscribe, () => slots);
    const Panel = assets.Component;
    return (
      <>
        <div id="waveform" style={{ width: 400, margin: "20px 40px" }}>
          {waveform ? <AudioWaveform src={waveform} /> : null}
        </div>
        {videos.map((src, i) => (
          <div key={src} className="video-slot" data-slot={i} style={{ width: 200, margin: 10 }}>
            <VideoPlayer src={src} />
          </div>
        ))}
        {Panel && assets.when(app) ? (
          <ErrorBoundary title={assets.title}>
            <Panel />
          </ErrorBoundary>
        ) : null}
        {app.toast ? <div className="central-toast">{app.toast}</div> : null}
      </>
    );
  }

  createRoot(document.getElementById("root")!).render(<Page />);
  const handle = {
    store: useAppStore,
    disk,
    shell,
    registerGeneration,
    setSlots,
    wavUrl(segments: { seconds: number; amplitude: number }[]) {
      return URL.createObjectURL(new Blob([makeWav(8000, segments)], { type: "audio/wav" }));
    },
    ready: true,
  };
  window.__media = handle;
  return handle;
}

void boot();
