// The studio's routes of the fake maker's server: the flow configuration (with or without the
// motion step, or failing), the skill catalogue, both AI routes and the step prompt. Each AI
// feature answers from its scripted queue, else from its default reply; every request is recorded.
import type { FakeContext, FakeRouteModule } from "../fakeServer";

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
  requests: StudioRequest[];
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

export function fakeFlow(version: string, withMotion: boolean) {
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
  return { version, steps };
}

export const DEFAULT_STUDIO_REPLIES: Record<string, string> = {
  idea: JSON.stringify({
    ideas: [{ title: "雨夜来客", conflict: "身份之谜", hooks: "反转", synopsis: "她回来了" }],
  }),
  outline: JSON.stringify({
    logline: "复仇",
    synopsis: "她回来了",
    characters: [{ name: "林夏", role: "女主角" }],
  }),
  episodes: JSON.stringify({ episodes: [{ title: "第一集", synopsis: "开端" }] }),
  script: JSON.stringify({ script: "【场景1】雨夜\n林夏：你来了。" }),
  design_expand: JSON.stringify({ prompt: "设计扩写" }),
};

export const initialStudioState = (): StudioFakeState => ({
  flow: "full",
  flowVersion: "flow-1",
  skillsFail: false,
  scripts: {},
  defaults: { ...DEFAULT_STUDIO_REPLIES },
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
  const status = script.status ?? 200;
  const code = script.code ?? (status === 200 ? 0 : status);
  ctx.json(status, {
    code,
    msg: script.msg ?? (code === 0 ? "ok" : ""),
    data: code === 0 ? data(script) : null,
  });
}

function nextScript(state: StudioFakeState, key: string): ScriptedReply {
  const queue = state.scripts[key];
  if (queue && queue.length > 0) return queue.shift()!;
  return { text: state.defaults[key] ?? "{}" };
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
        ctx.ok(fakeFlow(s.flowVersion, s.flow === "full"));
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
        await answer(ctx, nextScript(s, String(body.feature)), (r) => ({ text: r.text ?? "" }));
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
