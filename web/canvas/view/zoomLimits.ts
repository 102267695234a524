// How far the canvas view zooms out and in, by any means.
export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 8;
