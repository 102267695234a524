// A test page for captures and the reference-video export: the director store with a two-point
// camera path and viewport handles standing in for the stage. The main canvas is painted flat
// blue (a node marked hidden from captures paints it red instead); the off-screen stage paints
// the playback position, so each frame shows where it was taken. `useStage` swaps the stand-in
// for the real main canvas and off-screen stage (WebGL), with the workbench beside it, and can
// put a stored model on the stage. Driven through window.__export.
import { Object3D, PerspectiveCamera, Scene } from "three";
import { createRoot } from "react-dom/client";
import { setDirectorFileStore } from "../../../director/fileStore";
import { useDirectorStore, initialDirectorState } from "../../../director/store";
import {
  captureViewport,
  exportReferenceVideo,
  latestDirectorSnapshot,
  registerViewportHandles,
  type ViewportHandles,
} from "../../../director/viewportServices";
import { adaptViewportHandle } from "../../../director/viewportAdapter";
import { storeModelFile } from "../../../director/sceneFiles";
import { DirectorRuntime } from "../../../director/viewport/runtime";
import { deviceFacts, resolvePerformanceProfile } from "../../../director/viewport/performance";
import { MotionStudio } from "../../../director/panels/MotionStudio";
import { fillPageSeams } from "../../support/bootSeams";

// The seams the page's boot fills (app/seams.ts), as the page has them.
fillPageSeams();

const drawn: number[] = [];
let paused = 0;

const files = new Map<string, Blob>();
setDirectorFileStore({
  put: async (k, b) => void files.set(k, b),
  get: async (k) => files.get(k) ?? null,
  delete: async (k) => void files.delete(k),
  keys: async () => [...files.keys()],
});

// 800 × 450 CSS pixels drawn at twice the density.
const main = document.createElement("canvas");
main.style.cssText = "position:fixed;left:0;top:0;width:800px;height:450px";
main.width = 1600;
main.height = 900;
document.body.appendChild(main);
const scene = new Scene();
const aid = new Object3D();
aid.userData.hideFromViewportCapture = true;
scene.add(aid);
const camera = new PerspectiveCamera(50, 16 / 9, 0.1, 100);
camera.position.set(0, 1, 5);
camera.lookAt(0, 1, 0);
camera.updateMatrixWorld();
const renders: { position: number[]; aidVisible: boolean }[] = [];
let labels: { name: string; position: [number, number, number] }[] = [];

function handles(): ViewportHandles {
  return {
    canvas: main,
    render: (_scene, cam) => {
      cam.updateMatrixWorld();
      renders.push({ position: cam.position.toArray(), aidVisible: aid.visible });
      const g = main.getContext("2d")!;
      g.fillStyle = aid.visible ? "#cc3333" : "#3366cc";
      g.fillRect(0, 0, main.width, main.height);
    },
    scene,
    camera,
    orbitTarget: () => [0, 1, 0],
    frameInsets: () => ({ insets: { left: 0, right: 0, top: 0, bottom: 0 }, bottomPadding: 40 }),
    labelAnchors: () => labels,
    pause: (p) => {
      paused += p ? 1 : -1;
    },
    createExportStage: async ({ width, height }) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const g = canvas.getContext("2d")!;
      return {
        canvas,
        renderAt: async (progress) => {
          drawn.push(progress);
          g.fillStyle = "#203040";
          g.fillRect(0, 0, width, height);
          g.fillStyle = "#f0f0f0";
          g.fillRect(Math.round(progress * (width - 100)), height / 2 - 50, 100, 100);
        },
        dispose: () => {},
      };
    },
  };
}

function reset(aspect = "16:9") {
  useDirectorStore.setState(initialDirectorState());
  const s = useDirectorStore.getState();
  const id = s.addCameraShot({ fov: 50, position: [0, 1.6, 6], target: [0, 1, 0] });
  s.setActiveCamera(id);
  s.addCameraMotionKeyframe(id);
  s.recordCameraMotionSnapshot(id, { fov: 50, position: [3, 1.6, 6], target: [0, 1, 0] });
  s.updateCameraMotionPath(id, { duration: 1 });
  s.setViewportAspectRatio(aspect);
  s.setCameraMotionProgress(0.25);
  drawn.length = 0;
}

async function run(fps: number, quality: string) {
  const progress: number[] = [];
  const result = await exportReferenceVideo({
    fileName: "机位-参考视频.mp4",
    fps,
    quality,
    onProgress: (p) => progress.push(p),
  });
  const bytes = Array.from(new Uint8Array(await result.blob.arrayBuffer()));
  return { bytes, fileName: result.fileName, progress, drawn: [...drawn] };
}

async function capture(preset: string, aspect: string, withLabels: boolean) {
  const s = useDirectorStore.getState();
  s.setViewportAspectRatio(aspect);
  s.updateScene({ showLabels: withLabels });
  labels = withLabels ? [{ name: "英雄", position: [0, 1, 0] }] : [];
  renders.length = 0;
  const shots = await captureViewport({ preset, source: "camera-panel" });
  const out = [];
  for (const shot of shots) {
    const blob = files.get(shot.storageKey)!;
    const bmp = await createImageBitmap(blob);
    const c = document.createElement("canvas");
    c.width = bmp.width;
    c.height = bmp.height;
    const g = c.getContext("2d")!;
    g.drawImage(bmp, 0, 0);
    const at = (x: number, y: number) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3));
    const cx = Math.floor(bmp.width / 2);
    const cy = Math.floor(bmp.height / 2);
    out.push({
      type: blob.type,
      width: bmp.width,
      height: bmp.height,
      corner: at(2, 2),
      abovePillCentre: at(cx, cy - 20),
      url: shot.url,
    });
  }
  return {
    shots: out,
    renders: renders.map((r) => ({
      ...r,
      position: r.position.map((v) => Math.round(v * 1000) / 1000 + 0),
    })),
    cameraAfter: camera.position.toArray(),
    aidVisible: aid.visible,
  };
}

// ---- the real stage ----

let runtime: DirectorRuntime | null = null;
/** The main canvas's drawn-frame count at each frame the export drew. */
const mainFramesDuringExport: number[] = [];
const realEncoder = globalThis.VideoEncoder;

function mountStage(): DirectorRuntime {
  if (runtime) return runtime;
  main.remove();
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;left:0;top:0;width:800px;height:450px";
  document.body.appendChild(host);
  const profile = resolvePerformanceProfile("fluid", deviceFacts());
  const made = new DirectorRuntime(
    host,
    { onContextLost: () => {}, onPanorama: () => {}, onSnapshot: () => {} },
    { creation: profile, initialProfile: "fluid", governed: false, benchmark: null },
  );
  const adapted = adaptViewportHandle(made.handle());
  registerViewportHandles({
    ...adapted,
    canvas: made.renderer!.domElement,
    createExportStage: async (size) => {
      const stage = await adapted.createExportStage(size);
      return {
        ...stage,
        renderAt: (progress, dt) => {
          mainFramesDuringExport.push(made.framesDrawn);
          drawn.push(progress);
          return stage.renderAt(progress, dt);
        },
      };
    },
  });
  const panel = document.createElement("div");
  panel.style.cssText = "position:fixed;left:820px;top:0;width:380px";
  document.body.appendChild(panel);
  createRoot(panel).render(<MotionStudio getViewportCameraSnapshot={latestDirectorSnapshot} />);
  runtime = made;
  return made;
}

const animationFrames = (n: number) =>
  new Promise<void>((resolve) => {
    const step = () => (n-- <= 0 ? resolve() : requestAnimationFrame(step));
    step();
  });

/** The real stage with the usual path; with `glb`, a stored prop at the origin. */
async function useStage(glb: number[] | null) {
  const r = mountStage();
  globalThis.VideoEncoder = realEncoder;
  reset("16:9");
  const s = useDirectorStore.getState();
  s.setMotionStudioOpen(true);
  // only what is asked for stands on the stage
  for (const o of s.project.objects) if (o.visible) s.toggleObjectVisible(o.id);
  if (glb) {
    const stored = await storeModelFile(new File([Uint8Array.from(glb)], "道具.glb"));
    s.addImportedAsset({ ...stored, kind: "prop", assetSource: "local" });
  }
  mainFramesDuringExport.length = 0;
  await animationFrames(3);
  return r.framesDrawn;
}

/** The main canvas's frames: during the last export, and a few frames after it. */
async function mainFrames() {
  const before = runtime!.framesDrawn;
  await animationFrames(5);
  return { during: [...mainFramesDuringExport], before, after: runtime!.framesDrawn };
}

/** Starts the export from the workbench and gathers every status line until it ends. */
async function exportFromPanel(): Promise<string[]> {
  const seen: string[] = [];
  const button = (name: string) =>
    document.querySelector<HTMLButtonElement>(`button[aria-label="${name}"]`) ??
    [...document.querySelectorAll<HTMLButtonElement>("button")].find(
      (b) => b.textContent === name,
    )!;
  if (!document.querySelector(".motion-export-panel")) button("导出运镜").click();
  await animationFrames(1);
  const status = document.querySelector(".motion-export-status")!;
  const watch = new MutationObserver(() => seen.push(status.textContent ?? ""));
  watch.observe(status, { childList: true, characterData: true, subtree: true });
  button("导出 MP4").click();
  const started = performance.now();
  await animationFrames(1);
  while (button("导出 MP4")?.disabled !== false && performance.now() - started < 60000)
    await animationFrames(1);
  watch.disconnect();
  seen.push(status.textContent ?? "");
  return seen;
}

/** An encoder that takes the format and then fails on the first frame. */
function failingEncoder() {
  const Real = realEncoder;
  globalThis.VideoEncoder = class extends Real {
    constructor(init: VideoEncoderInit) {
      super(init);
      let told = false;
      this.encode = () => {
        if (told) return;
        told = true;
        setTimeout(() => init.error(new DOMException("硬件编码器已停止", "EncodingError")), 0);
      };
    }
  } as typeof VideoEncoder;
}

registerViewportHandles(handles());
Object.assign(window, {
  __export: {
    capture,
    reset,
    run,
    state: () => ({
      progress: useDirectorStore.getState().cameraMotionProgress,
      playing: useDirectorStore.getState().cameraMotionPlaying,
      paused,
    }),
    second: async () => {
      const first = exportReferenceVideo({ fileName: "a", fps: 24, quality: "720p" });
      const second = exportReferenceVideo({ fileName: "b", fps: 24, quality: "720p" }).then(
        () => "done",
        (e: Error) => e.message,
      );
      const refused = await second;
      await first;
      return refused;
    },
    useStage,
    mainFrames,
    exportFromPanel,
    failingEncoder,
    restoreEncoder: () => {
      globalThis.VideoEncoder = realEncoder;
    },
    breakEncoder: () => {
      (globalThis as { VideoEncoder?: unknown }).VideoEncoder = class {
        static isConfigSupported = async () => ({ supported: false });
      };
    },
  },
});
document.body.dataset.ready = "1";
