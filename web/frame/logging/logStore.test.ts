import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  capture,
  captureComfyError,
  clearLogs,
  cutLogBody,
  getAllLogs,
  getBreadcrumbs,
  loadRings,
  logBreadcrumb,
  logError,
} from "./logStore";
import { buildLogReport, exportLogs } from "./logReport";
import { redactText, redactValue } from "./redact";
import { addSecretSource } from "../secretValues";

beforeEach(() => {
  localStorage.clear();
  clearLogs();
});

describe("log rings", () => {
  it("the 501st entry drops the oldest; the 51st breadcrumb drops the oldest", () => {
    for (let i = 0; i < 501; i++) capture({ source: "t", message: `m${i}` });
    const logs = getAllLogs();
    expect(logs).toHaveLength(500);
    expect(logs[0].message).toBe("m1");
    expect(JSON.parse(localStorage.getItem("kelbo_logs")!)).toHaveLength(500);
    for (let i = 0; i < 51; i++) logBreadcrumb("t", `a${i}`);
    const crumbs = getBreadcrumbs();
    expect(crumbs).toHaveLength(50);
    expect(crumbs[0].action).toBe("a1");
  });

  it.each([
    ["false", false],
    ["true", true],
    ["FALSE", true],
    ["0", true],
    [null, true],
  ])("kelbo_log_enabled = %s: logging on is %s", (stored, on) => {
    if (stored !== null) localStorage.setItem("kelbo_log_enabled", stored);
    const seen = vi.fn();
    window.addEventListener("kelbo:log", seen);
    const entry = capture({ source: "t", message: "x" });
    logBreadcrumb("t", "a");
    window.removeEventListener("kelbo:log", seen);
    expect(entry !== null).toBe(on);
    expect(seen).toHaveBeenCalledTimes(on ? 1 : 0);
    expect(localStorage.getItem("kelbo_logs") !== null).toBe(on);
    expect(getBreadcrumbs()).toHaveLength(on ? 1 : 0);
  });

  it.each([
    ["not JSON", "{oops"],
    ["an object", '{"a":1}'],
    ["a number", "5"],
  ])("an unreadable stored ring (%s) starts empty", (_n, text) => {
    localStorage.setItem("kelbo_logs", text);
    localStorage.setItem("kelbo_breadcrumbs", text);
    loadRings();
    expect(getAllLogs()).toEqual([]);
    expect(getBreadcrumbs()).toEqual([]);
  });

  it("a failing storage write keeps the entry in memory", () => {
    const proto = Object.getPrototypeOf(localStorage);
    const set = proto.setItem;
    proto.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    try {
      expect(capture({ source: "t", message: "kept" })).not.toBeNull();
    } finally {
      proto.setItem = set;
    }
    expect(getAllLogs().map((e) => e.message)).toEqual(["kept"]);
  });
});

describe("writers", () => {
  it("logError with a plain text records it with a stack taken at the call", () => {
    const e = logError("ui", "plain failure")!;
    expect(e.message).toBe("plain failure");
    expect(e.level).toBe("error");
    expect(e.stack).toMatch(/Error/);
  });

  it.each([
    {
      msgs: [
        { status: "running", message: "a" },
        { status: "error", message: "b" },
        { message: "c" },
      ],
      message: "b",
      stack: "a\nb\nc",
    },
    { msgs: [{ message: "x" }, { message: "y" }], message: "y", stack: "x\ny" },
    { msgs: [], message: "未知错误", stack: "" },
    { msgs: "socket closed", message: "socket closed", stack: undefined },
  ])("captureComfyError picks $message", ({ msgs, message, stack }) => {
    const e = captureComfyError({ nodeId: "n1", workflowName: "wf", comfyMessages: msgs })!;
    expect(e.source).toBe("comfyui");
    expect(e.message).toBe(message);
    expect(e.stack).toBe(stack);
    expect((e.extra as { comfyMessages: unknown }).comfyMessages).toEqual(msgs);
    expect((e.extra as { workflow: unknown }).workflow).toBe("wf");
  });

  it.each([
    ["a long body", "x".repeat(2500), "x".repeat(2000) + "…（截断）"],
    ["an object", { a: 1 }, '{"a":1}'],
    ["nothing", undefined, ""],
    [
      "a cyclic object",
      (() => {
        const o: Record<string, unknown> = {};
        o.o = o;
        return o;
      })(),
      "",
    ],
  ])("cutLogBody of %s", (_n, body, want) => {
    expect(cutLogBody(body)).toBe(want);
  });
});

describe("redaction", () => {
  it.each([
    ["Authorization: Bearer abc.def-123", "Authorization: Bearer ***"],
    ["GET /x?token=s3cr3t&page=2", "GET /x?token=***&page=2"],
    ['{"password":"hunter2","name":"a"}', '{"password":"***","name":"a"}'],
    ["key sk-abcdefghijklmnop leaked", "key *** leaked"],
    ["jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-part ok", "jwt *** ok"],
    ["nothing secret here", "nothing secret here"],
  ])("text %s", (input, want) => {
    expect(redactText(input)).toBe(want);
  });

  it("masks the values its sources know wherever they stand, until the source is removed", () => {
    const uuid = "3f2b8c1e-9d4a-4e6b-8f00-1a2b3c4d5e6f";
    const remove = addSecretSource(() => [uuid, "short", `${uuid}-long`]);
    try {
      expect(redactText(`key ${uuid}-long and ${uuid}.`)).toBe("key *** and ***.");
      expect(redactValue({ msg: [`x${uuid}`] })).toEqual({ msg: ["x***"] });
      expect(redactText("short stays")).toBe("short stays");
    } finally {
      remove();
    }
    expect(redactText(uuid)).toBe(uuid);
  });

  it("masks secret-named fields at any depth and keeps the rest", () => {
    const out = redactValue({
      headers: { Authorization: "Bearer x", "X-Device-Id": "dev-1" },
      apiKey: "k",
      params: { max_tokens: 512, prompt: "a cat" },
      nested: [{ refresh_token: "r" }],
    });
    expect(out).toEqual({
      headers: { Authorization: "***", "X-Device-Id": "dev-1" },
      apiKey: "***",
      params: { max_tokens: 512, prompt: "a cat" },
      nested: [{ refresh_token: "***" }],
    });
  });

  it("keeps an object met along two paths and deep values; only a cycle is cut", () => {
    const shared = { status: "error", message: "b", data: { node: "3" } };
    let deep: Record<string, unknown> = { leaf: "x" };
    for (let i = 0; i < 30; i++) deep = { next: deep };
    const cyclic: Record<string, unknown> = { name: "c" };
    cyclic.self = cyclic;
    expect(redactValue({ comfyMessages: [shared, shared], again: shared, deep, cyclic })).toEqual({
      comfyMessages: [shared, shared],
      again: shared,
      deep,
      cyclic: { name: "c", self: "[…]" },
    });
  });

  it("a ComfyUI error keeps every message in its extra, also repeated ones", () => {
    const m = { status: "error", message: "boom", node_errors: { "3": { errors: [] } } };
    const entry = captureComfyError({ nodeId: "n", promptId: "p", comfyMessages: [m, m] });
    expect((entry?.extra as { comfyMessages: unknown[] }).comfyMessages).toEqual([m, m]);
  });

  it("entries, breadcrumbs, the report and the export hold no secret", () => {
    const err = new Error("401 for Bearer tok123 at /api?access_token=zzz");
    logError("api.backend", err, {
      endpoint: "/me",
      requestHeaders: { authorization: "Bearer tok123" },
      responseBody: '{"token":"qqq"}',
    });
    logBreadcrumb("comfyui", "submit.ok", { apiKey: "k-1", instance: "a" });
    const stored = localStorage.getItem("kelbo_logs")! + localStorage.getItem("kelbo_breadcrumbs")!;
    const report = JSON.stringify(buildLogReport());
    for (const text of [stored, report, exportLogs()]) {
      for (const secret of ["tok123", "zzz", "qqq", "k-1"]) expect(text).not.toContain(secret);
    }
    expect(report).toContain('"logCount":1');
  });

  it("stored entries of an older build are redacted when the rings load", () => {
    localStorage.setItem(
      "kelbo_logs",
      JSON.stringify([
        { id: "1", timestamp: 1, source: "x", level: "error", message: "password=abc" },
      ]),
    );
    loadRings();
    expect(getAllLogs()[0].message).toBe("password=***");
  });
});
