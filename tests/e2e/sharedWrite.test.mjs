// One file written by the page and by the phone's data service at the same moment, in the real
// program: each side reads the file, adds its entry and writes it back at the version it read,
// the page through its file-system plugin, the phone by a PUT with If-Match; both writes are
// started together. A hundred and fifty rounds: one of the two lands and the other is refused
// with the version that landed, the refused side reads again and lands; nothing is lost, no
// write fails, and every answer names the file as it is. And temp files a killed write left in a
// project folder are gone once the folder is opened again.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { after, before, describe, it } from "node:test";

import { dataServiceKey, join, pressElement, startSession, stopDesktop, waitFor } from "./harness.mjs";
import { projectDesktop } from "./projectDesktop.mjs";

const PROJECT = "e2eSharedWriteProject1";
const CANVAS = "e2eSharedWriteCanvas01";
const ROUNDS = 150;
// Large enough that two writes of it overlap in the shell.
const PAD = 512 * 1024;

/** The key of the running program's data service, as its tunnel sends it. */
let serviceKey = {};

/** One HTTP exchange with the data service on 127.0.0.1, as the relay tunnel makes it. */
function http(port, method, rel, body = null, headers = {}) {
  return new Promise((ok, fail) => {
    const req = request(
      {
        host: "127.0.0.1",
        port,
        method,
        path: `/v1/projects/${PROJECT}/file?path=${encodeURIComponent(rel)}`,
        headers: {
          Connection: "close",
          "Content-Length": body ? Buffer.byteLength(body) : 0,
          ...serviceKey,
          ...headers,
        },
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => ok({ status: res.statusCode, etag: res.headers.etag ?? null, body: Buffer.concat(chunks).toString("utf8") }));
      },
    );
    req.on("error", fail);
    if (body) req.write(body);
    req.end();
  });
}

const tagOf = (etag) => (etag ? etag.replace(/^"(.*)"$/, "$1") : null);
const withEntry = (text, entry) => {
  const data = JSON.parse(text);
  return JSON.stringify({ ...data, entries: [...data.entries, entry] });
};

// The page's side, in the page: read with the tag (the text kept in the page), add the entry,
// write at that tag.
const PAGE_READ = `
  const read = await window.__KELBO_IPC__.invoke("plugin:fs|read_text_file_tagged", { path: args[0] });
  window.__e2eSharedRead = read;
  return { tag: read.tag, entries: JSON.parse(read.contents).entries.length };`;
const PAGE_WRITE = `
  const [path, entry] = args;
  const { contents: text, tag: expected } = window.__e2eSharedRead;
  const data = JSON.parse(text);
  const contents = JSON.stringify({ ...data, entries: [...data.entries, entry] });
  try {
    return await window.__KELBO_IPC__.invoke("plugin:fs|write_text_file_if", { path, contents, expected, backup: true });
  } catch (e) {
    return { failed: String(e && e.message || e) };
  }`;
const PAGE_READ_AND_WRITE = `
  const [path, entry] = args;
  const read = await window.__KELBO_IPC__.invoke("plugin:fs|read_text_file_tagged", { path });
  const data = JSON.parse(read.contents);
  const contents = JSON.stringify({ ...data, entries: [...data.entries, entry] });
  try {
    return await window.__KELBO_IPC__.invoke("plugin:fs|write_text_file_if", { path, contents, expected: read.tag, backup: true });
  } catch (e) {
    return { failed: String(e && e.message || e) };
  }`;

describe("the page and the data service writing one file at the same moment", () => {
  let desktop;
  let session;
  let dir;

  before(async () => {
    ({ desktop, session, seeded: dir } = await projectDesktop({
      projectId: PROJECT,
      name: "同写",
      canvasId: CANVAS,
      assetFolders: true,
    }));
  });
  after(() => stopDesktop({ desktop, session }));

  it("a hundred and fifty rounds of a conditional write from each side lose nothing and fail nowhere", async () => {
    const file = join(dir, "shared.json");
    writeFileSync(file, JSON.stringify({ entries: [], pad: "x".repeat(PAD) }));
    const started = await session.invoke("data_service_start", {
      projects: [{ id: PROJECT, name: "同写", dir, updatedAt: 2000 }],
      defaultDir: null,
    });
    assert.ok(Number.isInteger(started.ok), JSON.stringify(started));
    const port = started.ok;
    serviceKey = await dataServiceKey(session);
    let deskFirst = 0;
    let phoneFirst = 0;

    for (let round = 1; round <= ROUNDS; round++) {
      const what = `round ${round}`;
      // Both sides read the same version, and are told the same tag for it.
      const got = await http(port, "GET", "shared.json");
      assert.equal(got.status, 200, `${what}: GET ${got.body}`);
      const seen = await session.run(PAGE_READ, file);
      assert.equal(seen.tag, tagOf(got.etag), `${what}: the page's tag and the service's ETag`);

      // Both writes at once; the PUT starts a little later each round, then over again, so that
      // it comes before, during and after the page's write.
      const offset = (round % 25) * 6;
      const desk = session.run(PAGE_WRITE, file, `d${round}`);
      await new Promise((ok) => setTimeout(ok, offset));
      const phone = await http(port, "PUT", "shared.json", withEntry(got.body, `p${round}`), { "If-Match": got.etag });
      const deskAnswer = await desk;
      assert.ok(!deskAnswer.failed, `${what}: the page's write failed: ${deskAnswer.failed}`);
      assert.ok(phone.status === 204 || phone.status === 412, `${what}: PUT ${phone.status} ${phone.body}`);
      assert.notEqual(deskAnswer.written, phone.status === 204, `${what}: exactly one of the two lands`);
      // The refused one is told the version that landed.
      const landed = deskAnswer.written ? deskAnswer.tag : tagOf(phone.etag);
      assert.equal(deskAnswer.written ? tagOf(phone.etag) : deskAnswer.tag, landed, `${what}: the refusal names what landed`);
      if (deskAnswer.written) deskFirst++;
      else phoneFirst++;

      // The refused side reads again and lands.
      let last;
      if (deskAnswer.written) {
        const again = await http(port, "GET", "shared.json");
        assert.equal(tagOf(again.etag), landed, `${what}: the phone reads what landed`);
        const put = await http(port, "PUT", "shared.json", withEntry(again.body, `p${round}`), { "If-Match": again.etag });
        assert.equal(put.status, 204, `${what}: the phone's second PUT ${put.body}`);
        last = tagOf(put.etag);
      } else {
        const again = await session.run(PAGE_READ_AND_WRITE, file, `d${round}`);
        assert.ok(!again.failed && again.written, `${what}: the page's second write ${JSON.stringify(again)}`);
        last = again.tag;
      }
      // What the last writer was told is the file's version now, and both entries are in it.
      const after = await http(port, "GET", "shared.json");
      assert.equal(tagOf(after.etag), last, `${what}: the answer names the file as it is`);
      const entries = JSON.parse(after.body).entries;
      assert.deepEqual(entries.slice(-2).sort(), [`d${round}`, `p${round}`].sort(), `${what}: both entries`);
      assert.equal(entries.length, 2 * round, `${what}: nothing lost`);
    }

    const entries = JSON.parse(readFileSync(file, "utf8")).entries;
    assert.equal(new Set(entries).size, 2 * ROUNDS);
    assert.deepEqual(readdirSync(dir).filter((f) => f.endsWith(".tmp")), [], "no temp file left");
    console.log(`page's write first: ${deskFirst}, service's PUT first: ${phoneFirst}`);
    await session.invoke("data_service_stop");
  });

  it("a text crosses the bridge unchanged both ways, beside the command's arguments", async () => {
    const text = `{"引号":"\\"","反斜杠":"\\\\","换行":"a\\nb"}\n\u0000\u0001\t🎨 第一章 "quoted" \\ end\n`.repeat(2000);
    const file = join(dir, "bridge.json");
    const r = await session.run(
      `const ipc = window.__KELBO_IPC__;
       const [path, text] = args;
       const wrote = await ipc.invoke('plugin:fs|write_text_file_if', { path, contents: text, expected: null });
       const plain = await ipc.invoke('plugin:fs|read_text_file', { path });
       const tagged = await ipc.invoke('plugin:fs|read_text_file_tagged', { path });
       await ipc.invoke('plugin:fs|write_text_file', { path: path + '.2', contents: text });
       return { wrote, plain: plain === text, tagged: tagged.contents === text, tag: tagged.tag === wrote.tag };`,
      file,
      text,
    );
    assert.deepEqual({ ...r, wrote: r.wrote.written }, { wrote: true, plain: true, tagged: true, tag: true });
    assert.equal(readFileSync(file, "utf8"), text);
    assert.equal(readFileSync(`${file}.2`, "utf8"), text);
    // Bytes that are not UTF-8 are refused by the plain read, never handed over replaced (the
    // page reads them as bytes); the tagged read of project files replaces each bad sequence.
    writeFileSync(join(dir, "latin1.txt"), Buffer.from([0x63, 0x61, 0x66, 0xe9]));
    const back = await session.run(
      `const plain = await window.__KELBO_IPC__.invoke('plugin:fs|read_text_file', { path: args[0] }).then(
         () => "read",
         (e) => String(e),
       );
       return [plain, (await window.__KELBO_IPC__.invoke('plugin:fs|read_text_file_tagged', { path: args[0] })).contents]`,
      join(dir, "latin1.txt"),
    );
    assert.deepEqual(back, ["文件不是 UTF-8 编码的文本", "caf\ufffd"]);
    // A text with a lone surrogate is refused whole, never written cut short at it.
    const cut = await session.invoke("plugin:fs|write_text_file", { path: join(dir, "cut.txt"), contents: "a\ud800b" });
    assert.ok(cut.err, JSON.stringify(cut));
    assert.equal(existsSync(join(dir, "cut.txt")), false);
  });

  it("temp files a killed write left are gone once the project folder is opened again", async () => {
    const left = [
      "project.json.0123456789abcdef.tmp",
      "project.json.tmp",
      `canvases/${CANVAS}.json.fedcba9876543210.tmp`,
      "director/scene.json.tmp",
    ];
    mkdirSync(join(dir, "director"), { recursive: true });
    for (const rel of left) writeFileSync(join(dir, rel), "{ cut off");
    // A file of the user's that only looks like one stays.
    writeFileSync(join(dir, "notes.tmp"), "mine");
    await session.end();
    session = await startSession(desktop);
    await pressElement(session, `.project-card[data-project-id="${PROJECT}"]`);
    await waitFor(() => left.every((rel) => !existsSync(join(dir, rel))), "the crash-left temp files removed");
    assert.equal(readFileSync(join(dir, "notes.tmp"), "utf8"), "mine");
    assert.ok(JSON.parse(readFileSync(join(dir, "project.json"), "utf8")).id === PROJECT);
  });
});
