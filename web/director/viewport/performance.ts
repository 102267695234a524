// Render profiles, the governor that steps between the two cheaper ones while the user works,
// and the statistics of the benchmark's report. Everything here is plain arithmetic on frame
// times; the viewport feeds it.
export type ProfileId = "fluid" | "balanced" | "quality";

export interface PerformanceProfileRecord {
  id: ProfileId;
  label: string;
  description: string;
  mainDpr: number;
  monitorDpr: number;
  gizmoDpr: number;
  antialias: boolean;
  preserveDrawingBuffer: boolean;
  playbackUiFps: number;
}

type Range = number | [number, number];
const PROFILE_TABLE: Record<
  ProfileId,
  Omit<PerformanceProfileRecord, "mainDpr" | "monitorDpr" | "gizmoDpr"> & {
    mainDpr: Range;
    monitorDpr: Range;
    gizmoDpr: Range;
  }
> = {
  fluid: {
    id: "fluid",
    label: "流畅",
    description: "较低渲染分辨率和 24 次/秒界面同步",
    mainDpr: 0.75,
    monitorDpr: 0.65,
    gizmoDpr: 0.65,
    antialias: false,
    preserveDrawingBuffer: false,
    playbackUiFps: 24,
  },
  balanced: {
    id: "balanced",
    label: "均衡",
    description: "标准渲染分辨率和 30 次/秒界面同步",
    mainDpr: 1,
    monitorDpr: 0.85,
    gizmoDpr: 0.85,
    antialias: true,
    preserveDrawingBuffer: false,
    playbackUiFps: 30,
  },
  quality: {
    id: "quality",
    label: "高清",
    description: "高分屏渲染和 60 次/秒界面同步",
    mainDpr: [1, 2],
    monitorDpr: [1, 1.5],
    gizmoDpr: [1, 2],
    antialias: true,
    preserveDrawingBuffer: true,
    playbackUiFps: 60,
  },
};

export interface DeviceFacts {
  devicePixelRatio: number;
  hardwareConcurrency: number;
  deviceMemory: number | null;
}

export function deviceFacts(
  nav: Partial<Navigator> | undefined = globalThis.navigator,
): DeviceFacts {
  const dpr = globalThis.devicePixelRatio;
  const cores = nav?.hardwareConcurrency;
  const memory = (nav as { deviceMemory?: unknown } | undefined)?.deviceMemory;
  return {
    devicePixelRatio: typeof dpr === "number" && dpr >= 1 ? dpr : 1,
    hardwareConcurrency: typeof cores === "number" && cores >= 1 ? cores : 4,
    deviceMemory: typeof memory === "number" && Number.isFinite(memory) ? memory : null,
  };
}

export function automaticStartProfile(
  facts: Pick<DeviceFacts, "hardwareConcurrency" | "deviceMemory">,
): ProfileId {
  const cores = Math.max(1, facts.hardwareConcurrency || 4);
  return cores <= 8 || (facts.deviceMemory !== null && facts.deviceMemory <= 4)
    ? "fluid"
    : "balanced";
}

const clampRange = (value: Range, dpr: number) =>
  typeof value === "number" ? value : Math.min(value[1], Math.max(value[0], dpr));

export function profileRecord(id: ProfileId, dpr = 1): PerformanceProfileRecord {
  const row = PROFILE_TABLE[id];
  const d = Math.max(1, dpr);
  return {
    ...row,
    mainDpr: clampRange(row.mainDpr, d),
    monitorDpr: clampRange(row.monitorDpr, d),
    gizmoDpr: clampRange(row.gizmoDpr, d),
  };
}

/** The profile of a stored setting: "fluid" and "quality" stand; anything else is automatic. */
export function resolvePerformanceProfile(
  setting: unknown,
  facts: DeviceFacts,
): PerformanceProfileRecord {
  const id: ProfileId =
    setting === "fluid" || setting === "quality" ? setting : automaticStartProfile(facts);
  return profileRecord(id, facts.devicePixelRatio);
}

export interface FrameStats {
  averageFps: number;
  p95FrameMs: number;
  longFrameRatio: number;
  estimatedRefreshFps: number;
}

const LONG_FRAME_MS = 1000 / 30;
const percentileIndex = (q: number, n: number) =>
  Math.min(n - 1, Math.max(0, Math.ceil(q * n) - 1));

export function frameStats(times: readonly number[]): FrameStats {
  const t = times.filter((v) => Number.isFinite(v) && v > 0 && v < 1000).sort((a, b) => a - b);
  const n = t.length;
  if (n === 0) return { averageFps: 0, p95FrameMs: 0, longFrameRatio: 0, estimatedRefreshFps: 60 };
  const mean = t.reduce((a, b) => a + b, 0) / n;
  return {
    averageFps: 1000 / mean,
    p95FrameMs: t[percentileIndex(0.95, n)],
    longFrameRatio: t.filter((v) => v > LONG_FRAME_MS).length / n,
    estimatedRefreshFps: Math.min(60, 1000 / t[percentileIndex(0.1, n)]),
  };
}

function recommendProfile(current: "fluid" | "balanced", s: FrameStats): "fluid" | "balanced" {
  if (current === "balanced")
    return s.averageFps < 45 || s.p95FrameMs > 30 || s.longFrameRatio > 0.1 ? "fluid" : "balanced";
  return s.averageFps >= Math.max(45, 0.94 * s.estimatedRefreshFps) &&
    s.p95FrameMs <= 24 &&
    s.longFrameRatio <= 0.02
    ? "balanced"
    : "fluid";
}

const GOVERNOR_WINDOW_MS = 3000;
const GOVERNOR_WARMUP_MS = 3000;
const GOVERNOR_SPACING_MS = 9000;
const GOVERNOR_MAX_FRAME_MS = 250;

/**
 * Steps between `fluid` and `balanced` only on repeated, spaced evidence: two bad windows in a
 * row to step down, three good ones up, and 9 s between switches, so the picture never flickers
 * between resolutions.
 */
export class Governor {
  profile: "fluid" | "balanced";
  private samples: number[] = [];
  private sum = 0;
  private warmup = GOVERNOR_WARMUP_MS;
  private lastSwitch = -Infinity;
  private down = 0;
  private up = 0;

  constructor(
    initial: "fluid" | "balanced",
    private readonly onChange: (profile: "fluid" | "balanced") => void = () => {},
  ) {
    this.profile = initial;
  }

  reset(initial: "fluid" | "balanced") {
    this.profile = initial;
    this.warmup = GOVERNOR_WARMUP_MS;
    this.down = 0;
    this.up = 0;
    this.discard();
  }

  private discard() {
    this.samples = [];
    this.sum = 0;
  }

  /** One rendered frame of `t` ms at canvas time `now` (ms). */
  frame(t: number, now: number, { active = true, hidden = false } = {}) {
    if (!active || hidden || !Number.isFinite(t) || t <= 0 || t > GOVERNOR_MAX_FRAME_MS) {
      this.discard();
      return;
    }
    if (this.warmup > 0) {
      this.warmup -= t;
      this.discard();
      return;
    }
    this.samples.push(t);
    this.sum += t;
    if (this.sum < GOVERNOR_WINDOW_MS) return;
    const next = recommendProfile(this.profile, frameStats(this.samples));
    if (this.profile === "balanced" && next === "fluid") {
      this.down += 1;
      this.up = 0;
    } else if (this.profile === "fluid" && next === "balanced") {
      this.up += 1;
      this.down = 0;
    } else {
      this.up = 0;
      this.down = 0;
    }
    if (
      next !== this.profile &&
      now - this.lastSwitch >= GOVERNOR_SPACING_MS &&
      (this.down >= 2 || this.up >= 3)
    ) {
      this.profile = next;
      this.lastSwitch = now;
      this.warmup = GOVERNOR_WARMUP_MS;
      this.up = 0;
      this.down = 0;
      this.onChange(next);
    }
    this.discard();
  }
}

export type BenchmarkMode = "standard" | "light" | "medium" | "heavy";
interface BenchmarkScenario {
  mode: BenchmarkMode;
  label: string;
  characters: number;
  props: number;
  monitorEnabled: boolean;
  panoramaEnabled: boolean;
}
const BENCHMARK_SCENARIOS: readonly BenchmarkScenario[] = [
  {
    mode: "standard",
    label: "历史压力",
    characters: 25,
    props: 12,
    monitorEnabled: true,
    panoramaEnabled: false,
  },
  {
    mode: "light",
    label: "轻量",
    characters: 2,
    props: 5,
    monitorEnabled: false,
    panoramaEnabled: false,
  },
  {
    mode: "medium",
    label: "中等",
    characters: 5,
    props: 20,
    monitorEnabled: true,
    panoramaEnabled: false,
  },
  {
    mode: "heavy",
    label: "重型",
    characters: 10,
    props: 50,
    monitorEnabled: true,
    panoramaEnabled: true,
  },
];
export const benchmarkScenario = (mode: unknown) =>
  BENCHMARK_SCENARIOS.find((s) => s.mode === mode) ?? null;

/** The `benchmark` query parameter, or null for none (also for an unreadable query). */
export function readBenchmarkMode(search: string | undefined): BenchmarkMode | null {
  try {
    const mode = new URLSearchParams(search ?? "").get("benchmark");
    return benchmarkScenario(mode)?.mode ?? null;
  } catch {
    return null;
  }
}

export interface BenchmarkStatistics {
  averageFps: number;
  averageFrameMs: number;
  frameCount: number;
  longFrameRatio: number;
  onePercentLowFps: number;
  p50FrameMs: number;
  p95FrameMs: number;
  p99FrameMs: number;
}

const fixed = (v: number, digits: number) => Number(v.toFixed(digits));

export function benchmarkStatistics(intervals: readonly number[]): BenchmarkStatistics {
  const t = intervals.filter((v) => Number.isFinite(v) && v > 0).sort((a, b) => a - b);
  const n = t.length;
  if (n === 0)
    return {
      averageFps: 0,
      averageFrameMs: 0,
      frameCount: 0,
      longFrameRatio: 0,
      onePercentLowFps: 0,
      p50FrameMs: 0,
      p95FrameMs: 0,
      p99FrameMs: 0,
    };
  const m = t.reduce((a, b) => a + b, 0) / n;
  const q = (p: number) => t[percentileIndex(p, n)];
  const p99 = q(0.99);
  return {
    averageFps: fixed(1000 / m, 1),
    averageFrameMs: fixed(m, 2),
    frameCount: n,
    longFrameRatio: fixed(t.filter((v) => v > LONG_FRAME_MS).length / n, 4),
    onePercentLowFps: p99 > 0 ? fixed(1000 / p99, 1) : 0,
    p50FrameMs: fixed(q(0.5), 2),
    p95FrameMs: fixed(q(0.95), 2),
    p99FrameMs: fixed(p99, 2),
  };
}

const BROWSERS: readonly [RegExp, string][] = [
  [/Edg\/(\d+)/, "Edge"],
  [/OPR\/(\d+)/, "Opera"],
  [/Chrome\/(\d+)/, "Chrome"],
  [/Firefox\/(\d+)/, "Firefox"],
  [/Version\/(\d+).*Safari\//, "Safari"],
];
export function browserName(userAgent: string): string {
  for (const [pattern, name] of BROWSERS) {
    const m = pattern.exec(userAgent);
    if (m) return `${name} ${m[1]}`;
  }
  return "未知浏览器";
}
