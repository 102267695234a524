// A test page for the reference-video export: the director store with a two-point camera path
// and viewport handles whose off-screen stage paints the playback position, so each frame
// shows where it was taken. The test drives it through window.__export.
import { useDirectorStore, initialDirectorState } from "../../../director/store";
import {
  exportReferenceVideo,
  registerViewportHandles,
  type ViewportHandles,
} from "../../../director/viewportServices";

const drawn: number[] = [];
let paused = 0;

function handles(): ViewportHandles {
  return {
    canvas: document.createElement("canvas"),
    render: () => {},
    scene: { traverse: () => {} } as never,
    camera: {} as never,
    orbitTarget: () => null,
    frameInsets: () => ({ insets: { left: 0, right: 0, top: 0, bottom: 0 }, bottomPadding: 40 }),
    labelAnchors: () => [],
    pauseMain: (p) => {
      paused += p ? 1 : -1;
    },
    createExportStage: async ({ width, height }) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const g = canvas.getContext("2d")!;
      return {
        canvas,
        renderAt: (progress) => {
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

registerViewportHandles(handles());
Object.assign(window, {
  __export: {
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
    breakEncoder: () => {
      (globalThis as { VideoEncoder?: unknown }).VideoEncoder = class {
        static isConfigSupported = async () => ({ supported: false });
      };
    },
  },
});
document.body.dataset.ready = "1";
