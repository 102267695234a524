import { BUILD_NUMBER } from "../buildInfo";
import { hostOf, MAKER_LINKS } from "../settings/links";
import { ABOUT_TEXTS as T } from "./texts";

const two = (n: number) => String(n).padStart(2, "0");

/** YYYY-MM-DD HH:MM in local time, or the text itself when it is no time. */
export function formatBuildTime(text: string): string {
  const t = new Date(text);
  if (!text || Number.isNaN(t.getTime())) return text;
  return `${t.getFullYear()}-${two(t.getMonth() + 1)}-${two(t.getDate())} ${two(t.getHours())}:${two(t.getMinutes())}`;
}

export function readRuntimeInfo(
  ua: string = navigator.userAgent,
  platform: string = navigator.platform,
): { webview: string; system: string } {
  const edg = /Edg\/([\d.]+)/.exec(ua);
  const webview = edg ? `WebView2 ${edg[1]}` : "—";
  const name = /Windows NT 10/.test(ua)
    ? "Windows 11/10"
    : /Mac OS X/.test(ua)
      ? "macOS"
      : /Linux/.test(ua)
        ? "Linux"
        : platform || "";
  const cpu = /ARM64/i.test(ua) ? "ARM64" : /Win64|WOW64|x64/.test(ua) ? "x64" : "";
  const system = [name, cpu].filter(Boolean).join(" · ") || "—";
  return { webview, system };
}

export function diagnosticsText(p: {
  effective: string;
  shell: string;
  beta: boolean;
  buildTime: string;
  pack: string;
  webview: string;
  system: string;
}): string {
  return [
    T.diagTitle,
    T.diagVersion + p.effective,
    T.diagChannel + (p.beta ? T.diagBeta : T.diagStable),
    T.diagShell + p.shell,
    T.diagBuildNumber + BUILD_NUMBER,
    T.diagBuildTime + p.buildTime,
    T.diagPack + (p.pack || T.builtIn),
    T.diagWebview + p.webview,
    T.diagSystem + p.system,
  ].join("\n");
}

export const ABOUT_LINKS = [
  { label: "官网", shown: hostOf(MAKER_LINKS.site), href: MAKER_LINKS.site },
  { label: "使用文档", shown: hostOf(MAKER_LINKS.docs), href: MAKER_LINKS.docs },
  { label: "协议", shown: "用户服务协议 · 隐私政策 · AI 内容规范", href: MAKER_LINKS.terms },
  { label: "反馈问题", shown: MAKER_LINKS.mail, href: `mailto:${MAKER_LINKS.mail}` },
];
