declare const __KELBO_BUILD_TIME__: string | undefined;
declare const __KELBO_BUILD_NUMBER__: string | undefined;

// The same text as the native manifest's version and web/package.json's "version".
export const APP_VERSION = "1.1.2";

const buildTime = typeof __KELBO_BUILD_TIME__ === "string" ? __KELBO_BUILD_TIME__ : "";
const buildNumber = typeof __KELBO_BUILD_NUMBER__ === "string" ? __KELBO_BUILD_NUMBER__ : "";

export const BUILD_TIME: string = buildTime || new Date(0).toISOString();
export const BUILD_NUMBER: string = buildNumber || "19700101-dev";
