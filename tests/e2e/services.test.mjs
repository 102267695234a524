import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import {
  closeSync,
  existsSync,
  ftruncateSync,
  mkdirSync,
  openSync,
  readFileSync,
  statSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { after, before, describe, it } from "node:test";

import { dataServiceKey, join, startDesktop, startSession, waitFor } from "./harness.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// The process that owns the window "Kelbo" on this desktop.
async function programPid(desktop) {
  const x11 = (...args) => spawnSync("xdotool", args, { env: desktop.env, encoding: "utf8" }).stdout.trim();
  const wid = await waitFor(() => x11("search", "--name", "^Kelbo$").split("\n")[0], "the Kelbo window");
  return Number(x11("getwindowpid", wid));
}

const memoryKiB = (pid, field) =>
  Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);

// A 16-bit mono PCM wave of `seconds` of a 440 Hz tone.
function wav(seconds, rate = 8000) {
  const samples = Math.round(seconds * rate);
  const out = Buffer.alloc(44 + samples * 2);
  out.write("RIFF", 0, "ascii");
  out.writeUInt32LE(36 + samples * 2, 4);
  out.write("WAVEfmt ", 8, "ascii");
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20); // PCM
  out.writeUInt16LE(1, 22); // mono
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write("data", 36, "ascii");
  out.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) out.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return out;
}

// The page's own SHA-256 of a byte array, as lower-case hex.
const PAGE_SHA = `const sha = async (bytes) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)))
  .map((b) => b.toString(16).padStart(2, '0')).join('');
const ipc = window.__KELBO_IPC__;
const fail = async (p) => { try { await p; return null; } catch (e) { return { err: e, type: typeof e }; } };`;

describe("page services from the program's own page", () => {
  let desktop;
  let session;

  before(async () => {
    desktop = await startDesktop();
    session = await startSession(desktop);
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("round-trips a 50 MB binary file both ways without changing a byte", async () => {
    const size = 50 * 1024 * 1024;
    const written = join(desktop.appData, "e2e", "from-page.bin");
    const fromPage = await session.run(
      `${PAGE_SHA}
       const [path, size] = args;
       const data = new Uint8Array(size);
       for (let at = 0; at < size; at += 65536) crypto.getRandomValues(data.subarray(at, at + 65536));
       await ipc.invoke('plugin:fs|mkdir', { path: path.slice(0, path.lastIndexOf('/')), recursive: true });
       await ipc.invoke('plugin:fs|write_file', { path, data });
       return sha(data);`,
      written,
      size,
    );
    assert.equal(statSync(written).size, size);
    assert.equal(sha256(readFileSync(written)), fromPage, "the file on disk is what the page wrote");

    const bytes = randomBytes(size);
    const onDisk = join(desktop.appData, "e2e", "from-disk.bin");
    writeFileSync(onDisk, bytes);
    const read = await session.run(
      `${PAGE_SHA}
       const data = await ipc.invoke('plugin:fs|read_file', { path: args[0] });
       return { isBuffer: data instanceof ArrayBuffer, size: data.byteLength, sha: await sha(data) };`,
      onDisk,
    );
    assert.deepEqual(read, { isBuffer: true, size, sha: sha256(bytes) });
  });

  it("works on a project folder outside the application data folder: text, listing, rename, remove", async () => {
    const project = join(desktop.home, "项目 一");
    const text = "第一章：小猫在月光下画画。\n第二章：「你好，世界」🎨\n";
    const r = await session.run(
      `const ipc = window.__KELBO_IPC__;
       const [root, text] = args;
       await ipc.invoke('plugin:fs|mkdir', { path: root + '/scenes/drafts', recursive: true });
       await ipc.invoke('plugin:fs|write_text_file', { path: root + '/scenes/故事.txt', contents: text });
       await ipc.invoke('plugin:fs|write_text_file', { path: root + '/scenes/故事.txt', contents: '尾声', append: true });
       const back = await ipc.invoke('plugin:fs|read_text_file', { path: root + '/scenes/故事.txt' });
       const listed = (await ipc.invoke('plugin:fs|read_dir', { path: root + '/scenes' }))
         .map((e) => [e.name, e.isDirectory, e.isFile]).sort();
       await ipc.invoke('plugin:fs|rename', { oldPath: root + '/scenes/故事.txt', newPath: root + '/scenes/drafts/旧.txt' });
       const moved = [await ipc.invoke('plugin:fs|exists', { path: root + '/scenes/故事.txt' }),
                      await ipc.invoke('plugin:fs|exists', { path: root + '/scenes/drafts/旧.txt' })];
       const size = (await ipc.invoke('plugin:fs|stat', { path: root + '/scenes/drafts/旧.txt' })).size;
       await ipc.invoke('plugin:fs|remove', { path: root + '/scenes', recursive: true });
       return { back, listed, moved, size, gone: await ipc.invoke('plugin:fs|exists', { path: root + '/scenes' }) };`,
      project,
      text,
    );
    assert.equal(r.back, text + "尾声");
    assert.deepEqual(r.listed, [["drafts", true, false], ["故事.txt", false, true]]);
    assert.deepEqual(r.moved, [false, true]);
    assert.equal(r.size, Buffer.byteLength(text + "尾声"));
    assert.equal(r.gone, false);
    assert.ok(existsSync(project) && !existsSync(join(project, "scenes")));
  });

  it("refuses a named pipe at a canvas's path at once, naming it, and leaves it a pipe", async () => {
    const canvases = join(desktop.home, "管道项目", "canvases");
    mkdirSync(canvases, { recursive: true });
    const pipe = join(canvases, "c1.json");
    assert.equal(spawnSync("mkfifo", [pipe]).status, 0);
    // Nothing opens the pipe's other end: a blocking open would never come back.
    const answers = await session.run(
      `const ipc = window.__KELBO_IPC__;
       const path = args[0];
       const tries = [
         ['read_text_file_tagged', { path }],
         ['read_text_file', { path }],
         ['write_text_file_if', { path, contents: '{}', expected: null }],
         ['write_text_file_if', { path, contents: '{}' }],
       ];
       const out = [];
       for (const [command, a] of tries)
         out.push(await ipc.invoke('plugin:fs|' + command, a).then(() => 'answered', (e) => String(e)));
       return out;`,
      pipe,
    );
    for (const text of answers) assert.equal(text, `“${pipe}”不是普通文件，而是命名管道，不作为项目文件读写`);
    assert.ok(statSync(pipe).isFIFO());
  });

  it("tells a change that kept the size and put the mtime back by its change time", async () => {
    const file = join(desktop.home, "改时间.json");
    writeFileSync(file, '{"name":"A"}');
    const stat = () => session.run("return window.__KELBO_IPC__.invoke('plugin:fs|stat', { path: args[0] });", file);
    const before = await stat();
    // The system stamps changes by its clock's tick: the next change comes a tick later.
    await waitFor(() => Date.now() > before.ctime + 20, "a clock tick");
    // The old time kept to the nanosecond on a file beside, and put back after the write.
    const kept = `${file}.time`;
    assert.equal(spawnSync("touch", ["-r", file, kept]).status, 0);
    writeFileSync(file, '{"name":"B"}');
    assert.equal(spawnSync("touch", ["-m", "-r", kept, file]).status, 0);
    const after = await stat();
    assert.deepEqual([after.size, after.mtime], [before.size, before.mtime]);
    assert.ok(after.ctime > before.ctime, `${after.ctime} after ${before.ctime}`);
  });

  it("refuses paths outside a command's scope and commands that are not granted, with the plain texts", async () => {
    const outside = join(desktop.home, "outside.bin");
    const inside = join(desktop.appData, "inside.bin");
    const cases = [
      ["plugin:fs|create", { path: outside }, `forbidden path: ${outside}`],
      ["plugin:fs|truncate", { path: outside, len: 0 }, `forbidden path: ${outside}`],
      ["plugin:dialog|message", { message: "hi" }, "Command plugin:dialog|message not allowed by ACL"],
      ["plugin:window|show", {}, "Command plugin:window|show not allowed by ACL"],
      ["plugin:window-state|save_window_state", { flags: 63 }, "Command plugin:window-state|save_window_state not allowed by ACL"],
    ];
    const answers = await session.run(
      `${PAGE_SHA}
       const out = [];
       for (const [cmd, a] of args[0]) out.push(await fail(ipc.invoke(cmd, a)));
       return out;`,
      cases.map(([cmd, a]) => [cmd, a]),
    );
    assert.deepEqual(answers, cases.map(([, , text]) => ({ err: text, type: "string" })));
    assert.equal(existsSync(outside), false, "the refused create made nothing");

    // What create may not reach, write_file may; and create works inside the application data folder.
    const allowed = await session.run(
      `${PAGE_SHA}
       const [outside, inside] = args;
       await ipc.invoke('plugin:fs|write_file', { path: outside, data: new Uint8Array([1, 2, 3]) });
       const rid = await ipc.invoke('plugin:fs|create', { path: inside });
       const n = await ipc.invoke('plugin:fs|write', { rid, data: new TextEncoder().encode('abc') });
       return [typeof rid, n];`,
      outside,
      inside,
    );
    assert.deepEqual(allowed, ["number", 3]);
    assert.deepEqual([...readFileSync(outside)], [1, 2, 3]);

    // Bytes as the whole payload of a command that takes named arguments.
    const raw = await session.run(`${PAGE_SHA} return await fail(ipc.invoke('media_probe', new Uint8Array([1, 2])));`);
    assert.deepEqual(raw, {
      err: "invalid args `path` for command `media_probe`: command media_probe expected a value for key path but the IPC call used a bytes payload",
      type: "string",
    });
    assert.equal(readFileSync(inside, "utf8"), "abc");
  });

  it("refuses calls that do not come through the page's own bridge as not allowed by ACL", async () => {
    const answers = await session.run(
      `const post = (target, message) => target.webkit.messageHandlers.kelbo.postMessage(message)
         .then(() => 'answered', (e) => String((e && e.message) || e));
       // A frame of the page's own: the bridge and its token live in the top frame only.
       const frame = document.createElement('iframe');
       frame.src = 'about:blank';
       const loaded = new Promise((ok) => { frame.onload = ok; });
       document.body.appendChild(frame);
       await loaded;
       const answers = [
         await post(window, { cmd: 'remote_hostname', args: {} }),
         await post(window, { t: 'guessed', cmd: 'plugin:fs|exists', args: { path: '/' } }),
         await post(frame.contentWindow, { cmd: 'plugin:window|minimize', args: {} }),
       ];
       frame.remove();
       return answers;`,
    );
    assert.deepEqual(answers, [
      "Command remote_hostname not allowed by ACL",
      "Command plugin:fs|exists not allowed by ACL",
      "Command plugin:window|minimize not allowed by ACL",
    ]);
  });

  it("serves local media through asset:// to the page's fetch, with byte ranges", async () => {
    const dir = join(desktop.home, "媒体 files");
    mkdirSync(dir, { recursive: true });
    const file = join(dir, "tone #1.wav");
    const bytes = wav(1.5);
    writeFileSync(file, bytes);
    const url = `asset://localhost/${encodeURIComponent(file)}`;
    const r = await session.run(
      `const [url] = args;
       const get = async (range) => {
         const res = await fetch(url, range ? { headers: { Range: range } } : {});
         return { status: res.status, range: res.headers.get('content-range'), type: res.headers.get('content-type'),
                  body: Array.from(new Uint8Array(await res.arrayBuffer())) };
       };
       const whole = await get(null);
       return { whole: { ...whole, body: whole.body.length }, part: await get('bytes=100-199'),
                tail: await get('bytes=-4'), past: (await get('bytes=99999999-')).status };`,
      url,
    );
    assert.deepEqual(r.whole, { status: 200, range: null, type: "audio/wav", body: bytes.length });
    assert.deepEqual(r.part, {
      status: 206, range: `bytes 100-199/${bytes.length}`, type: "audio/wav", body: [...bytes.subarray(100, 200)],
    });
    assert.deepEqual(r.tail.body, [...bytes.subarray(bytes.length - 4)]);
    assert.equal(r.tail.range, `bytes ${bytes.length - 4}-${bytes.length - 1}/${bytes.length}`);
    assert.equal(r.past, 416);
  });

  // How much the program holds meanwhile depends on how fast the page reads: the web view queues
  // the pieces it has read for a slow page, so memory is not checked here.
  it("streams a whole 200 MB file through asset:// while the page and the window keep answering", async () => {
    const file = join(desktop.home, "大 文件 #2.bin");
    const size = 200 * 1024 * 1024;
    // Sparse: zeros except for three marks, which the page finds at their places as they arrive.
    const marks = [0, 64 * 1024 * 1024 + 123, size - 16].map((at) => [at, `mark@${at}`.padEnd(16, ".")]);
    const fd = openSync(file, "w");
    ftruncateSync(fd, size);
    for (const [at, text] of marks) writeSync(fd, Buffer.from(text), 0, 16, at);
    closeSync(fd);

    const r = await session.run(
      `const [url, marks] = args;
       let ticks = 0;
       const timer = setInterval(() => ticks++, 5);
       const res = await fetch(url);
       const reader = res.body.getReader();
       // Whether the page's timers and the window's own thread kept answering while it arrived.
       // The page takes each piece as it comes and looks only at the marks: a page that is slow
       // to read lets the web view queue pieces, which says nothing about the program.
       let size = 0, chunks = 0, windowAnswered = null;
       const found = marks.map(() => '');
       for (;;) {
         const { done, value } = await reader.read();
         if (done) break;
         if (++chunks === 1)
           window.__KELBO_IPC__.invoke('plugin:window|is_visible').then((v) => { windowAnswered = v; });
         marks.forEach(([at], m) => {
           for (let i = Math.max(at, size); i < Math.min(at + 16, size + value.length); i++)
             found[m] += String.fromCharCode(value[i - size]);
         });
         size += value.length;
       }
       clearInterval(timer);
       const ticked = ticks > 0;
       return { status: res.status, type: res.headers.get('content-type'),
                size, found, windowAnswered, ticked };`,
      `asset://localhost/${encodeURIComponent(file)}`,
      marks,
    );
    assert.deepEqual(
      r,
      {
        status: 200, type: "application/octet-stream", size,
        found: marks.map(([, text]) => text),
        windowAnswered: true, ticked: true,
      },
    );
  });

  it("keeps no copy of a binary or error answer once it has been delivered", async () => {
    const file = join(desktop.home, "thirty.bin");
    const size = 30 * 1024 * 1024;
    const fd = openSync(file, "w");
    ftruncateSync(fd, size);
    closeSync(fd);
    const pid = await programPid(desktop);
    const read = (times) =>
      session.run(
        `const [path, times] = args;
         let total = 0;
         for (let i = 0; i < times; i++) {
           total += (await window.__KELBO_IPC__.invoke('plugin:fs|read_file', { path })).byteLength;
           await window.__KELBO_IPC__.invoke('plugin:fs|read_file', { path: path + '.missing' }).catch(() => {});
         }
         return total;`,
        file,
        times,
      );
    // Allocator noise (per-thread arenas) is a few answers' worth; a kept copy would be 720 MB.
    assert.equal(await read(4), 4 * size);
    const before = memoryKiB(pid, "VmRSS");
    assert.equal(await read(24), 24 * size);
    const grownMiB = (memoryKiB(pid, "VmRSS") - before) / 1024;
    assert.ok(grownMiB < 300, `the program's memory grew by ${grownMiB.toFixed(0)} MiB over 720 MB of answers`);
  });

  // The web view's media player cannot read custom schemes, so audio and video elements reach
  // local files through the loopback media address that the bridge announces.
  it("lets audio and video elements load local files and seek through the media address", async () => {
    const dir = join(desktop.home, "媒体 files");
    mkdirSync(dir, { recursive: true });
    const audioFile = join(dir, "tone #2.wav");
    writeFileSync(audioFile, wav(1.5));
    const videoFile = join(dir, "clip 1.mp4");
    const gen = spawnSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=d=6:s=640x360:r=25",
      "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", videoFile]);
    assert.equal(gen.status, 0, String(gen.stderr));
    const r = await session.run(
      `const base = window.__KELBO_MEDIA_BASE__;
       if (!base) throw new Error('no media address');
       const load = (el, src) => new Promise((ok, fail) => {
         el.preload = 'auto';
         el.onloadedmetadata = () => ok(el.duration);
         el.onerror = () => fail(new Error('media error ' + (el.error && el.error.code)));
         el.src = src;
       });
       const audio = await load(new Audio(), base + encodeURIComponent(args[0]));
       const video = document.createElement('video');
       const videoDuration = await load(video, base + encodeURIComponent(args[1]));
       const seeked = new Promise((ok) => { video.onseeked = () => ok(video.currentTime); });
       video.currentTime = 4.2;
       const at = await seeked;
       const wrong = await fetch(base.replace(/[0-9a-f]{32}/, '0'.repeat(32)) + encodeURIComponent(args[0]));
       return { audio, videoDuration, at, wrongSecret: wrong.status, base };`,
      audioFile,
      videoFile,
    );
    assert.ok(Math.abs(r.audio - 1.5) < 0.05, `audio duration ${r.audio}`);
    assert.ok(Math.abs(r.videoDuration - 6) < 0.1, `video duration ${r.videoDuration}`);
    assert.ok(Math.abs(r.at - 4.2) < 0.5, `seeked to ${r.at}`);
    assert.equal(r.wrongSecret, 404, "a guessed address reads nothing");
    assert.match(r.base, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
  });

  it("delivers an emitted app event to the page's listener, and no longer after unlisten", async () => {
    const got = await session.run(
      `const ipc = window.__KELBO_IPC__;
       const seen = [];
       const stop = await ipc.listen('e2e-dropped', (p) => seen.push(['dropped', p]));
       stop();
       const arrived = new Promise((ok) => ipc.listen('e2e-ping', (p) => { seen.push(['ping', p]); ok(); }));
       // Sent in this order, so that once the second has arrived the first would have too.
       await ipc.invoke('plugin:event|emit', { event: 'e2e-dropped', payload: 1 });
       await ipc.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 2, text: '你好' } });
       await arrived;
       return seen;`,
    );
    assert.deepEqual(got, [["ping", { n: 2, text: "你好" }]]);
  });

  it("serves a project folder to local requests once the page starts the data service, and passes run requests to the page", async () => {
    const dir = join(desktop.home, "项目 一");
    mkdirSync(join(dir, "assets"), { recursive: true });
    writeFileSync(join(dir, "assets", "note.txt"), "你好，手机");
    const port = await session.run(
      `window.__e2eRuns = [];
       await window.__KELBO_IPC__.listen('remote-run', (p) => window.__e2eRuns.push(p));
       return window.__KELBO_IPC__.invoke('data_service_start', {
         projects: [{ id: 'p1', name: '项目 一', dir: args[0], updatedAt: 5 }], defaultDir: null });`,
      dir,
    );
    assert.ok(Number.isInteger(port) && port > 0, `port ${port}`);
    const base = `http://127.0.0.1:${port}/v1`;
    // Any account of the machine reaches the port; without the key of this run nothing is read.
    const bare = await fetch(`${base}/projects/p1/file?path=${encodeURIComponent("assets/note.txt")}`);
    assert.deepEqual([bare.status, await bare.json()], [403, { error: "forbidden" }]);
    const key = await dataServiceKey(session);
    assert.deepEqual(await (await fetch(`${base}/health`, { headers: key })).json(), { ok: true });
    const file = await fetch(`${base}/projects/p1/file?path=${encodeURIComponent("assets/note.txt")}`, {
      headers: key,
    });
    assert.equal(file.status, 200);
    assert.equal(await file.text(), "你好，手机");
    const run = await fetch(`${base}/projects/p1/run`, {
      method: "POST",
      headers: { "content-type": "application/json", ...key },
      body: JSON.stringify({ canvasId: "c1", nodeId: "n1" }),
    });
    assert.equal(run.status, 202);
    const seen = await session.run(
      `const until = Date.now() + 60000;
       while (window.__e2eRuns.length === 0 && Date.now() < until) await new Promise((ok) => setTimeout(ok, 20));
       // A web page's own request carries its origin and is never answered.
       const fromPage = await fetch('http://127.0.0.1:' + args[0] + '/v1/health').then((r) => r.status, () => 'refused');
       const status = await window.__KELBO_IPC__.invoke('data_service_status');
       await window.__KELBO_IPC__.invoke('data_service_stop');
       return { runs: window.__e2eRuns, fromPage, status };`,
      port,
    );
    assert.deepEqual(seen, {
      runs: [{ canvasId: "c1", nodeId: "n1", projectId: "p1" }],
      fromPage: "refused",
      status: {
        running: true,
        port,
        projects: [{ id: "p1", name: "项目 一", updatedAt: 5 }],
        key: key.Authorization.slice("Bearer ".length),
      },
    });
    await assert.rejects(fetch(`${base}/health`));
  });
});
