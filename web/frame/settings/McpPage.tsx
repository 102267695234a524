import { SETTINGS_TEXTS } from "./texts";

export function McpPage() {
  return <div className="set-notice">{SETTINGS_TEXTS.mcpNotice}</div>;
}
