// The studio's routes of the fake maker's server: the flow configuration (with or without the
// motion step, or failing), the skill catalogue, both AI routes and the step prompt. Each AI
// feature answers from its scripted queue, else from its default reply; every request is recorded.
import type { FakeContext, FakeRouteModule } from "../routeTypes";

export interface ScriptedReply {
  /** HTTP status (default 200). */
  status?: number;
  /** The envelope's code (default 0 for a 200, else the status). */
  code?: number;
  msg?: string;
  /** The reply text of ai/call (or the `user` part of ai/prompt). */
  text?: string;
  system?: string;
  /** Milliseconds before the answer. */
  delay?: number;
  /** Close the connection without an answer. */
  drop?: boolean;
  /** Answer 200 and end the body in the middle of its JSON (a stream cut on its way). */
  cutBody?: boolean;
  /** Never answer (until the client gives up). */
  hang?: boolean;
}

export interface StudioRequest {
  route: "flow" | "skills" | "call" | "prompt" | "step";
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- request bodies are read field by field
  body: Record<string, any>;
}

export interface StudioFakeState {
  flow: "full" | "noMotion" | "fail" | "drop";
  flowVersion: string;
  skillsFail: boolean;
  /** By feature (ai/call and ai/prompt) or by step key (step/prompt). */
  scripts: Record<string, ScriptedReply[]>;
  defaults: Record<string, string>;
  /** Faults laid over the built storyboard replies, one per call of the feature, in order. */
  shotFaults: Record<string, ShotFault[]>;
  /** The models a flow step offers, by step key, in place of the built-in pair. */
  stepModels: Record<string, unknown[]>;
  requests: StudioRequest[];
}

/** How one built storyboard reply goes wrong. */
export interface ShotFault {
  /** The shots' numbers, in order (a shorter list leaves the rest as built). */
  nos?: unknown[];
  /** Every number written as text ("1"). */
  textNumbers?: boolean;
  /** Shots dropped from the end, or copies of the last added, to reach this count. */
  count?: number;
  /** The reply text cut off in its middle. */
  truncate?: boolean;
  /** No shot names its characters. */
  noCast?: boolean;
  /** The shots' durations, in order. */
  durations?: number[];
  /** Key fields left empty (S2 desc; S3 shotType, cameraMove and lighting). */
  blank?: boolean;
  /** An error envelope in place of the reply. */
  fail?: string;
  /** Milliseconds before the answer. */
  delay?: number;
}

export const STUDIO_SKILLS = [
  { id: 11, name: "悬疑节奏", description: "", category: "story", default: true, required: false },
  { id: 12, name: "俯拍", description: "", category: "view", default: false, required: false },
  { id: 13, name: "必选规范", description: "", category: "story", default: false, required: true },
];

const step = (key: string, extra: object = {}) => ({
  key,
  skillGroups: [{ code: `${key}_g`, label: "技能", selection: "multi", skills: STUDIO_SKILLS }],
  models: [
    { id: "img-a", name: "图A", provider: "火山", mediaType: "image", default: false },
    { id: "img-b", name: "图B", mediaType: "image", default: true },
  ],
  fields: [],
  ...extra,
});

export function fakeFlow(
  version: string,
  withMotion: boolean,
  stepModels: Record<string, unknown[]> = {},
) {
  const steps = [
    step("storyboard", {
      fields: [
        { key: "camera", label: "运镜", default: "" },
        { key: "mood", label: "情绪", default: "" },
      ],
    }),
    step("frame"),
    step("video"),
    step("assets_character"),
    step("assets_scene"),
  ];
  if (withMotion) steps.push(step("storyboard_motion"));
  return {
    version,
    steps: steps.map((s) => (stepModels[s.key] ? { ...s, models: stepModels[s.key] } : s)),
  };
}

export const DEFAULT_STUDIO_REPLIES: Record<string, string> = {
  design_expand: JSON.stringify({ prompt: "设计扩写" }),
};

type Context = Record<string, unknown>;
const ctxText = (ctx: Context, key: string) => (typeof ctx[key] === "string" ? ctx[key] : "");
const namesOf = (list: string) =>
  list
    .split("、")
    .map((n) => n.trim())
    .filter(Boolean);

/**
 * The default reply of a story feature, built from the request's context, so that a journey
 * needs no scripting; cut-off and malformed replies are scripted per test.
 */
export const CONTEXT_REPLIES: Record<string, (ctx: Context) => unknown> = {
  idea: (ctx) => {
    const idea = ctxText(ctx, "想法").slice(0, 12) || "故事";
    return {
      directions: ["甲", "乙", "丙"].map((k) => ({
        title: `${idea}·方向${k}`,
        synopsis: `围绕「${idea}」的方向${k}`,
        conflict: `冲突${k}`,
        hook: `钩子${k}`,
        setting: { genre: "都市", region: "中国香港", era: "当代", people: "东亚面孔" },
      })),
    };
  },
  outline: () => ({
    title: "雨夜来客",
    logline: "她在雨夜回到旧城，揭开十年前的旧案",
    synopsis: "林夏回到旧城，与警探周野一起追查旧案，真相牵出她自己的过去。",
    characters: [
      { name: "林夏", role: "女主角", look: "短发，风衣", anchor: "红围巾" },
      { name: "周野", role: "男主角", look: "高个，旧皮夹克", anchor: "左眉疤" },
    ],
    setting: { genre: "悬疑", region: "中国香港", era: "当代", people: "东亚面孔" },
  }),
  episodes: (ctx) => {
    const m = /总集数\s*(\d+)/.exec(ctxText(ctx, "分集参数"));
    const count = Math.max(1, Math.min(60, m ? Number(m[1]) : 1));
    return {
      episodes: Array.from({ length: count }, (_, i) => ({
        no: i + 1,
        title: `第${i + 1}章`,
        summary: `第 ${i + 1} 集的梗概`,
      })),
    };
  },
  script: () => ({
    scenes: [
      {
        no: 1,
        heading: "旧城街口 夜",
        action: "雨很大，林夏撑伞走过。",
        dialogue: [{ role: "林夏", line: "我回来了。" }],
      },
      {
        no: 2,
        heading: "警局 夜",
        action: "周野翻着旧卷宗。",
        dialogue: [{ role: "周野", line: "十年了。" }],
      },
    ],
  }),
  extract_scenes: () => ({
    scenes: [{ name: "旧城街口", desc: "雨夜的街口" }],
    props: [{ name: "红伞", desc: "林夏的伞" }],
    characters: [{ name: "老陈", role: "男配", desc: "茶餐厅老板" }],
  }),
  extract_characters: () => ({
    characters: [{ name: "老陈", role: "男配", look: "微胖，围裙" }],
  }),
  characters: (ctx) => ({
    characters: namesOf(ctxText(ctx, "角色名单")).map((name, i) => ({
      name,
      age: 28 + i,
      role: "男配",
      gender: i % 2 ? "女" : "男",
      personality: `${name}的性格`,
      appearance: `${name}的外形`,
      imagePrompt: `${name}的立绘`,
    })),
  }),
  // A shot's motion from its action; every shot asks for an end frame.
  storyboard_motion: (ctx) => {
    const action = ctxText(ctx, "动作") || "人物静立";
    return {
      shots: [
        {
          no: Number(ctxText(ctx, "镜号")) || 1,
          motion: `${action}，镜头缓慢推近`,
          endFrame: `${action}之后停在近景`,
          needsEndFrame: true,
        },
      ],
    };
  },
};

// ---- storyboard stages, built from the script's lines ----

type Shot = Record<string, unknown>;
const listOf = (ctx: Context, key: string): Shot[] => {
  try {
    const v = JSON.parse(ctxText(ctx, key) || "[]");
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
};
const characterNames = (ctx: Context) =>
  ctxText(ctx, "角色与场景")
    .split("\n")
    .map((l) => /^角色：(.+?)——/.exec(l)?.[1] ?? "")
    .filter(Boolean);

/** One shot per line of the script; a 【场景…】 line opens a scene, "名字：台词" is a spoken line. */
function skeleton(ctx: Context): Shot[] {
  const names = characterNames(ctx);
  const shots: Shot[] = [];
  let sceneNo = 0;
  let scene = "";
  for (const raw of ctxText(ctx, "剧本").split("\n")) {
    const line = raw.trim();
    if (!line) continue;
    const heading = /^【场景\s*\d*】\s*(.*)$/.exec(line);
    if (heading) {
      sceneNo += 1;
      scene = heading[1].trim();
      continue;
    }
    const spoken = /^([^：]{1,12})：(.+)$/.exec(line);
    const characters = spoken ? [spoken[1].trim()] : names.filter((n) => line.includes(n));
    shots.push({
      no: shots.length + 1,
      sceneNo,
      scene,
      characters,
      desc: spoken ? `${spoken[1]}开口` : line,
      dialogue: spoken ? line : "",
      duration: 6,
      durationReason: "一个动作",
    });
  }
  return shots;
}

const rangeMin = (ctx: Context) =>
  Number(/单镜可用\s*(\d+(?:\.\d+)?)/.exec(ctxText(ctx, "越界回炉"))?.[1] ?? 5);
const rescueNos = (ctx: Context) =>
  (/^第\s*([\d、]+)\s*镜/.exec(ctxText(ctx, "越界回炉"))?.[1] ?? "").split("、").map(Number);

export const SHOT_REPLIES: Record<string, (ctx: Context) => Shot[]> = {
  storyboard_s1: skeleton,
  storyboard_s2: (ctx) =>
    listOf(ctx, "镜头骨架").map((s) => ({
      no: s.no,
      desc: `${String(s.desc ?? "").replace(/。$/, "")}，冷色夜景`,
      composition: "三分构图",
    })),
  storyboard_s3: (ctx) =>
    listOf(ctx, "镜头骨架").map((s) => ({
      no: s.no,
      shotType: "中景",
      cameraMove: "缓推",
      lighting: "冷色夜光",
    })),
  // The rescue halves every out-of-range shot of its stretch into two of the model's shortest length.
  storyboard: (ctx) => {
    const bad = rescueNos(ctx);
    const min = rangeMin(ctx);
    return listOf(ctx, "待重拆片段").flatMap((s) =>
      bad.includes(Number(s.no))
        ? [
            { ...s, desc: `${String(s.desc ?? "")}（上）`, duration: min },
            { ...s, desc: `${String(s.desc ?? "")}（下）`, duration: min },
          ]
        : [s],
    );
  },
};

function shotReply(built: Shot[], fault: ShotFault | undefined): ScriptedReply {
  if (fault?.fail) return { status: 500, msg: fault.fail, delay: fault.delay };
  let shots = built.map((s) => ({ ...s }));
  if (fault?.count !== undefined) {
    while (shots.length > fault.count) shots.pop();
    while (shots.length < fault.count && shots.length > 0)
      shots.push({ ...shots[shots.length - 1], no: shots.length + 1 });
  }
  fault?.nos?.forEach((no, i) => {
    if (shots[i]) shots[i].no = no;
  });
  if (fault?.textNumbers) shots = shots.map((s) => ({ ...s, no: String(s.no) }));
  if (fault?.noCast) shots = shots.map((s) => ({ ...s, characters: [] }));
  fault?.durations?.forEach((d, i) => {
    if (shots[i]) shots[i].duration = d;
  });
  if (fault?.blank)
    shots = shots.map((s) => ({ ...s, desc: "", shotType: "", cameraMove: "", lighting: "" }));
  const text = JSON.stringify({ shots });
  return {
    text: fault?.truncate ? text.slice(0, Math.floor(text.length / 2)) : text,
    delay: fault?.delay,
  };
}

export const initialStudioState = (): StudioFakeState => ({
  flow: "full",
  flowVersion: "flow-1",
  skillsFail: false,
  scripts: {},
  defaults: { ...DEFAULT_STUDIO_REPLIES },
  shotFaults: {},
  stepModels: {},
  requests: [],
});

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- request bodies are read field by field
function parse(body: string): Record<string, any> {
  try {
    const v = JSON.parse(body);
    return v && typeof v === "object" ? v : {};
  } catch {
    return {};
  }
}

async function answer(
  ctx: FakeContext,
  script: ScriptedReply,
  data: (s: ScriptedReply) => unknown,
) {
  if (script.delay) await wait(script.delay);
  if (script.drop) {
    ctx.res.socket?.destroy();
    return;
  }
  if (script.hang) {
    await new Promise<void>((resolve) => ctx.res.on("close", resolve));
    return;
  }
  if (script.cutBody) {
    ctx.res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" });
    ctx.res.end('{"code":0,"msg":"ok","data":{"text":"【场景 1】旧城');
    return;
  }
  const status = script.status ?? 200;
  const code = script.code ?? (status === 200 ? 0 : status);
  ctx.json(status, {
    code,
    msg: script.msg ?? (code === 0 ? "ok" : ""),
    data: code === 0 ? data(script) : null,
  });
}

function nextScript(state: StudioFakeState, key: string, context?: unknown): ScriptedReply {
  const queue = state.scripts[key];
  if (queue && queue.length > 0) return queue.shift()!;
  if (Object.prototype.hasOwnProperty.call(SHOT_REPLIES, key)) {
    const ctx = context && typeof context === "object" ? (context as Context) : {};
    return shotReply(SHOT_REPLIES[key](ctx), state.shotFaults?.[key]?.shift());
  }
  if (state.defaults[key] !== undefined) return { text: state.defaults[key] };
  const build = Object.prototype.hasOwnProperty.call(CONTEXT_REPLIES, key)
    ? CONTEXT_REPLIES[key]
    : null;
  const ctx = context && typeof context === "object" ? (context as Context) : {};
  return { text: build ? JSON.stringify(build(ctx)) : "{}" };
}

const stateOf = (ctx: FakeContext) => ctx.state as unknown as StudioFakeState;

export const studioRoutes: FakeRouteModule = {
  name: "studio",
  initialState: () => initialStudioState() as unknown as Record<string, unknown>,
  routes: [
    {
      method: "GET",
      path: "/api/v1/studio/flow",
      handle: (ctx) => {
        const s = stateOf(ctx);
        s.requests.push({ route: "flow", body: {} });
        if (s.flow === "drop") return void ctx.res.socket?.destroy();
        if (s.flow === "fail") return ctx.fail(500, "流程服务维护中", 500);
        ctx.ok(fakeFlow(s.flowVersion, s.flow === "full", s.stepModels));
      },
    },
    {
      method: "GET",
      path: "/api/v1/studio/skills",
      handle: (ctx) => {
        const s = stateOf(ctx);
        s.requests.push({ route: "skills", body: {} });
        if (s.skillsFail) return ctx.fail(500, "技能服务维护中", 500);
        ctx.ok({ items: STUDIO_SKILLS, features: ["outline"] });
      },
    },
    {
      method: "POST",
      path: "/api/v1/studio/ai/call",
      handle: async (ctx) => {
        const s = stateOf(ctx);
        const body = parse(ctx.req.body);
        s.requests.push({ route: "call", body });
        await answer(ctx, nextScript(s, String(body.feature), body.context), (r) => ({
          text: r.text ?? "",
        }));
      },
    },
    {
      method: "POST",
      path: "/api/v1/studio/ai/prompt",
      handle: async (ctx) => {
        const s = stateOf(ctx);
        const body = parse(ctx.req.body);
        s.requests.push({ route: "prompt", body });
        await answer(ctx, nextScript(s, String(body.feature)), (r) => ({
          system: r.system ?? `系统：${body.feature}`,
          user: r.text ?? `用户：${JSON.stringify(body.context ?? {})}`,
        }));
      },
    },
    {
      method: "POST",
      path: "/api/v1/studio/step/prompt",
      handle: async (ctx) => {
        const s = stateOf(ctx);
        const body = parse(ctx.req.body);
        s.requests.push({ route: "step", body });
        const script = s.scripts[String(body.stepKey)]?.shift() ?? {
          text: `组装：${body.stepKey}`,
        };
        await answer(ctx, script, (r) => ({ prompt: r.text ?? "" }));
      },
    },
  ],
};
