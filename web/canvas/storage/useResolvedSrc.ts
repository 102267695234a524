// Components show stored output values through this hook: the resolved URL once it is known,
// until then the previous answer (at first the value itself).
import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../model/appStore";
import { markShown, resolveAssetUrl } from "./assets";
import { activeProjectDir } from "../model/canvasChange";

type Src = string | string[] | null | undefined;

function firstAnswer(value: Src): string | string[] {
  if (Array.isArray(value)) return value.map((v) => v ?? "");
  return value ?? "";
}

function sameAnswer(a: string | string[], b: string | string[]): boolean {
  if (typeof a === "string" || typeof b === "string") return a === b;
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

export function useResolvedSrc(value: string): string;
export function useResolvedSrc(value: string[]): string[];
export function useResolvedSrc(value: Src): string | string[];
export function useResolvedSrc(value: Src): string | string[] {
  const dir = useAppStore(activeProjectDir);
  const [answer, setAnswer] = useState<string | string[]>(() => firstAnswer(value));
  const key = JSON.stringify(value ?? null);
  const shownRef = useRef<string[]>([]);

  useEffect(() => {
    let live = true;
    const list = Array.isArray(value) ? value : [value ?? ""];
    void Promise.all(list.map((v) => (v ? resolveAssetUrl(dir, v) : Promise.resolve("")))).then(
      (urls) => {
        if (!live) return;
        for (const u of shownRef.current) markShown(u, -1);
        shownRef.current = urls.filter((u) => u.startsWith("blob:"));
        for (const u of shownRef.current) markShown(u, 1);
        const next = Array.isArray(value) ? urls : urls[0];
        // The same answer keeps its object: a card would otherwise be drawn again for nothing,
        // which every card on view did once after mounting (most resolve to what they showed).
        setAnswer((shown) => (sameAnswer(shown, next) ? shown : next));
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `key` stands for the value: a list is compared by its text
  }, [key, dir]);

  useEffect(
    () => () => {
      for (const u of shownRef.current) markShown(u, -1);
      shownRef.current = [];
    },
    [],
  );
  return answer;
}
