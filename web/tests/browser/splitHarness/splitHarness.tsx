// A test page for the image grid split: a desktop page on the in-memory fake shell (installed
// before the store loads, since the run mode is fixed then), one project whose image node holds
// a generated 1000 × 600 PNG. The test drives the store through window.__split.
import { installFakeShell } from "../../support/fakeShell";
import { MemoryDisk } from "../../support/memoryDisk";

export const DIR = "/home/user/项目";

/** Each pixel's red and green encode its column and row, so a cell shows where it came from. */
function sourcePng(width: number, height: number): string {
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  const ctx = c.getContext("2d")!;
  const img = ctx.createImageData(width, height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      img.data[i] = x % 256;
      img.data[i + 1] = y % 256;
      img.data[i + 2] = (Math.floor(x / 256) << 4) | Math.floor(y / 256);
      img.data[i + 3] = 255;
    }
  }
  ctx.putImageData(img, 0, 0);
  return c.toDataURL("image/png");
}

async function boot() {
  const disk = new MemoryDisk();
  disk.mkdirp(DIR);
  const shell = installFakeShell({ disk });
  const { useAppStore, createAppState } = await import("../../../canvas/model/appStore");
  // The seams the page's boot fills (app/seams.ts), as the page has them.
  (await import("../../support/bootSeams")).fillPageSeams();
  const { makeNode, makeProject } = await import("../../../canvas/model/records");
  const output = sourcePng(1000, 600);
  const reset = () => {
    const p = makeProject("测试");
    const src = { ...makeNode("image", { x: 0, y: 0 }), id: "src", title: "海边", output };
    const other = { ...makeNode("text", { x: 262, y: 0 }), id: "blocker", title: "挡" };
    useAppStore.setState({
      ...createAppState(),
      projects: [{ ...p, canvases: [{ ...p.canvases[0], nodes: [src, other] }] }],
      activeProjectId: p.id,
      projectDirs: { [p.id]: DIR },
    });
  };
  reset();
  /** The pixel at (0, 0) of a PNG: its red, green and blue, and its size. */
  const probe = async (bytes: Uint8Array | string) => {
    const blob =
      typeof bytes === "string"
        ? await (await fetch(bytes)).blob()
        : new Blob([bytes as BlobPart], { type: "image/png" });
    const bmp = await createImageBitmap(blob);
    const c = new OffscreenCanvas(bmp.width, bmp.height);
    const ctx = c.getContext("2d")!;
    ctx.drawImage(bmp, 0, 0);
    const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
    return { width: bmp.width, height: bmp.height, x: r + 256 * (b >> 4), y: g + 256 * (b & 15) };
  };
  Object.assign(window, { __split: { store: useAppStore, shell, disk, reset, probe, DIR } });
  document.body.dataset.ready = "1";
}
void boot();
