// Editing keys in the real program's text fields, pressed through the X server: text typed into
// the outline goes with Ctrl+Z and comes back with Ctrl+Shift+Z and Ctrl+Y, and the field's own
// context menu offers 撤销 and 重做 on top; what the field shows is what the project stores.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { after, before, describe, it } from "node:test";

import {
  clickWhenThere,
  join,
  kelboWindow,
  pointerClick,
  sleep,
  startDesktop,
  startSession,
  waitFor,
  windowGeometry,
  x11,
} from "./harness.mjs";
import { RECENT_PROJECT_SCRIPT, writeProjectFolder } from "./projectFolder.mjs";

const PROJECT = "e2eFieldKeysProject01";
const CANVAS = "e2eFieldKeysCanvas001";
const NAME = "按键大纲";
const LOGLINE = "复仇";
const FIELD = 'textarea[aria-label="剧情主线"]';

describe("editing keys in the real program's text fields", () => {
  let desktop;
  let session;
  let wid;
  let dir;
  const value = () => session.run("return document.querySelector(args[0])?.value ?? null", FIELD);
  const storedLogline = () => {
    try {
      return JSON.parse(readFileSync(join(dir, "project.json"), "utf8")).studio?.outline?.logline ?? null;
    } catch {
      return null;
    }
  };
  const press = (keys) => x11(desktop, "xdotool", ["key", "--clearmodifiers", keys]);
  const shows = (want, what) => waitFor(async () => (await value()) === want, what);

  before(async () => {
    desktop = await startDesktop({ width: 1366, height: 768 });
    session = await startSession(desktop);
    dir = join(desktop.home, "Kelbo", NAME);
    writeProjectFolder(dir, { projectId: PROJECT, name: NAME, canvasId: CANVAS });
    const file = join(dir, "project.json");
    const studio = { outline: { text: `主线：${LOGLINE}\n\n她回来了`, logline: LOGLINE, synopsis: "她回来了" } };
    writeFileSync(file, JSON.stringify({ ...JSON.parse(readFileSync(file, "utf8")), studio }, null, 2));
    await session.run(RECENT_PROJECT_SCRIPT, PROJECT, NAME, dir, 2000);
    await session.reload();
    wid = await kelboWindow(desktop);
    await clickWhenThere(session, `.project-card[data-project-id="${PROJECT}"]`);
    await clickWhenThere(session, ".tb-view:not(.on)");
    await clickWhenThere(session, ".studio-step[data-tab='outline']");
    await shows(LOGLINE, "the outline's logline card");
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
  });

  it("Ctrl+Z undoes typing in the outline; Ctrl+Shift+Z and Ctrl+Y redo it", async () => {
    await pointerClick(desktop, session, wid, FIELD);
    await session.run("const f = document.querySelector(args[0]); f.setSelectionRange(f.value.length, f.value.length); return null", FIELD);
    x11(desktop, "xdotool", ["type", "--delay", "40", "abc"]);
    await shows(`${LOGLINE}abc`, "the typed text");
    await waitFor(() => storedLogline() === `${LOGLINE}abc`, "the typed text stored");
    press("ctrl+z");
    await shows(LOGLINE, "the typing undone");
    await waitFor(() => storedLogline() === LOGLINE, "the undone text stored");
    press("ctrl+shift+z");
    await shows(`${LOGLINE}abc`, "the typing back after Ctrl+Shift+Z");
    press("ctrl+z");
    await shows(LOGLINE, "undone again");
    press("ctrl+y");
    await shows(`${LOGLINE}abc`, "the typing back after Ctrl+Y");
    await waitFor(() => storedLogline() === `${LOGLINE}abc`, "the redone text stored");
  });

  it("offers 撤销 and 重做 first in the field's context menu, each enabled when it can act", async () => {
    const menuAt = async () => {
      const r = await session.run(
        "const r = document.querySelector(args[0]).getBoundingClientRect(); return [r.x + 30, r.y + r.height / 2];",
        FIELD,
      );
      const at = windowGeometry(desktop, wid);
      x11(desktop, "xdotool", ["mousemove", "--sync", String(Math.round(at.X + r[0])), String(Math.round(at.Y + r[1])), "click", "3"]);
      await sleep(800);
    };
    await menuAt();
    const shot = join(tmpdir(), `kelbo-field-menu-${process.pid}.png`);
    x11(desktop, "import", ["-window", "root", shot]);
    console.log(`the field's context menu: ${shot}`);
    // the first entry is 撤销
    press("Down");
    press("Return");
    await shows(LOGLINE, "the typing undone from the menu");
    await menuAt();
    // nothing left to undo: 撤销 is greyed out, and the keys pass over it to 重做
    x11(desktop, "import", ["-window", "root", shot.replace(".png", "-redo.png")]);
    press("Down");
    press("Return");
    await shows(`${LOGLINE}abc`, "the typing back from the menu");
    assert.equal(await value(), `${LOGLINE}abc`);
  });
});
