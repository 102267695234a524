import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";

const load = vi.fn();
vi.mock("./waveform", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./waveform")>()),
  loadWaveformPeaks: (...args: unknown[]) => load(...args),
}));
const { AudioWaveform } = await import("./AudioWaveform");

beforeEach(() => {
  load.mockReset();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const audioOf = (container: HTMLElement) => container.querySelector("audio")!;
const setDuration = (audio: HTMLAudioElement, d: number) => {
  Object.defineProperty(audio, "duration", { configurable: true, value: d });
  fireEvent.loadedMetadata(audio);
};

it("says it is loading without a source and when reading fails says so, without controls", async () => {
  const view = render(<AudioWaveform src="" />);
  expect(screen.getByText("加载波形…")).toBeInTheDocument();
  expect(load).not.toHaveBeenCalled();
  load.mockResolvedValue(null);
  view.rerender(<AudioWaveform src="https://cdn.example/a.mp3" />);
  expect(await screen.findByText("无法读取波形")).toBeInTheDocument();
  setDuration(audioOf(view.container), 3);
  expect(screen.queryByLabelText("播放")).toBeNull();
});

it("draws 256 bars at least 2 % high, and shows playhead and controls once the duration is known", async () => {
  const peaks = Array.from({ length: 256 }, (_, i) => (i === 0 ? 1 : 0));
  load.mockResolvedValue(peaks);
  const { container } = render(<AudioWaveform src="https://cdn.example/a.mp3" compact />);
  await screen.findByLabelText("音频波形，拖动指针可调整位置");
  await vi.waitFor(() => expect(container.querySelectorAll(".wf-bars rect")).toHaveLength(256));
  const rects = container.querySelectorAll(".wf-bars rect");
  expect(rects[0].getAttribute("height")).toBe("70");
  expect(Number(rects[1].getAttribute("height"))).toBeCloseTo(1.4);
  expect(rects[1].getAttribute("x")).toBe("3");
  expect(container.querySelector(".audio-wf")).toHaveClass("compact");
  expect(container.querySelector(".wf-playhead")).toBeNull();
  setDuration(audioOf(container), 75.9);
  expect(container.querySelector(".wf-playhead")).not.toBeNull();
  expect(container.querySelectorAll(".wf-played rect")).toHaveLength(256);
  expect(screen.getByText("0:00 / 1:15")).toBeInTheDocument();
  const volume = screen.getByRole("slider", { name: "音量" });
  expect(volume.getAttribute("aria-valuenow")).toBe("100");
  fireEvent.click(screen.getByLabelText("静音"));
  expect(audioOf(container).volume).toBe(0);
  expect(volume.getAttribute("aria-valuenow")).toBe("0");
  expect(screen.getByLabelText("取消静音")).toBeInTheDocument();
});

it("hands the stored value and the project folder to the loader", async () => {
  const { useAppStore } = await import("../model/appStore");
  useAppStore.setState({ activeProjectId: "p1", projectDirs: { p1: "/home/u/项目" } });
  load.mockResolvedValue(new Array(256).fill(0));
  render(<AudioWaveform src="assets/c1/audio/a.wav" />);
  await vi.waitFor(() => expect(load).toHaveBeenCalled());
  expect(load.mock.calls[0][1]).toEqual({
    projectDir: "/home/u/项目",
    value: "assets/c1/audio/a.wav",
  });
  useAppStore.setState({ activeProjectId: null, projectDirs: {} });
});
