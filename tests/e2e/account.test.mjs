// Sign-in in the real program against the fake maker's server: the tokens live in the secret
// store (a Secret Service on a private session bus), never in the web view's local storage, and
// the program is still signed in after a restart.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { join, startDesktop, startSession, waitFor } from "./harness.mjs";
import { startFakeMaker } from "./fakeMaker.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const TOKEN_KEYS = ["varneAuthToken", "varneRefreshToken"];

async function find(session, using, value) {
  const found = await session.call("POST", `/session/${session.sid}/element`, {
    using,
    value,
  });
  return found[ELEMENT];
}
// The page renders what a click opens a moment later, and may still be replacing the element
// that was found: both wait for the element, and try again while it is not there to act on.
// A refused action did nothing, so trying it again cannot act twice.
async function act(session, using, value, action, body) {
  let last = null;
  await waitFor(async () => {
    try {
      const id = await find(session, using, value);
      await session.call(
        "POST",
        `/session/${session.sid}/element/${id}/${action}`,
        body,
      );
      return true;
    } catch (e) {
      last = e;
      return false;
    }
  }, value).catch((e) => {
    throw last ?? e;
  });
}
const click = (session, using, value) =>
  act(session, using, value, "click", {});
const type = (session, selector, text) =>
  act(session, "css selector", selector, "value", { text });

// The signed-in button shows the avatar (here the nickname's first letter) before its label.
const signedIn = async (session) =>
  /我的账号$/.test((await accountLabel(session)) ?? "");
const accountLabel = (session) =>
  session
    .run("return document.querySelector('.account-btn')?.textContent ?? null")
    .catch(() => null);

const storedKeys = (session) => session.run("return Object.keys(localStorage)");
const secret = async (session, key) =>
  (await session.invoke("secret_get", { key })).ok;

/** Every file under `dir` whose bytes hold `text` in UTF-8 or UTF-16. */
function filesHolding(dir, text) {
  const needles = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  const hits = [];
  // A file that is gone by the time it is read holds nothing on disk any more.
  const gone = (e) => {
    if (e.code !== "ENOENT") throw e;
    return null;
  };
  const walk = (d) => {
    let names;
    try {
      names = readdirSync(d);
    } catch (e) {
      gone(e);
      return;
    }
    for (const name of names) {
      const p = join(d, name);
      let st;
      try {
        st = statSync(p);
      } catch (e) {
        gone(e);
        continue;
      }
      if (st.isDirectory()) walk(p);
      else if (st.isFile()) {
        let bytes;
        try {
          bytes = readFileSync(p);
        } catch (e) {
          gone(e);
          continue;
        }
        if (needles.some((n) => bytes.includes(n))) hits.push(p);
      }
    }
  };
  walk(dir);
  return hits;
}

describe("sign-in kept in the secret store", () => {
  let desktop;
  let maker;
  let session;

  before(async () => {
    maker = await startFakeMaker();
    desktop = await startDesktop({ sessionBus: true, testPage: true });
    session = await startSession(desktop);
    // The page honours a loopback API base from local storage; it is read on every request.
    await session.reload(`localStorage.setItem('kelbo:backendBase', args[0])`, maker.base);
    await waitFor(
      async () => (await accountLabel(session)) === "登录",
      "the sign-in button",
    );
  });
  after(async () => {
    await session?.end();
    await desktop?.stop();
    await maker?.close();
  });

  it("signs in through the dialog and writes the tokens to the secret store only", async () => {
    await click(session, "css selector", ".account-btn");
    await type(session, 'input[name="account"]', "user@kelbo.test");
    await type(session, 'input[name="password"]', "secret123");
    await click(session, "css selector", 'button[type="submit"]');
    await waitFor(() => signedIn(session), "signed in");
    assert.ok(
      maker.requests.some(
        (r) => r.method === "POST" && r.path === "/api/v1/auth/login",
      ),
    );

    const access = await waitFor(
      () => secret(session, "varneAuthToken"),
      "the access token in the secret store",
    );
    const refresh = await waitFor(
      () => secret(session, "varneRefreshToken"),
      "the refresh token in the secret store",
    );
    assert.match(access, /^acc-/);
    assert.match(refresh, /^ref-/);
    const keys = await storedKeys(session);
    for (const key of TOKEN_KEYS)
      assert.ok(!keys.includes(key), `${key} is not in local storage`);
    const values = await session.run(
      "return Object.values(localStorage).join('\\n')",
    );
    assert.ok(
      !values.includes(access) && !values.includes(refresh),
      "no token inside any stored value",
    );
  });

  it("is still signed in after a restart, with the token read from the secret store", async () => {
    const access = await secret(session, "varneAuthToken");
    await session.end();
    session = null;
    // Nothing the web view wrote to disk holds a token.
    assert.deepEqual(filesHolding(desktop.appData, access), []);

    const seen = maker.requests.length;
    session = await startSession(desktop);
    await waitFor(() => signedIn(session), "signed in after the restart");
    const me = maker.requests
      .slice(seen)
      .find((r) => r.path === "/api/v1/auth/me");
    assert.ok(me, "the restarted page asked for the profile");
    assert.equal(me.headers.authorization, `Bearer ${access}`);
    const keys = await storedKeys(session);
    for (const key of TOKEN_KEYS)
      assert.ok(!keys.includes(key), `${key} is not in local storage`);
  });

  it("signing out removes the tokens from the secret store", async () => {
    await click(session, "css selector", ".account-btn");
    await click(session, "xpath", "//button[normalize-space()='退出登录']");
    await waitFor(
      async () => (await accountLabel(session)) === "登录",
      "signed out",
    );
    for (const key of TOKEN_KEYS) {
      await waitFor(
        async () => (await secret(session, key)) === null,
        `${key} gone from the secret store`,
      );
    }
  });
});
