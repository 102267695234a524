// bench/studio-autosave: one field of one shot edited in a project of 60 episodes and 1,800
// shots, then one autosave pass through the store on the fake desktop shell in Chromium, against
// JSON.stringify of the project's studio record in the same run. Goal: a pass of 50 ms or less,
// writing only "project.json". Also shows the parts of a pass: the studio record's repair, the
// time inside the shell's file commands (the fake's UTF-8 encoding of the text stands for the
// real host's reading of the call's arguments; its ".bak" copy is shown apart, as the real host
// copies the file natively), and the rest.
// Usage: node bench/studio-autosave/run.mjs
import { ROOT, bundle, measureOnFakeShell } from "../fakeShellPage.mjs";

const ROUNDS = 15;
const GOAL_MS = 50;
const EPISODES = 60;
const SHOTS_PER_EPISODE = 30;

// Runs in the page, with `App` the bundled store, autosave and studio makers.
const MEASURE = `
  const [parent, rounds, episodes, perEpisode] = args;
  const ipc = window.__benchIpc;
  const written = [];
  let shellMs = 0;
  let bakMs = 0;
  window.__benchIpc = {
    invoke: (command, a) => {
      if (/^plugin:fs\\|(write_text_file|write_text_file_if|write_file)$/.test(command))
        written.push(String(a.path).split("/").pop().replace(/\\.tmp$/, ""));
      // The fake shell does its work within the call.
      const t = performance.now();
      const out = ipc.invoke(command, a);
      const spent = performance.now() - t;
      shellMs += spent;
      if (command === "plugin:fs|copy_file") bakMs += spent;
      return out;
    },
    listen: (event, handler) => ipc.listen(event, handler),
  };
  const s = () => App.useAppStore.getState();
  await s().bootstrapFromDisk();
  await s().createProject("分镜基准", parent);
  const eps = Array.from({ length: episodes }, (_, i) => {
    const e = App.newEpisode(i + 1, "第 " + (i + 1) + " 集", "本集梗概 ".repeat(10));
    return { ...e, script: "【场景1】雨夜，灯塔下。\\n林夏：你来了。\\n".repeat(40), status: "done" };
  });
  const shots = eps.flatMap((e) =>
    Array.from({ length: perEpisode }, (_, j) => ({
      ...App.newShot({
        episodeId: e.id,
        index: j + 1,
        sceneName: "灯塔",
        description: "林夏站在灯塔下，雨水顺着伞沿落下，远处的海面翻涌。".repeat(2),
        cast: ["林夏", "阿青"],
        utterances: [{ kind: "line", speakerId: null, speaker: "林夏", text: "你来了。" }],
        fields: { camera: "缓推", mood: "压抑", lighting: "冷色逆光" },
        duration: 4,
      }),
      framePrompt: "电影级质感，雨夜灯塔，女子撑伞回望，冷色逆光，细雨，浅景深。".repeat(3),
      videoPrompt: "Camera: slow push-in. Subject: a woman under an umbrella turns back. ".repeat(3),
    })),
  );
  s().updateStudio(() => ({ episodes: eps, shots }));
  await App.flushAutosave();
  const passes = [];
  const straight = [];
  const repairs = [];
  const shell = [];
  const bak = [];
  const files = [];
  for (let r = 0; r < rounds; r++) {
    const at = (r * 97) % shots.length;
    s().updateStudio((st) => ({
      shots: st.shots.map((x, i) => (i === at ? { ...x, description: "改过的画面 " + r } : x)),
    }));
    written.length = 0;
    shellMs = 0;
    bakMs = 0;
    const t0 = performance.now();
    await App.flushAutosave();
    passes.push(performance.now() - t0);
    shell.push(shellMs);
    bak.push(bakMs);
    files.push([...written]);
    const studio = s().getActiveProject().studio;
    // What the save repaired: a new top-level record around the unchanged shots.
    const tr = performance.now();
    App.normalizeStudio({ ...studio });
    repairs.push(performance.now() - tr);
    const t1 = performance.now();
    JSON.stringify(studio, null, 2);
    straight.push(performance.now() - t1);
  }
  window.__benchIpc = ipc;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const text = JSON.stringify(s().getActiveProject().studio);
  return {
    passMs: median(passes),
    worstMs: Math.max(...passes),
    stringifyMs: median(straight),
    repairMs: median(repairs),
    shellMs: median(shell),
    bakMs: median(bak),
    files: [...new Set(files.flat())],
    onlyProject: files.every((f) => f.length === 1 && f[0] === "project.json"),
    studioChars: text.length,
    shots: s().getActiveProject().studio.shots.length,
    saveState: s().saveState,
  };
`;

const app = await bundle(
  "App",
  `export { useAppStore } from "${ROOT}/web/canvas/model/appStore";
   export { flushAutosave } from "${ROOT}/web/canvas/autosave";
   export { newEpisode, newShot, normalizeStudio } from "${ROOT}/web/studio/model/studioRecord";`,
  { "window.__KELBO_IPC__": "window.__benchIpc" },
);

const r = await measureOnFakeShell(app, MEASURE, ["/home/user/Kelbo", ROUNDS, EPISODES, SHOTS_PER_EPISODE]);
const ok = r.passMs <= GOAL_MS && r.onlyProject && r.saveState === "saved" && r.shots === EPISODES * SHOTS_PER_EPISODE;
console.log(
  `studio-autosave chromium+fake shell: ${EPISODES} episodes, ${r.shots} shots, studio ${(r.studioChars / 1e6).toFixed(2)} M characters; ` +
    `one-field edit, pass ${r.passMs.toFixed(1)} ms median (worst ${r.worstMs.toFixed(1)}), files written: ${r.files.join(", ") || "none"}; ` +
    `JSON.stringify of the studio record (reference): ${r.stringifyMs.toFixed(1)} ms = pass ${(r.passMs / r.stringifyMs).toFixed(2)} x; ` +
    `of a pass: studio repair ${r.repairMs.toFixed(1)} ms, the fake shell's file commands ${r.shellMs.toFixed(1)} ms ` +
    `(of which the ".bak" copy ${r.bakMs.toFixed(1)} ms: two copies of the bytes in the page, one native file copy on the real host), ` +
    `the page's own part ${(r.passMs - r.shellMs).toFixed(1)} ms; ` +
    `goal <= ${GOAL_MS} ms and only project.json: ${ok ? "met" : "MISSED"}`,
);
process.exit(ok ? 0 : 1);
