// The scene's background: its colour, or the panorama around the stage. A failed panorama keeps
// the colour and lets the viewport show its card.
import {
  BackSide,
  ClampToEdgeWrapping,
  Color,
  EquirectangularReflectionMapping,
  LinearFilter,
  Mesh,
  MeshBasicMaterial,
  SphereGeometry,
  SRGBColorSpace,
  TextureLoader,
  type Scene,
  type Texture,
  type WebGLRenderer,
} from "three";
import { acquireAsset, assetObjectUrl, releaseAsset } from "../modelFiles";
import { storageKeyOfUrl, type DirectorAsset, type DirectorProject } from "../model/records";

export type PanoramaStatus = "idle" | "loading" | "ready" | "error";

export interface BackgroundInput {
  backgroundColor: string;
  backgroundBrightness: number;
  panoramaAsset: DirectorAsset | null;
  panoramaRadius: number;
  panoramaYaw: number;
}

/** The project's background as the stage draws it: colour or panorama, its yaw and brightness. */
export function backgroundInput(project: DirectorProject): BackgroundInput {
  const scene = project.scene;
  return {
    backgroundColor: scene.backgroundColor,
    backgroundBrightness: scene.backgroundBrightness,
    panoramaAsset: project.assets.find((a) => a.id === project.panoramaAssetId) ?? null,
    panoramaRadius: scene.panoramaRadius,
    panoramaYaw: scene.panoramaYaw,
  };
}

export class StageBackground {
  status: PanoramaStatus = "idle";
  private texture: Texture | null = null;
  private dome: Mesh | null = null;
  private sourceKey = "";
  private heldKey: string | null = null;
  private input: BackgroundInput | null = null;

  constructor(
    private readonly scene: Scene,
    private readonly onStatus: (status: PanoramaStatus) => void = () => {},
  ) {}

  private setStatus(status: PanoramaStatus) {
    this.status = status;
    this.onStatus(status);
  }

  sync(input: BackgroundInput, renderer: WebGLRenderer | null) {
    this.input = input;
    const asset = input.panoramaAsset;
    const projection = asset?.projectionMode === "backdrop" ? "backdrop" : "equirectangular";
    const key = asset ? `${asset.storageKey ?? ""}|${asset.url}|${projection}` : "";
    if (key !== this.sourceKey) {
      this.sourceKey = key;
      this.dropTexture();
      if (asset) this.load(asset, projection, key);
      else this.setStatus("idle");
    }
    this.apply(renderer);
  }

  private async load(asset: DirectorAsset, projection: string, key: string) {
    this.setStatus("loading");
    const storageKey = asset.storageKey || storageKeyOfUrl(asset.url);
    let url: string | null = asset.url;
    if (storageKey) {
      this.heldKey = storageKey;
      acquireAsset(storageKey);
      url = await assetObjectUrl(storageKey);
    }
    if (key !== this.sourceKey) return;
    if (!url || !/^(blob|data):/i.test(url)) return this.setStatus("error");
    new TextureLoader().load(
      url,
      (texture) => {
        if (key !== this.sourceKey) return texture.dispose();
        texture.colorSpace = SRGBColorSpace;
        if (projection === "backdrop") {
          texture.wrapS = texture.wrapT = ClampToEdgeWrapping;
          texture.minFilter = texture.magFilter = LinearFilter;
          texture.repeat.set(-1, 1);
          texture.offset.set(1, 0);
        } else {
          texture.mapping = EquirectangularReflectionMapping;
        }
        this.texture = texture;
        this.setStatus("ready");
        this.apply(null);
      },
      undefined,
      () => {
        if (key === this.sourceKey) this.setStatus("error");
      },
    );
  }

  private dropTexture() {
    this.texture?.dispose();
    this.texture = null;
    if (this.dome) {
      this.scene.remove(this.dome);
      this.dome.geometry.dispose();
      (this.dome.material as MeshBasicMaterial).dispose();
      this.dome = null;
    }
    if (this.heldKey) releaseAsset(this.heldKey);
    this.heldKey = null;
  }

  private apply(renderer: WebGLRenderer | null) {
    const input = this.input;
    if (!input) return;
    const brightness = Math.max(
      0,
      Number.isFinite(input.backgroundBrightness) ? input.backgroundBrightness : 1,
    );
    const colour = new Color(input.backgroundColor).multiplyScalar(brightness);
    const yaw = ((input.panoramaYaw + 90) * Math.PI) / 180;
    const ready = this.status === "ready" && this.texture;
    const backdrop = input.panoramaAsset?.projectionMode === "backdrop";
    if (ready && !backdrop) {
      this.scene.background = this.texture;
      this.scene.backgroundRotation.set(0, yaw, 0);
    } else this.scene.background = colour;
    this.scene.backgroundBlurriness = 0;
    this.scene.backgroundIntensity = brightness;
    renderer?.setClearColor(colour, 1);
    if (ready && backdrop) {
      if (!this.dome) {
        const material = new MeshBasicMaterial({
          map: this.texture,
          side: BackSide,
          depthWrite: false,
          toneMapped: false,
        });
        this.dome = new Mesh(new SphereGeometry(1, 96, 64), material);
        this.dome.name = "panorama-backdrop-dome";
        this.dome.renderOrder = -1000;
        this.dome.frustumCulled = false;
        this.scene.add(this.dome);
      }
      this.dome.scale.setScalar(Math.max(10, input.panoramaRadius));
      this.dome.rotation.set(0, yaw, 0);
      (this.dome.material as MeshBasicMaterial).color.setScalar(brightness);
    }
  }

  dispose() {
    this.sourceKey = "";
    this.dropTexture();
  }
}
