import { describe, expect, it } from "vitest";
import { formatScriptText, parseScriptReply } from "./storyRules";

describe("a script reply's dialogue", () => {
  const lines = [
    { role: "林夏", line: "我回来了。" },
    { role: "周野", line: "十年了。" },
  ];
  it.each<[string, unknown, number]>([
    ["a list of role and line", lines, 0],
    ["one text", "林夏：我回来了。\n周野：十年了。", 0],
    ["a list of texts", ["林夏：我回来了。", "周野：十年了。"], 0],
    ["speaker and text, with an entry that holds no line", [...lines, { role: "周野" }], 1],
  ])("sent as %s reaches the script, and what holds no line is counted", (_, dialogue, unread) => {
    const [scene] = parseScriptReply(
      JSON.stringify({ scenes: [{ no: 1, heading: "夜·码头", action: "雨。", dialogue }] }),
    );
    expect(scene.dialogue).toEqual(lines);
    expect(scene.unreadLines).toBe(unread);
    expect(formatScriptText([scene])).toBe(
      "【场景 1】夜·码头\n雨。\n林夏：我回来了。\n周野：十年了。",
    );
  });
});
