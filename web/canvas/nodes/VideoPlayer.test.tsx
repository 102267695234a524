import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import {
  isCompactVideo,
  VideoPlayer,
  videoShownHeight,
  type VideoPlayerHandle,
} from "./VideoPlayer";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the compact rule", () => {
  it.each([
    [200, 320, 180, 112.5, true],
    [200, 180, 320, 355.56, false],
    [200, 100, 1000, 356, false],
    [200, 0, 0, 200, false],
    [100, 0, 50, 100, true],
    [139, 100, 100, 139, true],
    [140, 100, 100, 140, false],
  ])("%s px wide, a %sx%s video: %s px, compact %s", (width, w, h, shown, compact) => {
    const height = videoShownHeight(width, w, h);
    expect(height).toBeCloseTo(shown, 1);
    expect(isCompactVideo(height)).toBe(compact);
  });
});

describe("VideoPlayer", () => {
  it("names itself, starts at half volume and keeps its controls off until the first frame", () => {
    const ref = createRef<VideoPlayerHandle>();
    render(<VideoPlayer ref={ref} src="http://127.0.0.1/v.mp4" />);
    const video = screen.getByLabelText("节点视频") as HTMLVideoElement;
    expect(video.volume).toBe(0.5);
    expect(video.getAttribute("preload")).toBe("metadata");
    expect(video.hasAttribute("playsinline")).toBe(true);
    expect(ref.current!.video).toBe(video);
    expect(ref.current!.ready).toBe(false);
    for (const name of ["视频播放进度", "静音", "全屏"])
      expect(screen.getByLabelText(name)).toBeDisabled();
    expect(screen.getByText("0:00 / 0:00")).toBeInTheDocument();
    fireEvent.loadedData(video);
    expect(ref.current!.ready).toBe(true);
    expect(screen.getByLabelText("静音")).toBeEnabled();
  });

  it("plays while the pointer rests on it; the volume slider mutes exactly at 0", () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    render(<VideoPlayer src="http://127.0.0.1/v.mp4" label="成片" />);
    const video = screen.getByLabelText("成片") as HTMLVideoElement;
    fireEvent.pointerEnter(video.parentElement!);
    expect(play).toHaveBeenCalledTimes(1);
    fireEvent.pointerLeave(video.parentElement!);
    expect(pause).toHaveBeenCalledTimes(1);
    const slider = screen.getByLabelText("视频音量");
    fireEvent.change(slider, { target: { value: "0" } });
    expect(video.muted).toBe(true);
    expect(screen.getByText("0%")).toBeInTheDocument();
    fireEvent.change(slider, { target: { value: "0.3" } });
    expect(video.muted).toBe(false);
    expect(video.volume).toBeCloseTo(0.3);
    expect(screen.getByText("30%")).toBeInTheDocument();
  });

  it("with autoPlay plays once ready and ignores a refused play", async () => {
    const play = vi
      .spyOn(HTMLMediaElement.prototype, "play")
      .mockRejectedValue(new DOMException("no", "NotAllowedError"));
    render(<VideoPlayer src="http://127.0.0.1/v.mp4" autoPlay />);
    const video = screen.getByLabelText("节点视频");
    fireEvent.pointerEnter(video.parentElement!);
    expect(play).not.toHaveBeenCalled();
    fireEvent.loadedData(video);
    expect(play).toHaveBeenCalledTimes(1);
  });
});
