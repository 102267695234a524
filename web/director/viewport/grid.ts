// The editing grid: lines every unit on the floor, one pixel wide at any distance, fading out
// 80 units from the viewer. One plane under the camera drawn by a small shader, so that the grid
// seems endless and costs one quad's fragments whatever its extent.
import { Color, Mesh, PlaneGeometry, ShaderMaterial, type Camera } from "three";
import { HIDE_FROM_CAPTURE } from "./stageDraw";

const GRID_FADE_DISTANCE = 80;
const GRID_SECTION_COLOUR = "#2A4065";
/** Line spacing in units and line width in pixels. */
const GRID_SECTION_SIZE = 1;
const GRID_LINE_WIDTH = 1;

const vertexShader = /* glsl */ `
varying vec3 vWorld;
void main() {
  vec4 world = modelMatrix * vec4(position, 1.0);
  vWorld = world.xyz;
  gl_Position = projectionMatrix * viewMatrix * world;
}`;

const fragmentShader = /* glsl */ `
uniform vec3 uColour;
uniform float uFade;
uniform float uSize;
uniform float uWidth;
varying vec3 vWorld;
void main() {
  vec2 cell = vWorld.xz / uSize;
  // distance to the nearest line in pixels of the screen
  vec2 px = abs(fract(cell - 0.5) - 0.5) / fwidth(cell);
  float line = 1.0 - min(min(px.x, px.y) + 1.0 - uWidth, 1.0);
  float near = 1.0 - min(distance(cameraPosition.xz, vWorld.xz) / uFade, 1.0);
  float alpha = line * near;
  if (alpha <= 0.0) discard;
  gl_FragColor = vec4(uColour, alpha);
  #include <colorspace_fragment>
}`;

export class FadingGrid extends Mesh<PlaneGeometry, ShaderMaterial> {
  constructor() {
    super(
      new PlaneGeometry(GRID_FADE_DISTANCE * 2, GRID_FADE_DISTANCE * 2),
      new ShaderMaterial({
        vertexShader,
        fragmentShader,
        uniforms: {
          uColour: { value: new Color(GRID_SECTION_COLOUR) },
          uFade: { value: GRID_FADE_DISTANCE },
          uSize: { value: GRID_SECTION_SIZE },
          uWidth: { value: GRID_LINE_WIDTH },
        },
        transparent: true,
        depthWrite: false,
      }),
    );
    this.name = "director-grid";
    this.userData[HIDE_FROM_CAPTURE] = true;
    this.rotation.x = -Math.PI / 2;
    // it is moved under the camera every frame: its bounds never leave the view
    this.frustumCulled = false;
  }

  /** Keeps the plane under the viewer; the lines stay put since they come from world places. */
  follow(camera: Camera) {
    this.position.x = camera.position.x;
    this.position.z = camera.position.z;
  }

  dispose() {
    this.geometry.dispose();
    this.material.dispose();
  }
}
