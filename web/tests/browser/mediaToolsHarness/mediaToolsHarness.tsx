// A test page for the node toolbar and its media tools: the real store on the fake desktop shell
// (an in-memory disk whose media commands the test scripts), the toolbar of the node the test
// names with the display URL it gives, a video player whose element the frame capture reads, a
// trim editor the test opens on a file of its own, the canvas zone with its cards, and the
// store's toast.
import { useRef, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { installFakeShell } from "../../support/fakeShell";
import { MemoryDisk } from "../../support/memoryDisk";

declare global {
  interface Window {
    __tools?: ToolsHandle;
  }
}

/** What the page hands its test on `window.__tools`. */
export type ToolsHandle = Awaited<ReturnType<typeof boot>>;

interface Slots {
  nodeId: string | null;
  outputSrc: string;
  videoSrc: string;
  trim: { src: string; mediaType: "video" | "audio" } | null;
  confirmed: { start: number; end: number }[] | null;
  zone: boolean;
}
let slots: Slots = {
  nodeId: null,
  outputSrc: "",
  videoSrc: "",
  trim: null,
  confirmed: null,
  zone: false,
};
const listeners = new Set<() => void>();
const setSlots = (next: Partial<Slots>) => {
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
  const { NODE_TYPES } = await import("../../../canvas/model/records");
  const { NodeToolbar } = await import("../../../canvas/nodes/NodeToolbar");
  const { captureFrame } = await import("../../../canvas/nodes/mediaTools");
  const { MediaTrimDialog } = await import("../../../canvas/nodes/TrimEditor");
  const { VideoPlayer } = await import("../../../canvas/nodes/VideoPlayer");
  const { CanvasZone } = await import("../../../canvas/view/CanvasZone");
  type Handle = import("../../../canvas/nodes/VideoPlayer").VideoPlayerHandle;

  function Page() {
    const app = useAppStore();
    const s = useSyncExternalStore(subscribe, () => slots);
    const videoRef = useRef<Handle>(null);
    const node = app.getActiveCanvas()?.nodes.find((n) => n.id === s.nodeId);
    const def = node ? NODE_TYPES[node.type] : null;
    return (
      <>
        <div style={{ height: 60 }} />
        {node && def ? (
          <div id="toolbar" style={{ display: "inline-block", margin: "0 20px" }}>
            <NodeToolbar
              key={node.id}
              data={node}
              def={def}
              color={node.colorOverride || def.color}
              updateNode={app.updateNode}
              videoRef={videoRef}
              captureFrame={(mode) =>
                void captureFrame(mode, { node, video: videoRef.current?.video })
              }
              outputSrc={s.outputSrc}
            />
          </div>
        ) : null}
        {s.videoSrc ? (
          <div id="player" style={{ width: 200, margin: 20 }}>
            <VideoPlayer ref={videoRef} src={s.videoSrc} />
          </div>
        ) : null}
        <MediaTrimDialog
          open={!!s.trim}
          src={s.trim?.src ?? ""}
          mediaType={s.trim?.mediaType}
          onClose={() => setSlots({ trim: null })}
          onConfirm={(list) => setSlots({ confirmed: list })}
        />
        {s.zone ? (
          <div id="zone" style={{ position: "relative", width: 1000, height: 600 }}>
            <CanvasZone />
          </div>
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
    setSlots,
    slots: () => slots,
    /** Hidden preview elements stop seeking: their seeks never finish. */
    neverSeek() {
      const proto = HTMLMediaElement.prototype;
      const desc = Object.getOwnPropertyDescriptor(proto, "currentTime")!;
      Object.defineProperty(proto, "currentTime", {
        configurable: true,
        get() {
          return desc.get!.call(this);
        },
        set(v: number) {
          if ((this as HTMLMediaElement).preload === "auto" && !this.isConnected) return;
          desc.set!.call(this, v);
        },
      });
    },
    ready: true,
  };
  window.__tools = handle;
  return handle;
}

void boot();
