import { afterEach, expect, it, vi } from "vitest";
import { FILE_TEXTS } from "./actionTexts";
import { loadCanvas, node, store } from "../../tests/support/canvasFixture";

// An export past the archive format's limits, without building one: the writer refuses.
vi.mock("./zip", async (original) => {
  const real = await original<typeof import("./zip")>();
  return {
    ...real,
    makeZip: () => {
      throw new real.ZipLimitError("65536 entries");
    },
  };
});

afterEach(() => vi.restoreAllMocks());

it("an archive the format cannot hold answers -2 with the reason in the console", async () => {
  loadCanvas({ nodes: [node("image", "a", { output: `data:image/png;base64,${btoa("P")}` })] });
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
  expect(await store().downloadNodesAssets(["a"])).toBe(-2);
  expect(errors).toHaveBeenCalledWith(FILE_TEXTS.zipTooLarge, "65536 entries");
  expect(click).not.toHaveBeenCalled();
});
