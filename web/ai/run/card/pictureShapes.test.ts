// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../../canvas/model/appStore";
import { onPictureShapes, pictureShape, resetPictureShapes } from "./pictureShapes";

// A stand-in for the page's images: a picture's natural size is what `sizes` holds for its
// address when it "loads"; an address it does not hold fails.
const sizes = new Map<string, [number, number]>();
class FakeImage {
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  naturalWidth = 0;
  naturalHeight = 0;
  set src(url: string) {
    setTimeout(() => {
      const size = sizes.get(url);
      if (!size) return this.onerror?.();
      [this.naturalWidth, this.naturalHeight] = size;
      this.onload?.();
    }, 1);
  }
}

const inProject = (id: string) =>
  useAppStore.setState({ activeProjectId: id, projectDirs: { a: "/p/a", b: "/p/b" } });

describe("the shapes of the cards' pictures", () => {
  beforeEach(() => {
    vi.stubGlobal("Image", FakeImage);
    resetPictureShapes();
    sizes.clear();
  });
  afterEach(() => vi.unstubAllGlobals());

  it("are read once, told once for shapes that come in together, and a picture that cannot be read fails", async () => {
    inProject("a");
    sizes.set("one.png", [100, 200]).set("two.png", [300, 100]);
    const told = vi.fn();
    const off = onPictureShapes(told);
    expect([pictureShape("one.png"), pictureShape("two.png"), pictureShape("gone.png")]).toEqual([
      null,
      null,
      null,
    ]);
    await vi.waitFor(() => expect(told).toHaveBeenCalledTimes(1));
    expect(pictureShape("one.png")).toEqual({ width: 100, height: 200 });
    expect(pictureShape("two.png")).toEqual({ width: 300, height: 100 });
    expect(pictureShape("gone.png")).toBe("failed");
    off();
  });

  it("keep a project's picture apart from the same path in another project", async () => {
    inProject("a");
    sizes.set("assets/c/images/p.png", [100, 200]);
    pictureShape("assets/c/images/p.png");
    await vi.waitFor(() =>
      expect(pictureShape("assets/c/images/p.png")).toEqual({ width: 100, height: 200 }),
    );
    inProject("b");
    sizes.set("assets/c/images/p.png", [400, 100]);
    expect(pictureShape("assets/c/images/p.png")).toBeNull();
    await vi.waitFor(() =>
      expect(pictureShape("assets/c/images/p.png")).toEqual({ width: 400, height: 100 }),
    );
  });
});
