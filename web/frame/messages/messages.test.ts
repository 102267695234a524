import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeFetch, okReply, type FakeReply, type SeenRequest } from "../../tests/support/fakeFetch";
import { setAuthToken } from "../api/session";
import { resetTokenStoreForTests } from "../api/tokenStore";
import { useAccountStore } from "../account/useAccountStore";
import { messageLimit } from "./messageApi";
import { formatMessageTime, messageExcerpt, normalizeMessages } from "./messageFormat";
import { startMessagePolling } from "./messagePolling";
import { useMessageStore } from "./useMessageStore";
import { UNTIL } from "../../tests/waits";

const msg = (id: number, read = false) => ({
  id,
  title: `t${id}`,
  body: `b${id}`,
  read,
  createdAt: "",
});

/** A message server: `unread`/`latestId` for the count, `list` newest first. */
function messageServer(state: {
  unread: number;
  latestId: number;
  list: ReturnType<typeof msg>[];
  readAnswer?: unknown;
}) {
  return installFakeFetch((req: SeenRequest): FakeReply => {
    if (req.path === "/me/messages/unread-count")
      return okReply({ unread: state.unread, latestId: state.latestId });
    if (req.path === "/me/messages") {
      const limit = Number(req.query.get("limit"));
      const before = req.query.get("beforeId");
      const rest = before ? state.list.filter((m) => m.id < Number(before)) : state.list;
      return okReply({
        items: rest.slice(0, limit),
        hasMore: rest.length > limit,
        unread: state.unread,
      });
    }
    if (req.path === "/me/messages/read") return okReply(state.readAnswer ?? null);
    return { status: 404 };
  });
}

beforeEach(() => {
  localStorage.clear();
  resetTokenStoreForTests(false);
  setAuthToken("tok");
  useAccountStore.setState({ user: { id: 7 }, loggedIn: true });
  useMessageStore.getState().reset();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("refreshUnread and the toast", () => {
  it.each([
    [
      "already toasted",
      { unread: 3, latestId: 42, stored: "42", newestRead: false },
      { lists: 0, stored: "42", toast: null },
    ],
    [
      "newer and unread",
      { unread: 3, latestId: 43, stored: "42", newestRead: false },
      { lists: 1, stored: "43", toast: 43 },
    ],
    [
      "newer but already read",
      { unread: 3, latestId: 43, stored: "42", newestRead: true },
      { lists: 1, stored: "43", toast: null },
    ],
    [
      "nothing unread",
      { unread: 0, latestId: 43, stored: "", newestRead: false },
      { lists: 0, stored: null, toast: null },
    ],
  ])("%s", async (_name, given, want) => {
    if (given.stored) localStorage.setItem("kelbo:lastMessageToastId:7", given.stored);
    const seen = messageServer({
      unread: given.unread,
      latestId: given.latestId,
      list: [msg(given.latestId, given.newestRead)],
    });
    await useMessageStore.getState().refreshUnread();
    const s = useMessageStore.getState();
    expect([s.unread, s.latestId]).toEqual([given.unread, given.latestId]);
    expect(seen.filter((r) => r.path === "/me/messages")).toHaveLength(want.lists);
    if (want.lists)
      expect(seen.find((r) => r.path === "/me/messages")?.query.get("limit")).toBe("1");
    expect(localStorage.getItem("kelbo:lastMessageToastId:7")).toBe(want.stored);
    expect(s.toast?.id ?? null).toBe(want.toast);
  });

  it("shows no toast while the centre is open, and does nothing signed out", async () => {
    const seen = messageServer({ unread: 1, latestId: 5, list: [msg(5)] });
    useMessageStore.setState({ centerOpen: true });
    await useMessageStore.getState().refreshUnread();
    expect(useMessageStore.getState().toast).toBeNull();
    setAuthToken("");
    await useMessageStore.getState().refreshUnread();
    expect(seen).toHaveLength(2);
  });

  it("two users on one machine each get their own toast", async () => {
    messageServer({ unread: 1, latestId: 9, list: [msg(9)] });
    await useMessageStore.getState().refreshUnread();
    expect(useMessageStore.getState().toast?.id).toBe(9);
    useMessageStore.getState().reset();
    useAccountStore.setState({ user: { id: 8 } });
    await useMessageStore.getState().refreshUnread();
    expect(useMessageStore.getState().toast?.id).toBe(9);
    await useMessageStore.getState().refreshUnread();
    expect(localStorage.getItem("kelbo:lastMessageToastId:8")).toBe("9");
  });

  it("only the newest of overlapping polls writes", async () => {
    let answer = 0;
    const gates: (() => void)[] = [];
    installFakeFetch(async () => {
      const n = ++answer;
      await new Promise<void>((r) => gates.push(r));
      return okReply({ unread: n * 10, latestId: 0 });
    });
    const first = useMessageStore.getState().refreshUnread();
    const second = useMessageStore.getState().refreshUnread();
    await vi.waitFor(() => expect(gates).toHaveLength(2), UNTIL);
    gates[1]();
    await second;
    gates[0]();
    await first;
    expect(useMessageStore.getState().unread).toBe(20);
  });

  it("a poll failing after the session ended empties the store", async () => {
    useMessageStore.setState({ unread: 4, items: normalizeMessages([msg(1)]) });
    installFakeFetch(() => {
      setAuthToken("");
      return "throw";
    });
    await useMessageStore.getState().refreshUnread();
    expect(useMessageStore.getState()).toMatchObject({ unread: 0, items: [] });
  });
});

describe("centre, paging and read marks", () => {
  const list = [msg(30), msg(29, true), ...Array.from({ length: 20 }, (_, i) => msg(28 - i))];

  it("opens with 20, pages back without repeats, and marks read", async () => {
    const seen = messageServer({ unread: 21, latestId: 30, list });
    await useMessageStore.getState().openCenter();
    expect(useMessageStore.getState().items).toHaveLength(20);
    expect(useMessageStore.getState().hasMore).toBe(true);
    useMessageStore.setState((s) => ({ items: [...s.items, normalizeMessages([msg(10)])[0]] }));
    await useMessageStore.getState().loadMore();
    const ids = useMessageStore.getState().items.map((m) => m.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(seen.at(-1)?.query.get("beforeId")).toBe("10");
    expect(ids).toContain(9);
  });

  it.each([
    ["listed unread ids lower the count by the ones they cover", [30, 29, 999], undefined, 19],
    ["an id not listed sends the request but lowers nothing", [999], undefined, 21],
    ["the server's count wins", [30], { unread: 5 }, 5],
  ])("%s", async (_name, ids, readAnswer, want) => {
    const seen = messageServer({ unread: 21, latestId: 30, list, readAnswer });
    await useMessageStore.getState().openCenter();
    useMessageStore.setState({ unread: 21 });
    useMessageStore.setState((s) => ({ items: [...s.items, normalizeMessages([msg(29)])[0]] }));
    await useMessageStore.getState().markRead(ids);
    expect(seen.at(-1)?.body).toEqual({ ids });
    expect(useMessageStore.getState().unread).toBe(want);
  });

  it("ids marked read stay read when the server's list lags", async () => {
    messageServer({ unread: 2, latestId: 30, list });
    await useMessageStore.getState().openCenter();
    await useMessageStore.getState().markRead(30);
    await useMessageStore.getState().openCenter();
    expect(useMessageStore.getState().items.find((m) => m.id === 30)?.read).toBe(true);
  });

  it("markRead ignores ids that are not positive numbers", async () => {
    const seen = messageServer({ unread: 2, latestId: 30, list });
    await useMessageStore.getState().markRead([0, -1, Number.NaN]);
    expect(seen).toHaveLength(0);
  });

  it("mark all read", async () => {
    const seen = messageServer({ unread: 21, latestId: 30, list });
    await useMessageStore.getState().openCenter();
    await useMessageStore.getState().markAllRead();
    expect(seen.at(-1)?.body).toEqual({ all: true });
    expect(useMessageStore.getState().unread).toBe(0);
    expect(useMessageStore.getState().items.every((m) => m.read)).toBe(true);
  });
});

describe("polling", () => {
  it("polls at once, every 10 s, on the canvas view and on sign-in; sign-out resets", async () => {
    vi.useFakeTimers();
    const seen = messageServer({ unread: 1, latestId: 0, list: [] });
    let viewListener: (view: string) => void = () => {};
    const stop = startMessagePolling({ subscribeView: (l) => ((viewListener = l), () => {}) });
    const counts = () => seen.filter((r) => r.path === "/me/messages/unread-count").length;
    await vi.advanceTimersByTimeAsync(0);
    expect(counts()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(counts()).toBe(2);
    viewListener("projects");
    viewListener("canvas");
    await vi.advanceTimersByTimeAsync(0);
    expect(counts()).toBe(3);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(counts()).toBe(3);
    await vi.advanceTimersByTimeAsync(5_000);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(counts()).toBe(3);
    await vi.advanceTimersByTimeAsync(5_001);
    expect(counts()).toBe(4);
    useAccountStore.setState({ loggedIn: false });
    expect(useMessageStore.getState().unread).toBe(0);
    useAccountStore.setState({ loggedIn: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(counts()).toBe(5);
    stop();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(counts()).toBe(5);
  });
});

describe("formatting", () => {
  const now = new Date(2024, 4, 6, 15, 30, 0).getTime();
  it.each([
    ["", ""],
    ["不是日期", "不是日期"],
    [new Date(now - 30_000).toISOString(), "刚刚"],
    [new Date(now - 5 * 60_000).toISOString(), "5 分钟前"],
    [new Date(2024, 4, 6, 9, 5).toISOString(), "09:05"],
    [new Date(2024, 4, 5, 23, 59).toISOString(), "2024-05-05 23:59"],
    [new Date(now + 60_000).toISOString(), "15:31"],
  ])("time %s", (createdAt, want) => expect(formatMessageTime(createdAt, now)).toBe(want));

  it.each([
    ["  a \n\t b  ", "a b"],
    ["x".repeat(80), "x".repeat(80)],
    ["x".repeat(100), `${"x".repeat(80)}…`],
    ["", ""],
  ])("excerpt of %j", (body, want) => expect(messageExcerpt(body)).toBe(want));

  it.each([
    [undefined, 20],
    [0, 20],
    ["abc", 20],
    [-5, 1],
    [5, 5],
  ])("limit %s", (limit, want) => expect(messageLimit(limit)).toBe(want));

  it("drops items without a finite numeric id and fills defaults", () => {
    expect(normalizeMessages([null, "x", { id: "1" }, { id: Infinity }, { id: 3 }])).toEqual([
      { id: 3, title: "", body: "", linkUrl: "", level: "info", createdAt: "", read: false },
    ]);
  });
});
