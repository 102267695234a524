import { afterEach, describe, expect, it, vi } from "vitest";
import {
  chooseChannel,
  normaliseCaptures,
  receiptText,
  registerCaptureReceiver,
  resetDeskBridgeForTests,
  sendCapturesToHost,
} from "./deskBridge";
import { memoryDirectorFiles } from "../tests/support/memoryDirectorFiles";
import { setDirectorFileStore } from "./fileStore";
import type { CameraCapture } from "./model/records";
import { desksCaptures, sendReadCaptures } from "./panels/captureFiles";

afterEach(() => {
  resetDeskBridgeForTests();
  delete window.__KELBO_IPC__;
  window.history.replaceState(null, "", "/");
  vi.restoreAllMocks();
});

describe("captures handed to the host", () => {
  it("drops empty data URLs and numbers unnamed entries by their place in the list", () => {
    expect(
      normaliseCaptures([
        { dataUrl: " data:a ", fileName: " a.png " },
        { dataUrl: "  ", fileName: "b.png" },
        { dataUrl: "data:c" },
        { dataUrl: 7 },
        null,
      ]),
    ).toEqual([
      { dataUrl: "data:a", fileName: "a.png" },
      { dataUrl: "data:c", fileName: "director-desk-capture-3.png" },
    ]);
  });

  const page = "http://127.0.0.1:5173";
  it.each([
    ["no transport", "", true, { kind: "window", origin: page }],
    [
      "a host origin",
      "?hostOrigin=https://host.test:8443/x/y",
      true,
      { kind: "window", origin: "https://host.test:8443" },
    ],
    ["a malformed host origin", "?hostOrigin=::nope", true, { kind: "window", origin: page }],
    [
      "the app event",
      "?transport=app-event&instanceId=%20d1%20",
      true,
      { kind: "app-event", instanceId: "d1" },
    ],
    [
      "the app event without a bridge",
      "?transport=app-event&instanceId=d1",
      false,
      { kind: "window", origin: page },
    ],
    [
      "an id of 129 characters",
      `?transport=app-event&instanceId=${"x".repeat(129)}`,
      true,
      { kind: "window", origin: page },
    ],
    ["a blank id", "?transport=app-event&instanceId=%20", true, { kind: "window", origin: page }],
  ])("with %s", (_what, search, bridge, channel) => {
    expect(chooseChannel({ search, origin: page }, bridge)).toEqual(channel);
  });

  it.each([
    [{ canvasName: "画布 1", landed: 2, failures: [] }, "已发送 2 张截图到画布「画布 1」"],
    [
      { canvasName: "画布 1", landed: 1, failures: [{ name: "b", reason: "不是 PNG 图片" }] },
      "已发送 1 张截图到画布「画布 1」，1 张失败：不是 PNG 图片",
    ],
    [
      { canvasName: "画布 1", landed: 0, failures: [{ name: "b", reason: "截图超过 32 MB" }] },
      "发送到画布失败：截图超过 32 MB",
    ],
  ])("a receipt reads as its line", (receipt, line) => {
    expect(receiptText(receipt)).toBe(line);
  });

  it("awaits the registered receiver and shows its failure", async () => {
    const seen: unknown[] = [];
    registerCaptureReceiver(async (c) => {
      seen.push(c);
      throw new Error("磁盘已满");
    });
    expect(await sendCapturesToHost([{ dataUrl: "data:x", fileName: "" }])).toBe(
      "发送到画布失败：磁盘已满",
    );
    expect(seen).toEqual([[{ dataUrl: "data:x", fileName: "director-desk-capture-1.png" }]]);
    expect(await sendCapturesToHost([{ dataUrl: "" }])).toBeNull();
  });

  it.each([
    ["an error without a message", new Error("")],
    ["a thrown record", { code: 7 }],
    ["nothing", undefined],
  ])("a receiver's failure that is %s still says to try again", async (_what, thrown) => {
    registerCaptureReceiver(() => Promise.reject(thrown));
    expect(await sendCapturesToHost([{ dataUrl: "data:x", fileName: "a.png" }])).toBe(
      "发送到画布失败：原因不明，请重试",
    );
  });

  it("without a receiver a rejected app event is reported, not counted as sent", async () => {
    window.history.replaceState(null, "", "/?transport=app-event&instanceId=desk-1");
    const calls: unknown[] = [];
    window.__KELBO_IPC__ = {
      invoke: async (command, args) => {
        calls.push([command, args]);
        throw "event plugin refused";
      },
      listen: () => () => {},
    };
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await sendCapturesToHost([{ dataUrl: "data:x", fileName: "a.png" }])).toBe(
      "发送到画布失败：event plugin refused",
    );
    expect(calls).toEqual([
      [
        "plugin:event|emit",
        {
          event: "director-desk:message",
          payload: {
            instanceId: "desk-1",
            message: {
              type: "corvane:director-desk-captures-sent",
              payload: { captures: [{ dataUrl: "data:x", fileName: "a.png" }] },
            },
          },
        },
      ],
    ]);
  });

  it("without a receiver or transport the message goes to the parent window at the page's origin", async () => {
    const post = vi.spyOn(window, "postMessage").mockImplementation(() => {});
    expect(await sendCapturesToHost([{ dataUrl: "data:x", fileName: "a.png" }])).toBe(
      "已发送 1 张截图",
    );
    expect(post).toHaveBeenCalledWith(
      {
        type: "corvane:director-desk-captures-sent",
        payload: { captures: [{ dataUrl: "data:x", fileName: "a.png" }] },
      },
      window.location.origin,
    );
  });
});

describe("captures whose picture file is gone", () => {
  const files = memoryDirectorFiles();
  const capture = (name: string, key: string) =>
    ({ id: name, name, url: `director-asset://local/${key}`, storageKey: key }) as CameraCapture;
  const send = async (list: CameraCapture[]) => sendReadCaptures(list, await desksCaptures(list));

  it.each([
    [
      "the receiver",
      true,
      [
        "已发送 1 张截图到画布「画布 1」，1 张失败：截图文件读取失败",
        "发送到画布失败：截图文件读取失败",
      ],
    ],
    [
      "the host window",
      false,
      ["已发送 1 张截图，1 张失败：截图文件读取失败", "发送到画布失败：截图文件读取失败"],
    ],
  ])(
    "are counted as failed by %s, and a send of none readable says so",
    async (_, withReceiver, lines) => {
      setDirectorFileStore(files);
      files.files.set(
        "there",
        new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: "image/png" }),
      );
      const landed: unknown[] = [];
      if (withReceiver)
        registerCaptureReceiver(async (c) => {
          landed.push(...c);
          return { canvasName: "画布 1", landed: c.length, failures: [] };
        });
      else vi.spyOn(window, "postMessage").mockImplementation(() => {});
      expect(await send([capture("机位 1-01", "there"), capture("机位 1-02", "gone")])).toBe(
        lines[0],
      );
      if (withReceiver) expect(landed).toHaveLength(1);
      expect(await send([capture("机位 1-02", "gone")])).toBe(lines[1]);
      if (withReceiver) expect(landed).toHaveLength(1);
      setDirectorFileStore(null);
    },
  );
});
