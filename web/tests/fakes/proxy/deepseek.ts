// DeepSeek behind the proxy: chat completions.
import { chatReply, scriptedModule, type ScriptedModule } from "./scripted";

export function deepseekFake(): ScriptedModule {
  return scriptedModule([
    { method: "POST", path: /^\/chat\/completions$/, replies: [chatReply("深度回答")] },
  ]);
}
