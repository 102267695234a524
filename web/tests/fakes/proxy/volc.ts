// Volcano Ark behind the proxy: images one per request (parallel), and chat.
import { chatReply, scriptedModule, type ScriptedModule } from "./scripted";

export function volcFake(): ScriptedModule {
  let n = 0;
  return scriptedModule([
    {
      method: "POST",
      path: /^\/images\/generations$/,
      replies: [
        (call) => ({
          body: { data: [{ url: `https://volc.example/img-${call.json?.seed ?? ++n}.png` }] },
        }),
      ],
    },
    { method: "POST", path: /^\/chat\/completions$/, replies: [chatReply("好的")] },
  ]);
}
