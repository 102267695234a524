import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { TextModelEntry } from "../../studio/textModels";
import { desktopPage, phonePage } from "../../tests/support/storageModes";
import { makeProject, type Project } from "../../canvas/model/records";

const models = vi.hoisted(() => ({ list: [] as TextModelEntry[] }));
vi.mock("../../studio/textModels", () => ({ listTextModels: () => models.list }));

const MODEL: TextModelEntry = {
  key: "deepseek::chat",
  providerId: "deepseek",
  providerName: "DeepSeek",
  modelId: "chat",
  alias: "V3",
};

afterEach(() => {
  cleanup();
  localStorage.clear();
  models.list = [];
});

/** The screens and stores of a page loaded in the mode set up just before. */
async function load() {
  const [{ useAppStore }, account, studio, home, list, texts] = await Promise.all([
    import("../../canvas/model/appStore"),
    import("../../frame/account/useAccountStore"),
    import("../../studio/studioStore"),
    import("./WorkbenchHome"),
    import("./ProjectList"),
    import("./viewTexts"),
  ]);
  await useAppStore.getState().bootstrapFromDisk();
  const setActiveTab = vi.fn();
  studio.useStudioStore.setState({ setActiveTab });
  const openDialog = vi.fn();
  account.useAccountStore.setState({ openDialog });
  const signIn = () => account.useAccountStore.setState({ loggedIn: true });
  return { useAppStore, setActiveTab, openDialog, signIn, ...home, ...list, texts };
}

const studioOf = (p: Project | undefined) => p?.studio as unknown as Record<string, unknown>;

describe("the idea box", () => {
  async function send(text: string) {
    const page = await load();
    const onToast = vi.fn();
    render(<page.WorkbenchHome onToast={onToast} />);
    const box = screen.getByPlaceholderText("输入想法、剧本或上传参考，让 Agent 帮你搭建画布…");
    fireEvent.change(box, { target: { value: text } });
    fireEvent.keyDown(box, { key: "Enter" });
    return { ...page, onToast, box };
  }

  it.each([
    ["an idea of 199 characters", "月".repeat(10) + "\n\n" + "光".repeat(187), "idea", 199, []],
    ["a text of 50000 characters", "风".repeat(50000), "paste", 50000, []],
    [
      "a text of 80000 characters keeps 50000, told",
      "海".repeat(80000),
      "paste",
      50000,
      [["文本超长，超出 5 万字的部分未读入"]],
    ],
  ])("%s starts a story project in the studio", async (_n, text, type, kept, toasts) => {
    desktopPage();
    models.list = [MODEL];
    localStorage.setItem("kelbo:homeTextModel", "deepseek::chat");
    const page = await load();
    page.signIn();
    const onToast = vi.fn();
    render(<page.WorkbenchHome onToast={onToast} />);
    const box = screen.getByPlaceholderText("输入想法、剧本或上传参考，让 Agent 帮你搭建画布…");
    fireEvent.change(box, { target: { value: text } });
    fireEvent.keyDown(box, { key: "Enter" });
    await waitFor(() => expect(page.useAppStore.getState().studioView).toBe(true));
    const s = page.useAppStore.getState();
    const p = s.getActiveProject()!;
    expect(p.name).toBe(text.replace(/\s+/g, " ").slice(0, 20));
    const studio = studioOf(p);
    expect(studio.pendingSource).toEqual({ type, text: text.slice(0, kept) });
    expect(studio.featureModelPrefs).toEqual({ outline: "deepseek::chat" });
    expect(studio.stepDone).toMatchObject({ creative: true, outline: false });
    expect(s.view).toBe("canvas");
    // The folder came from the documents folder and is now the last one used.
    expect(s.projectDirs[p.id]).toBe(`/home/user/Document/Kelbo/${p.name}`);
    expect(localStorage.getItem("qelvanto:lastProjectParentDir")).toBe("/home/user/Document/Kelbo");
    await waitFor(() => expect(page.setActiveTab).toHaveBeenCalledWith("creative"));
    expect(onToast.mock.calls).toEqual(toasts);
  });

  it.each([
    ["signed out", false, [MODEL], "登录后才能使用 AI 成片", true],
    ["no usable text model", true, [], "请先在「设置 → 文本模型」配置厂商 Key", false],
  ])("%s: nothing is created", async (_n, signedIn, list, toast, dialog) => {
    desktopPage();
    models.list = list;
    const page = await load();
    if (signedIn) page.signIn();
    const onToast = vi.fn();
    render(<page.WorkbenchHome onToast={onToast} />);
    const box = screen.getByPlaceholderText("输入想法、剧本或上传参考，让 Agent 帮你搭建画布…");
    fireEvent.change(box, { target: { value: "一个想法" } });
    fireEvent.click(screen.getByTitle("输入想法直达剧本工作台"));
    expect(onToast).toHaveBeenCalledWith(toast);
    expect(page.openDialog).toHaveBeenCalledTimes(dialog ? 1 : 0);
    expect(page.useAppStore.getState().projects).toHaveLength(0);
  });

  it("an empty box opens the new-project dialog; the picker names the chosen model or none", async () => {
    desktopPage();
    const { box } = await send("   ");
    expect(screen.getByText("新建项目")).toBeInTheDocument();
    expect(screen.getByTitle("本次大纲/剧本生成用的文本模型")).toHaveTextContent("未配置文本模型");
    expect(box).toBeInTheDocument();
  });

  it("the browser mode refuses file import and folder choice", async () => {
    window.history.replaceState(null, "", "/");
    vi.resetModules();
    delete window.__KELBO_IPC__;
    delete window.__KELBO_REMOTE_DATA__;
    const page = await load();
    const onToast = vi.fn();
    render(<page.WorkbenchHome onToast={onToast} />);
    fireEvent.click(screen.getByText("导入小说"));
    fireEvent.click(screen.getByTitle("选择项目保存位置"));
    expect(onToast.mock.calls).toEqual([["浏览器模式暂不支持上传文件"], ["浏览器模式无本地目录"]]);
    expect(screen.queryByText("打开本地项目")).toBeNull();
  });
});

describe("a novel through 导入小说", () => {
  it("tells of replaced characters and of the cut, and keeps the first 50000", async () => {
    const shell = desktopPage();
    models.list = [MODEL];
    const novel = "第一章 风起。" + "海".repeat(120000);
    const bytes = new TextEncoder().encode(novel);
    // One stray byte in the UTF-8 text, after the chapter's title.
    const damaged = Uint8Array.from([...bytes.subarray(0, 19), 0xff, ...bytes.subarray(19)]);
    shell.disk.put("/home/user/novel.txt", damaged);
    const page = await load();
    page.signIn();
    const onToast = vi.fn();
    render(<page.WorkbenchHome onToast={onToast} />);
    shell.answerDialogs("/home/user/novel.txt");
    fireEvent.click(screen.getByText("导入小说"));
    await screen.findByText("约 12.0 万字");
    expect(screen.getAllByRole("note").map((n) => n.textContent)).toEqual([
      "有 1 处无法识别的字符已替换为 \ufffd",
      "文本超长，超出 5 万字的部分未读入",
    ]);
    fireEvent.click(screen.getByText("开始创作"));
    await waitFor(() => expect(page.useAppStore.getState().studioView).toBe(true));
    const source = studioOf(page.useAppStore.getState().getActiveProject())?.pendingSource as {
      text: string;
    };
    expect(source.text).toHaveLength(50000);
    expect(source.text.startsWith("第一章 风起。\ufffd海")).toBe(true);
    expect(onToast.mock.calls).toEqual([["文本超长，超出 5 万字的部分未读入"]]);
  });
});

describe("the new-project dialog on the desktop", () => {
  it("proposes the documents folder's Kelbo, shows the planned folder and creates the project there", async () => {
    const shell = desktopPage();
    const page = await load();
    render(<page.WorkbenchHome onToast={vi.fn()} />);
    fireEvent.click(screen.getByText("新建画布"));
    await screen.findByText("/home/user/Document/Kelbo");
    const name = screen.getByPlaceholderText("未命名项目");
    expect(name).toHaveFocus();
    fireEvent.change(name, { target: { value: "月光:第一集" } });
    expect(
      screen.getByText("将在 /home/user/Document/Kelbo/月光第一集 中创建项目文件"),
    ).toBeInTheDocument();
    fireEvent.keyDown(name, { key: "Enter" });
    await waitFor(() => expect(page.useAppStore.getState().view).toBe("canvas"));
    expect(shell.disk.exists("/home/user/Document/Kelbo/月光第一集/project.json")).toBe(true);
    expect(localStorage.getItem("qelvanto:lastProjectParentDir")).toBe("/home/user/Document/Kelbo");
  });

  it("a chosen folder is normalised and used; a failure keeps the dialog open", async () => {
    const shell = desktopPage();
    const page = await load();
    const onToast = vi.fn();
    render(<page.WorkbenchHome onToast={onToast} />);
    fireEvent.click(screen.getByText("新建画布"));
    shell.answerDialogs("C:\\Users\\me\\Stories\\");
    fireEvent.click(await screen.findByText("浏览"));
    await screen.findByText("C:/Users/me/Stories");
    expect(shell.dialogsShown[0].args).toMatchObject({
      directory: true,
      title: "选择项目存放位置",
    });
    // The fake disk refuses a Windows path, as a folder that cannot be made.
    fireEvent.click(screen.getByText("创建项目"));
    await waitFor(() => expect(onToast).toHaveBeenCalled());
    expect(screen.getByText("创建项目")).not.toBeDisabled();
    expect(page.useAppStore.getState().projects).toHaveLength(0);
  });
});

describe("texts of the import dialog", () => {
  it.each([
    [23456, "约 2.3 万字"],
    [10000, "约 1.0 万字"],
    [9999, "约 9999 字"],
  ])("%i characters read %j", async (n, text) => {
    const { WORKBENCH_TEXTS } = await import("./viewTexts");
    expect(WORKBENCH_TEXTS.length(n)).toBe(text);
  });

  it.each([
    ["三体.docx", "三体"],
    [" .txt", "未命名项目"],
    ["README", "README"],
  ])("the file %j proposes the name %j", async (file, name) => {
    const { nameFromFile } = await import("./sourceProject");
    expect(nameFromFile(file)).toBe(name);
  });
});

describe("recent cards and the project list", () => {
  function seed(page: Awaited<ReturnType<typeof load>>, n: number) {
    const projects = Array.from({ length: n }, (_, i) => ({
      ...makeProject(`项目 ${i + 1}`),
      updatedAt: 1_000_000 + i,
    }));
    act(() => page.useAppStore.setState({ projects }));
    return projects;
  }

  it("the workbench shows the 7 most recent of 30, the list all 30; a card opens its project", async () => {
    window.history.replaceState(null, "", "/");
    vi.resetModules();
    delete window.__KELBO_IPC__;
    const page = await load();
    const projects = seed(page, 30);
    const { unmount } = render(<page.WorkbenchHome onToast={vi.fn()} />);
    const shown = [...document.querySelectorAll(".project-card .project-name")].map(
      (e) => e.textContent,
    );
    expect(shown).toEqual([
      "项目 30",
      "项目 29",
      "项目 28",
      "项目 27",
      "项目 26",
      "项目 25",
      "项目 24",
    ]);
    unmount();
    render(<page.ProjectList onToast={vi.fn()} />);
    expect(document.querySelectorAll(".project-card")).toHaveLength(30);
    fireEvent.click(screen.getByText("项目 3"));
    expect(page.useAppStore.getState()).toMatchObject({
      view: "canvas",
      activeProjectId: projects[2].id,
    });
  });

  it("batch delete removes the checked projects from the list and the registry, not from disk", async () => {
    const shell = desktopPage();
    const page = await load();
    for (const name of ["甲", "乙", "丙"])
      await page.useAppStore.getState().createProject(name, "/home/user/Kelbo");
    const onToast = vi.fn();
    render(<page.ProjectList onToast={onToast} />);
    fireEvent.click(screen.getByTitle("批量操作"));
    fireEvent.click(screen.getByText("甲"));
    fireEvent.click(screen.getByText("丙"));
    expect(screen.getByText("已选 2 项")).toBeInTheDocument();
    fireEvent.click(screen.getByText("删除"));
    expect(page.useAppStore.getState().projects.map((p) => p.name)).toEqual(["乙"]);
    expect(onToast).toHaveBeenCalledWith("已删除 2 个项目");
    const registry = JSON.parse(localStorage.getItem("qelvanto:recentProjects")!);
    expect(registry.items.map((i: { name: string }) => i.name)).toEqual(["乙"]);
    expect(shell.disk.exists("/home/user/Kelbo/甲/project.json")).toBe(true);
    expect(screen.queryByText("已选 2 项")).toBeNull();
  });

  it("the time drop-down goes back to 全部; a date switches to the custom range", async () => {
    window.history.replaceState(null, "", "/");
    vi.resetModules();
    delete window.__KELBO_IPC__;
    const page = await load();
    act(() =>
      page.useAppStore.setState({
        projects: [
          { ...makeProject("新"), updatedAt: Date.now() },
          { ...makeProject("旧"), updatedAt: new Date(2020, 0, 1).getTime() },
        ],
      }),
    );
    render(<page.ProjectList onToast={vi.fn()} />);
    const names = () => [...document.querySelectorAll(".project-name")].map((e) => e.textContent);
    fireEvent.click(screen.getByText("时间"));
    fireEvent.click(screen.getByText("最近一周"));
    expect(names()).toEqual(["新"]);
    fireEvent.click(screen.getByText("时间"));
    fireEvent.click(screen.getByText("全部"));
    expect(names()).toEqual(["新", "旧"]);
    fireEvent.click(screen.getByText("时间"));
    fireEvent.change(screen.getByLabelText("截止日期"), { target: { value: "2021-01-01" } });
    expect(names()).toEqual(["旧"]);
    expect(screen.getByText("21-01-01")).toBeInTheDocument();
  });

  it.each([
    ["desktop: opens the new-project dialog", "desktop"],
    ["browser: creates and opens 未命名项目", "browser"],
  ])("the list's 新建画布 on the %s", async (_n, mode) => {
    if (mode === "desktop") desktopPage();
    else {
      window.history.replaceState(null, "", "/");
      vi.resetModules();
      delete window.__KELBO_IPC__;
    }
    const page = await load();
    render(<page.ProjectList onToast={vi.fn()} />);
    fireEvent.click(screen.getByText("新建画布"));
    if (mode === "desktop") {
      expect(await screen.findByText("新建项目")).toBeInTheDocument();
      expect(page.useAppStore.getState().projects).toHaveLength(0);
    } else {
      await waitFor(() => expect(page.useAppStore.getState().view).toBe("canvas"));
      expect(page.useAppStore.getState().getActiveProject()?.name).toBe("未命名项目");
    }
  });

  it("the card menu renames, removes from the list, and deletes the folder's project files", async () => {
    const shell = desktopPage();
    const page = await load();
    for (const name of ["留", "删"])
      await page.useAppStore.getState().createProject(name, "/home/user/Kelbo");
    const onToast = vi.fn();
    render(<page.ProjectList onToast={onToast} />);
    const card = (name: string) => screen.getByText(name).closest(".project-card") as HTMLElement;
    const menu = (name: string, item: string) => {
      fireEvent.contextMenu(card(name), { clientX: 40, clientY: 50 });
      fireEvent.click(screen.getByText(item));
    };

    const kept = card("留");
    menu("留", "修改名称");
    const field = kept.querySelector(".pc-rename input") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "  留下  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(page.useAppStore.getState().projects.map((p) => p.name)).toEqual(["留下", "删"]);
    expect(onToast).toHaveBeenLastCalledWith("已修改名称");

    menu("删", "删除项目");
    expect(screen.getByRole("alertdialog")).toHaveTextContent(
      "删除项目将删除「删」及其磁盘上的全部内容，不可恢复。确定删除？",
    );
    fireEvent.click(screen.getByText("删除"));
    await waitFor(() => expect(onToast).toHaveBeenLastCalledWith("已删除项目"));
    expect(shell.disk.exists("/home/user/Kelbo/删")).toBe(false);

    menu("留下", "移除项目");
    fireEvent.click(screen.getByText("移除"));
    expect(onToast).toHaveBeenLastCalledWith("已移除项目");
    expect(page.useAppStore.getState().projects).toHaveLength(0);
    expect(shell.disk.exists("/home/user/Kelbo/留/project.json")).toBe(true);
    expect(screen.getByText("没有匹配的项目")).toBeInTheDocument();
  });

  it("on the phone the card's 删除项目 is disabled with its reason", async () => {
    phonePage();
    const page = await load();
    act(() => page.useAppStore.setState({ projects: [makeProject("远程")] }));
    render(<page.ProjectList onToast={vi.fn()} />);
    fireEvent.click(screen.getByTitle("更多操作"));
    const item = screen.getByText("删除项目");
    expect(item).toBeDisabled();
    expect(item).toHaveAttribute("title", "请在电脑端删除项目");
    expect(screen.getByText("打开路径")).toHaveAttribute("title", "浏览器模式无本地目录");
  });
});

describe("the phone home", () => {
  it.each([
    ["loading with nothing cached: four placeholder cards", "loading", 4],
    ["loaded and empty: none", "ok", 0],
  ] as const)("%s", async (_n, status, placeholders) => {
    phonePage();
    const { useAppStore } = await import("../../canvas/model/appStore");
    const { PhoneHome } = await import("./PhoneHome");
    useAppStore.setState({ remoteListStatus: status, projects: [] });
    render(<PhoneHome onToast={vi.fn()} />);
    expect(document.querySelectorAll(".m-placeholder")).toHaveLength(placeholders);
    expect(screen.getByText("新建项目")).toBeInTheDocument();
  });

  it("a project known from the cache says it waits for the computer, and opens once its files are read", async () => {
    localStorage.setItem(
      "kelbo:remoteProjectsCache",
      JSON.stringify({
        ts: 1,
        items: [
          { id: "p1", name: "缓存的", createdAt: 1, updatedAt: 1, canvasCount: 2, cover: null },
        ],
      }),
    );
    const service = phonePage({
      projects: [{ id: "p1", name: "缓存的", dir: "/home/user/Kelbo/缓存的", updatedAt: 1 }],
    });
    let answer = () => {};
    const held = new Promise<void>((ok) => (answer = ok));
    service.beforeRequest(() => held);
    service.disk.put(
      "/home/user/Kelbo/缓存的/project.json",
      JSON.stringify({
        id: "p1",
        name: "缓存的",
        canvases: [{ id: "c1", file: "canvases/c1.json" }],
      }),
    );
    service.disk.put(
      "/home/user/Kelbo/缓存的/canvases/c1.json",
      JSON.stringify({ id: "c1", name: "一" }),
    );
    const { useAppStore } = await import("../../canvas/model/appStore");
    const { PhoneHome } = await import("./PhoneHome");
    const started = useAppStore.getState().bootstrapFromDisk();
    render(<PhoneHome onToast={vi.fn()} />);
    const card = await screen.findByText("缓存的");
    expect(screen.getByText("等待电脑响应…")).toBeInTheDocument();
    fireEvent.click(card);
    expect(useAppStore.getState().view).not.toBe("canvas");
    service.beforeRequest(null);
    answer();
    await act(() => started);
    expect(useAppStore.getState()).toMatchObject({ view: "canvas", activeProjectId: "p1" });
    expect(screen.queryByText("等待电脑响应…")).toBeNull();
  });

  it.each([
    ["https://app.kelbo.test/home", "https://app.kelbo.test/home"],
    ["/mine", "http://127.0.0.1:5000/mine"],
    ["javascript:alert(1)", "http://127.0.0.1:5000/app-m/"],
    [null, "http://127.0.0.1:5000/app-m/"],
  ])("back to the app with the stored address %j goes to %j", async (stored, address) => {
    const { backAddress } = await import("./PhoneHome");
    expect(backAddress(stored, "http://127.0.0.1:5000/?mobile=1")).toBe(address);
  });
});

describe("the text-model picker", () => {
  const second: TextModelEntry = {
    ...MODEL,
    key: "volc::doubao",
    providerName: "火山引擎",
    alias: "豆包",
  };

  it("names the stored model, lists all, stores a choice and closes on Escape", async () => {
    desktopPage();
    models.list = [MODEL, second];
    localStorage.setItem("kelbo:homeTextModel", "volc::doubao");
    const page = await load();
    render(<page.WorkbenchHome onToast={vi.fn()} />);
    const button = screen.getByTitle("本次大纲/剧本生成用的文本模型");
    expect(button).toHaveTextContent("火山引擎 · 豆包");
    fireEvent.click(button);
    fireEvent.click(screen.getByText("DeepSeek · V3"));
    expect(localStorage.getItem("kelbo:homeTextModel")).toBe("deepseek::chat");
    expect(button).toHaveTextContent("DeepSeek · V3");
    expect(document.querySelector(".tm-menu")).toBeNull();
    fireEvent.click(button);
    expect(document.querySelector(".tm-menu")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".tm-menu")).toBeNull();
  });

  it("an unknown stored key falls back to the first model", async () => {
    const { chosenModel } = await import("./TextModelPicker");
    expect(chosenModel([MODEL, second], "gone::x")?.key).toBe("deepseek::chat");
    expect(chosenModel([], "gone::x")).toBeNull();
  });
});
