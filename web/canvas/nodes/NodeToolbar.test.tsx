import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createAppState, useAppStore } from "../model/appStore";
import { makeNode, makeProject, NODE_TYPES, type CanvasNode } from "../model/records";
import { NodeToolbar } from "./NodeToolbar";
import { registerMultiAngleDialog } from "./MultiAngleSeam";

afterEach(() => cleanup());

function show(over: Partial<CanvasNode> & { type: CanvasNode["type"] }, favorites: string[] = []) {
  const node = { ...makeNode(over.type, { x: 0, y: 0 }), id: "n", title: "镜头", ...over };
  const p = makeProject("工具栏");
  const favs = favorites.map((path) => ({
    path,
    kind: "images" as const,
    title: "",
    nodeId: "n",
    canvasId: null,
    category: "",
    addedAt: 1,
  }));
  useAppStore.setState({
    ...createAppState(),
    projects: [{ ...p, canvases: [{ ...p.canvases[0], nodes: [node] }], favorites: favs }],
    activeProjectId: p.id,
  });
  const def = NODE_TYPES[node.type];
  render(
    <NodeToolbar
      data={node}
      def={def}
      color={def.color}
      updateNode={useAppStore.getState().updateNode}
      outputSrc=""
    />,
  );
}

const btn = (name: string) => screen.queryByRole("button", { name });

describe("the node toolbar", () => {
  it("gives a generated video its tools and capture, disabled without output, and no replace", () => {
    show({ type: "video" });
    for (const name of ["提取音轨", "分离音视频", "截取片段", "截取视频帧"])
      expect(btn(name)).toHaveProperty("disabled", true);
    expect(btn("替换视频")).toBeNull();
  });

  it("offers replace on an uploaded audio node", () => {
    show({ type: "audio", isUpload: true, output: "assets/c/audio/a.m4a" });
    expect(btn("截取音频")).toHaveProperty("disabled", false);
    expect(btn("替换音频")).not.toBeNull();
  });

  it("keeps the multi-angle button disabled until a dialog is registered", () => {
    show({ type: "image", output: "assets/c/images/a.png" });
    expect(btn("多角度")).toHaveProperty("disabled", true);
    cleanup();
    const restore = registerMultiAngleDialog(() => <div role="dialog">多角度视图</div>);
    try {
      show({ type: "image", output: "assets/c/images/a.png" });
      fireEvent.click(btn("多角度")!);
      expect(screen.getByRole("dialog").textContent).toBe("多角度视图");
    } finally {
      restore();
    }
  });

  it("marks a list output as a favourite by its first entry", () => {
    show({ type: "image", output: ["assets/a.png", "assets/b.png"] }, ["assets/a.png"]);
    const fav = btn("取消收藏")!;
    expect(fav.className).toContain("on");
    expect(fav.getAttribute("data-label")).toBe("已收藏");
  });

  it("clears the override when the node's own type colour is picked", () => {
    show({ type: "video", colorOverride: "#fb923c" });
    fireEvent.click(btn("节点颜色")!);
    fireEvent.click(btn("#60a5fa")!);
    const node = useAppStore.getState().getActiveCanvas()!.nodes[0];
    expect(node.colorOverride).toBeNull();
  });

  it("tells a node without output that there is nothing to enlarge or favourite", () => {
    show({ type: "image" });
    fireEvent.click(btn("放大查看产物")!);
    expect(useAppStore.getState().toast).toBe("该节点还没有产物，暂无可放大的内容");
    fireEvent.click(btn("收藏到资产库")!);
    expect(useAppStore.getState().toast).toBe("该节点还没有产物，暂不能收藏");
  });
});
