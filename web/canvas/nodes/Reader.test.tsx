import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MediaPreviewOverlay } from "./Reader";
import { ArtifactThumb } from "../../app/screens/TopPanels";

afterEach(cleanup);

describe("the reader", () => {
  it.each([
    ["image", "gs-reader media", "img"],
    ["video", "gs-reader media", "video"],
    ["audio", "gs-reader", "audio"],
  ] as const)("shows a %s in %j", (type, classes, tag) => {
    render(<MediaPreviewOverlay open path="https://x.test/a" type={type} onClose={() => {}} />);
    const reader = document.body.querySelector(".gs-reader-overlay > .gs-reader") as HTMLElement;
    expect(reader.className).toBe(classes);
    expect(reader.querySelector(".gs-reader-title")!.textContent).toBe("产物预览");
    expect(reader.querySelector(`.gs-reader-body ${tag}`)).not.toBeNull();
  });

  it("is nothing while closed or without a path", () => {
    render(<MediaPreviewOverlay open={false} path="a.png" type="image" onClose={() => {}} />);
    render(<MediaPreviewOverlay open path="" type="image" onClose={() => {}} />);
    expect(document.querySelector(".gs-reader-overlay")).toBeNull();
  });

  it("closes on Escape, its close button and a click outside the reader, not inside", () => {
    const onClose = vi.fn();
    render(
      <MediaPreviewOverlay
        open
        path="https://x.test/a.png"
        type="image"
        title="封面"
        onClose={onClose}
      />,
    );
    fireEvent.click(screen.getByText("封面"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByTitle("关闭（Esc）"));
    fireEvent.click(document.querySelector(".gs-reader-overlay")!);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("a thumbnail opens the reader without passing the click on; audio and empty ones do not", () => {
    const row = vi.fn();
    render(
      <div onClick={row}>
        <ArtifactThumb path="https://x.test/v.mp4" type="video" title="镜头" />
        <ArtifactThumb path="https://x.test/a.mp3" type="audio" />
        <ArtifactThumb path="" type="image" />
      </div>,
    );
    expect(screen.queryAllByRole("button")).toHaveLength(1);
    const video = screen.getByTitle("播放视频");
    expect(video.querySelector("video")!.muted).toBe(true);
    expect(video.querySelector("video")!.getAttribute("preload")).toBe("metadata");
    fireEvent.click(video);
    expect(row).not.toHaveBeenCalled();
    expect(document.querySelector(".gs-reader-title")!.textContent).toBe("镜头");
  });
});
