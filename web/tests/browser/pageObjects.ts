// What a test page hands its test on `window`, as the test's scripts see it. The objects are
// typed in the page that makes them; the scripts, which run inside the page, reach into them by
// name, so on this side they are one loose type, declared once.
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- typed where the page makes them; the scripts run inside the page
export type PageObject = any;

/** A page's handle whose members the scripts use by name. */
export type PageHandle = Record<string, PageObject>;
