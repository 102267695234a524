// RunningHub: hosted workflows and apps, called through the maker's proxy or straight at
// RunningHub when the catalogue does not proxy it.
import type { GenerationRequest } from "./shared";

export async function runRunningHubModel(request: GenerationRequest): Promise<string[] | string> {
  void request;
  throw new Error("RunningHub 暂未接入");
}
