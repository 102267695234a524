// bench/studio-autosave: one field of one shot edited in a project's studio record, then one
// autosave pass through the store, for a "project.json" of about 1 MB (15 episodes, 450 shots)
// and about 4 MB (60 episodes, 1,800 shots), in Chromium on the fake desktop shell and in the real
// program's window through its file-system plugin, against JSON.stringify of the studio record in
// the same run. Goals: a pass of 50 ms or less for 1 MB and 120 ms or less for 4 MB, writing only
// "project.json", and no frame of the page longer than 50 ms while passes run. Also shows the
// parts of a pass: the studio record's repair, the time the page waits on the shell's file
// commands (in Chromium the fake's own work: it encodes and hashes a large text in a worker, as
// the real host reads and hashes it on its own threads, so that the page's frames hold only the
// text's hand-over), and the rest.
// Usage: node bench/studio-autosave/run.mjs [program]
import { join, resolve } from "node:path";

import { ROOT, bundle, measureInProgram, measureOnFakeShell } from "../fakeShellPage.mjs";
import { benchResults } from "../results.mjs";

if (process.argv[2]) process.env.KELBO_PROGRAM = resolve(process.argv[2]);
const ROUNDS = 15;
const FRAME_GOAL_MS = 50;
const SHOTS_PER_EPISODE = 30;
// Episodes, and the pass's goal for that project.
const SIZES = [
  { episodes: 15, goalMs: 50 },
  { episodes: 60, goalMs: 120 },
];

// Runs in the page, with `App` the bundled store, autosave and studio makers.
const MEASURE = `
  const [parent, rounds, episodes, perEpisode] = args;
  const ipc = window.__benchIpc;
  const written = [];
  let shellMs = 0;
  window.__benchIpc = {
    invoke: (command, a) => {
      if (/^plugin:fs\\|(write_text_file|write_text_file_if|write_file)$/.test(command))
        written.push(String(a.path).split("/").pop().replace(/\\.tmp$/, ""));
      // From the call to its answer: the shell's work, on its own threads (the fake's on a
      // large text in a worker).
      const t = performance.now();
      const out = ipc.invoke(command, a);
      const done = () => (shellMs += performance.now() - t);
      out.then(done, done);
      return out;
    },
    listen: (event, handler) => ipc.listen(event, handler),
  };
  // The longest time between two frames of the page while a pass runs. A frame's time is when
  // it began, which after the project was built can lie well before the pass: the watch starts
  // from the pass's own start.
  let watching = false;
  let lastFrame = 0;
  let longestFrame = 0;
  const frame = (now) => {
    if (watching) longestFrame = Math.max(longestFrame, now - lastFrame);
    lastFrame = Math.max(lastFrame, now);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const nextFrame = () => new Promise((ok) => requestAnimationFrame(() => ok()));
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
  const files = [];
  for (let r = 0; r < rounds; r++) {
    const at = (r * 97) % shots.length;
    s().updateStudio((st) => ({
      shots: st.shots.map((x, i) => (i === at ? { ...x, description: "改过的画面 " + r } : x)),
    }));
    written.length = 0;
    shellMs = 0;
    await nextFrame();
    watching = true;
    const t0 = performance.now();
    lastFrame = t0;
    await App.flushAutosave();
    passes.push(performance.now() - t0);
    // The frame the pass ended in counts too.
    await nextFrame();
    watching = false;
    shell.push(shellMs);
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
  const dir = s().projectDirs[s().getActiveProject().id];
  const file = await ipc.invoke("plugin:fs|read_text_file", { path: dir + "/project.json" });
  return {
    fileBytes: new TextEncoder().encode(file).length,
    longestFrameMs: longestFrame,
    passMs: median(passes),
    worstMs: Math.max(...passes),
    stringifyMs: median(straight),
    repairMs: median(repairs),
    shellMs: median(shell),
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
   export { newEpisode } from "${ROOT}/web/studio/model/studioMakers";
   export { newShot } from "${ROOT}/web/studio/model/shotRepair";
   export { normalizeStudio } from "${ROOT}/web/studio/model/studioRecord";`,
  { "window.__KELBO_IPC__": "window.__benchIpc" },
);

const out = benchResults("studio-autosave");

function report(where, episodes, goalMs, r) {
  const prefix = `${where} ${episodes} episodes`;
  out.add({ figure: `${prefix} pass`, value: r.passMs, unit: "ms", goal: { op: "<=", target: goalMs }, worstMs: r.worstMs, repairMs: r.repairMs, shellMs: r.shellMs });
  out.add({ figure: `${prefix} pass against JSON.stringify of the studio record`, value: r.passMs, unit: "ms", reference: { name: "JSON.stringify", value: r.stringifyMs } });
  out.add({ figure: `${prefix} longest frame during passes`, value: r.longestFrameMs, unit: "ms", goal: { op: "<=", target: FRAME_GOAL_MS } });
  out.add({ figure: `${prefix} files written other than project.json`, value: r.onlyProject ? 0 : 1, goal: { op: "<=", target: 0 }, files: r.files });
  out.add({ figure: `${prefix} saved with every shot`, value: r.saveState === "saved" && r.shots === episodes * SHOTS_PER_EPISODE ? 1 : 0, goal: { op: ">=", target: 1 } });
  out.add({ figure: `${prefix} project.json`, value: r.fileBytes / 1048576, unit: "MB" });
  const ok =
    r.passMs <= goalMs &&
    r.longestFrameMs <= FRAME_GOAL_MS &&
    r.onlyProject &&
    r.saveState === "saved" &&
    r.shots === episodes * SHOTS_PER_EPISODE;
  console.log(
    `studio-autosave ${where}: ${episodes} episodes, ${r.shots} shots, "project.json" ${(r.fileBytes / 1048576).toFixed(2)} MB ` +
      `(studio ${(r.studioChars / 1e6).toFixed(2)} M characters); one-field edit, pass ${r.passMs.toFixed(1)} ms median ` +
      `(worst ${r.worstMs.toFixed(1)}), longest frame during passes ${r.longestFrameMs.toFixed(1)} ms, ` +
      `files written: ${r.files.join(", ") || "none"}; ` +
      `JSON.stringify of the studio record (reference): ${r.stringifyMs.toFixed(1)} ms = pass ${(r.passMs / r.stringifyMs).toFixed(2)} x; ` +
      `of a pass: studio repair ${r.repairMs.toFixed(1)} ms, waiting on the shell's file commands ${r.shellMs.toFixed(1)} ms, ` +
      `the rest ${(r.passMs - r.shellMs).toFixed(1)} ms; ` +
      `goal pass <= ${goalMs} ms, frames <= ${FRAME_GOAL_MS} ms, only project.json: ${ok ? "met" : "MISSED"}`,
  );
  return ok;
}

let allOk = true;
for (const { episodes, goalMs } of SIZES) {
  const r = await measureOnFakeShell(app, MEASURE, [
    "/home/user/Kelbo",
    ROUNDS,
    episodes,
    SHOTS_PER_EPISODE,
  ]);
  allOk = report("chromium+fake shell", episodes, goalMs, r) && allOk;
}

// The real program's window, its page running the same code through the real plugin.
for (const { episodes, goalMs } of SIZES) {
  const r = await measureInProgram(app, MEASURE, (home) => [
    join(home, "Kelbo"),
    ROUNDS,
    episodes,
    SHOTS_PER_EPISODE,
  ]);
  allOk = report("real program", episodes, goalMs, r) && allOk;
}
out.write();

process.exit(allOk ? 0 : 1);
