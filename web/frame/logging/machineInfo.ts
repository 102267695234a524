import { APP_VERSION } from "../buildInfo";

export interface MachineInfo {
  os: string;
  platform: string;
  userAgent: string;
  language: string;
  timezone: string;
  cpuCores: number | null;
  deviceMemoryGB: number | null;
  gpu: string;
  screen: { width: number | null; height: number | null; dpr: number };
  webview2: string;
  appVersion: string;
}

// What web views answer in place of the machine's graphics when they keep it from pages:
// WebKit names every machine's graphics "Apple GPU" and its renderer "WebKit WebGL".
const GENERIC_RENDERERS = new Set(["webkit webgl", "webkit", "mozilla", "generic renderer", ""]);

/** The graphics as the web view reports them, or nothing when it reports only a stand-in. */
export function reportedGpu(renderer: string, userAgent: string): string {
  const text = renderer.trim();
  if (GENERIC_RENDERERS.has(text.toLowerCase())) return "";
  // The stand-in is true only on a Mac.
  if (text === "Apple GPU" && !userAgent.includes("Mac OS X")) return "";
  return text;
}

function gpuRenderer(): string {
  try {
    const canvas = document.createElement("canvas");
    const gl = (canvas.getContext("webgl") ??
      canvas.getContext("experimental-webgl")) as WebGLRenderingContext | null;
    if (!gl) return "";
    const ext = gl.getExtension("WEBGL_debug_renderer_info");
    const text = String(gl.getParameter(ext ? ext.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "");
    gl.getExtension("WEBGL_lose_context")?.loseContext();
    return text;
  } catch {
    return "";
  }
}

function osName(userAgent: string, platform: string): string {
  if (userAgent.includes("Windows NT 10")) return "Windows 10/11";
  if (userAgent.includes("Mac OS X")) return "macOS";
  if (userAgent.includes("Linux")) return "Linux";
  return platform || "unknown";
}

export function machineInfo(): MachineInfo {
  const nav = (typeof navigator === "undefined" ? {} : navigator) as Partial<Navigator> & {
    deviceMemory?: number;
  };
  const userAgent = nav.userAgent ?? "";
  const platform = nav.platform ?? "";
  let timezone = "";
  try {
    timezone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
  } catch {
    timezone = "";
  }
  const edg = /Edg\/([\d.]+)/.exec(userAgent);
  return {
    os: osName(userAgent, platform),
    platform,
    userAgent,
    language: nav.language ?? "",
    timezone,
    cpuCores: typeof nav.hardwareConcurrency === "number" ? nav.hardwareConcurrency : null,
    deviceMemoryGB: typeof nav.deviceMemory === "number" ? nav.deviceMemory : null,
    gpu: reportedGpu(gpuRenderer(), userAgent),
    screen: {
      width: typeof screen !== "undefined" && screen.width ? screen.width : null,
      height: typeof screen !== "undefined" && screen.height ? screen.height : null,
      dpr: typeof window !== "undefined" && window.devicePixelRatio ? window.devicePixelRatio : 1,
    },
    webview2: edg ? `WebView2 ${edg[1]}` : "",
    appVersion: APP_VERSION,
  };
}
