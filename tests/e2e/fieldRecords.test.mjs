// Typing histories in the real program belong to the record they were typed for, pressed through
// the X server as a person does: the prompts of two cards, the scripts of two episodes and the
// names of two figures each share one field on screen; Ctrl+Z in the second record's field
// never puts the first record's text into it, and back on the first, Ctrl+Z undoes its own
// typing. The prompt editor's undo and redo around a line break (and with Chinese) give back
// exactly what was typed, and the card stores what the editor shows.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { clickWhenThere, join, kelboWindow, pointerClick, pressElement, startDesktop, startSession, waitFor, x11 } from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, cardRecord, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eFieldRecordsProj01";
const CANVAS = "e2eFieldRecordsCanv01";
const NAME = "字段归属";
const CARDS = {
  cat: { id: "e2eFieldRecordsCat001", prompt: "海边的猫" },
  dog: { id: "e2eFieldRecordsDog001", prompt: "山里的狗" },
  plain: { id: "e2eFieldRecordsPlain1", prompt: "" },
  chinese: { id: "e2eFieldRecordsHanzi1", prompt: "" },
};
const EPISODES = [
  { id: "e2eFieldRecordsEp1", index: 1, title: "第 1 集", synopsis: "来客", script: "第一集的剧本", status: "draft" },
  { id: "e2eFieldRecordsEp2", index: 2, title: "第 2 集", synopsis: "离开", script: "第二集的剧本", status: "draft" },
];

// The prompt as the editor shows it: text, line breaks (a marked last one holds none) and chips.
const SHOWN_PROMPT = `
  const walk = (el) => [...el.childNodes].map((n) =>
    n.nodeType === 3 ? n.nodeValue
      : n.tagName === "BR" ? (n.hasAttribute("data-tail") ? "" : "\\n")
      : n.classList?.contains("gs-chip") ? n.getAttribute("data-token")
      : walk(n)).join("");
  const el = document.querySelector(".node-genslot .gs-prompt-ce");
  return el ? walk(el) : null;`;

describe("typing histories of records that share a field, in the real program", () => {
  let desktop;
  let session;
  let wid;
  let dir;
  const inPage = (body, ...args) => session.run(body, ...args);
  const until = (body, what, ...args) => waitFor(() => inPage(body, ...args).catch(() => false), what, 120000);
  const press = (keys) => x11(desktop, "xdotool", ["key", "--clearmodifiers", keys]);
  const type = (text) => x11(desktop, "xdotool", ["type", "--delay", "60", text]);
  const stored = (file, pick) => {
    try {
      return pick(JSON.parse(readFileSync(join(dir, file), "utf8")));
    } catch {
      return undefined;
    }
  };
  const storedPrompt = (id) => stored(`canvases/${CANVAS}.json`, (c) => c.nodes.find((n) => n.id === id)?.prompt);
  const storedScript = (id) => stored("project.json", (p) => p.studio.episodes.find((e) => e.id === id)?.script);

  before(async () => {
    desktop = await startDesktop({ width: 1366, height: 768 });
    session = await startSession(desktop);
    dir = join(desktop.home, "Kelbo", NAME);
    const at = (i) => ({ x: 40 + (i % 2) * 380, y: 40 + Math.floor(i / 2) * 420 });
    writeProjectFolder(dir, {
      projectId: PROJECT,
      name: NAME,
      canvasId: CANVAS,
      assetFolders: true,
      canvas: {
        nodes: Object.values(CARDS).map((c, i) => cardRecord(c.id, "image", at(i), { title: c.id.slice(-5), prompt: c.prompt })),
        viewport: { x: 40, y: 20, zoom: 0.8 },
        viewportSet: true,
      },
    });
    const file = join(dir, "project.json");
    const studio = { outline: { text: "来客与离开", logline: "来客", synopsis: "来客" }, episodes: EPISODES };
    writeFileSync(file, JSON.stringify({ ...JSON.parse(readFileSync(file, "utf8")), studio }, null, 2));
    await inPage(RECENT_PROJECT_SCRIPT, PROJECT, NAME, dir, 2000);
    await session.reload();
    wid = await kelboWindow(desktop);
    await clickWhenThere(session, `.project-card[data-project-id="${PROJECT}"]`);
    await until("return document.querySelectorAll('.canvas-zone .react-flow__node').length === 4", "the four cards");
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  /** Focuses the card (its panel shows) and puts the caret at the end of its prompt. */
  async function promptOf(card) {
    const node = `.react-flow__node[data-id="${card.id}"]`;
    await pressElement(session, `${node} .node-head`);
    await until(
      "return !!document.querySelector(args[0] + '.selected') && !!document.querySelector('.node-genslot .gs-prompt-ce')",
      `the panel of ${card.id}`,
      node,
    );
    await pointerClick(desktop, session, wid, ".node-genslot .gs-prompt-ce");
    await until("return document.activeElement?.classList.contains('gs-prompt-ce')", "the prompt focused");
    press("ctrl+End");
  }
  const promptShows = (want, what) => until(`return (() => {${SHOWN_PROMPT}})() === args[0]`, what, want);

  it("Ctrl+Z in another card's prompt leaves it, and back on the first card undoes its own typing", async () => {
    const { cat, dog } = CARDS;
    await promptOf(cat);
    type("X");
    await promptShows(`${cat.prompt}X`, "the typing in the first card");
    await waitFor(() => storedPrompt(cat.id) === `${cat.prompt}X`, "the first card's prompt stored");

    await promptOf(dog);
    await promptShows(dog.prompt, "the second card's prompt");
    press("ctrl+z");
    type("Y");
    // the Y came after the Ctrl+Z: had it done anything, the prompt would not read so
    await promptShows(`${dog.prompt}Y`, "the second card's own typing after Ctrl+Z");
    press("ctrl+z");
    await promptShows(dog.prompt, "the second card's typing undone");
    await waitFor(() => storedPrompt(dog.id) === dog.prompt, "the second card's prompt stored as it was");
    assert.equal(storedPrompt(cat.id), `${cat.prompt}X`);

    await promptOf(cat);
    press("ctrl+z");
    await promptShows(cat.prompt, "the first card's typing undone in its own prompt");
    await waitFor(() => storedPrompt(cat.id) === cat.prompt, "the first card's prompt stored");
    assert.equal(storedPrompt(dog.id), dog.prompt);
  });

  for (const [card, typed, back] of [
    [CARDS.plain, ["ab", "cd"], ["ab\n", "ab", ""]],
    [CARDS.chinese, ["abc海边", "def"], ["abc海边\n", "abc海边", ""]],
  ]) {
    const full = typed.join("\n");
    it(`the prompt editor gives "${typed.join("⏎")}" back a step at a time, and whole`, async () => {
      await promptOf(card);
      type(typed[0]);
      await promptShows(typed[0], "the first line");
      press("Return");
      type(typed[1]);
      await promptShows(full, "both lines");
      for (const want of back) {
        press("ctrl+z");
        await promptShows(want, `undone to ${JSON.stringify(want)}`);
      }
      for (const want of [...back.slice(0, -1).reverse(), full]) {
        press("ctrl+shift+z");
        await promptShows(want, `redone to ${JSON.stringify(want)}`);
      }
      await waitFor(() => storedPrompt(card.id) === full, "the card stores what the editor shows");
      assert.equal(await inPage(`return (() => {${SHOWN_PROMPT}})()`), full);
    });
  }

  it("Ctrl+Z in another episode's script leaves it, and back on the first undoes its own typing", async () => {
    const [one, two] = EPISODES;
    const field = "textarea.story-script-text";
    const episode = async (ep) => {
      await pointerClick(desktop, session, wid, `.studio-ep-list li:nth-child(${ep.index}) .studio-ep`);
      await until("return document.querySelector(args[0])?.value === args[1]", `the script of ${ep.title}`, field, ep.script);
      await pointerClick(desktop, session, wid, field);
      press("ctrl+End");
    };
    const scriptShows = (want, what) => until("return document.querySelector(args[0])?.value === args[1]", what, field, want);
    await clickWhenThere(session, ".tb-view:not(.on)");
    await clickWhenThere(session, ".studio-step[data-tab='script']");
    await episode(one);
    type("X");
    await waitFor(() => storedScript(one.id) === `${one.script}X`, "the first episode's typing stored");

    await episode(two);
    press("ctrl+z");
    type("Y");
    await scriptShows(`${two.script}Y`, "the second episode's own typing after Ctrl+Z");
    press("ctrl+z");
    await scriptShows(two.script, "the second episode's typing undone");
    await waitFor(() => storedScript(two.id) === two.script, "the second episode's script stored as it was");
    assert.equal(storedScript(one.id), `${one.script}X`);

    await episode({ ...one, script: `${one.script}X` });
    press("ctrl+z");
    await scriptShows(one.script, "the first episode's typing undone");
    await waitFor(() => storedScript(one.id) === one.script, "the first episode's script stored");
    assert.equal(storedScript(two.id), two.script);
  });

  it("Ctrl+Z in another figure's name leaves it, and back on the first figure undoes its own typing", async () => {
    const box = '.character-inspector input[aria-label="角色名称"]';
    const clickText = (selector, text) =>
      inPage(
        `const end = Date.now() + 60000;
         for (;;) {
           const el = [...document.querySelectorAll(args[0])].find((e) => e.textContent.trim() === args[1]);
           if (el) { el.click(); return true; }
           if (Date.now() > end) throw new Error("nothing at " + args[0] + " " + args[1]);
           await new Promise((r) => setTimeout(r, 100));
         }`,
        selector,
        text,
      );
    const names = () =>
      inPage("return [...document.querySelectorAll('.scene-hierarchy [role=treeitem] .object-name')].map((e) => e.textContent)");
    const figure = async (name) => {
      // the row of the figure, found by its name, under the real pointer
      await until(
        `document.querySelectorAll("[data-e2e-row]").forEach((e) => e.removeAttribute("data-e2e-row"));
         const row = [...document.querySelectorAll(".scene-hierarchy [role=treeitem]")].find(
           (e) => e.querySelector(".object-name")?.textContent === args[0]);
         row?.setAttribute("data-e2e-row", "1");
         return !!row;`,
        `the row of ${name}`,
        name,
      );
      await pointerClick(desktop, session, wid, "[data-e2e-row]");
      await until("return document.querySelector(args[0])?.value === args[1]", `${name}'s name box`, box, name);
      await pointerClick(desktop, session, wid, box);
      press("End");
    };
    const boxShows = (want, what) => until("return document.querySelector(args[0])?.value === args[1]", what, box, want);
    // the desk opens from the canvas's side navigation
    if (!(await inPage(`return !!document.querySelector('button[data-label="导演台"]')`)))
      await clickWhenThere(session, ".tb-view:not(.on)");
    await clickWhenThere(session, 'button[data-label="导演台"]');
    await until("return !!document.querySelector('.director-canvas canvas')", "the stage");
    // the side panels show the hierarchy and the inspector
    const full = await inPage(
      `return [...document.querySelectorAll(".viewport-toolbar-button")].some(
         (b) => b.textContent.trim() === "全屏" && b.getAttribute("aria-pressed") === "true");`,
    );
    if (full) await clickText(".viewport-toolbar-button", "全屏");
    await clickText(".viewport-toolbar-button", "添加角色");
    await clickText(".viewport-add-menu [role='menuitem']", "女性素体");
    await until("return document.querySelectorAll('.scene-hierarchy [role=treeitem] .object-name').length >= 3", "the second figure");
    const [first, second] = (await names()).filter((n) => n.startsWith("角色"));
    assert.ok(first && second, `two figures: ${await names()}`);

    await figure(first);
    type("X");
    await boxShows(`${first}X`, "the first figure renamed");
    await figure(second);
    press("ctrl+z");
    type("Y");
    await boxShows(`${second}Y`, "the second figure's own typing after Ctrl+Z");
    press("ctrl+z");
    await boxShows(second, "the second figure's typing undone");
    assert.deepEqual((await names()).filter((n) => n.startsWith("角色")), [`${first}X`, second]);

    await figure(`${first}X`);
    press("ctrl+z");
    await boxShows(first, "the first figure's own typing undone");
    await until(
      "return JSON.stringify([...document.querySelectorAll('.scene-hierarchy [role=treeitem] .object-name')].map((e) => e.textContent).filter((n) => n.startsWith('角色'))) === args[0]",
      "both figures with their own names",
      JSON.stringify([first, second]),
    );
    await waitFor(
      () => {
        const objects = stored("director/scene.json", (s) => s.project.objects.map((o) => o.name)) ?? [];
        return objects.includes(first) && objects.includes(second) && !objects.some((n) => /X|Y/.test(n));
      },
      "the scene file with both names as they were",
    );
  });
});
