import { File as NodeFile } from "node:buffer";
import { describe, expect, it } from "vitest";
import { inspectCharacterFile } from "./characterCheck";
import { CHECK_TEXTS } from "./model/boneNames";
import { parseModelFile } from "./modelFiles";

// A figure exported without its textures, as avatars from the web come: the FBX names texture
// files beside it on the maker's disk. Those textures are taken off the materials (drawn black
// otherwise), the model shows its own colours, and the check names the files.
const File = NodeFile as unknown as typeof globalThis.File;

// A texture whose picture is a file on the maker's disk (a video clip node naming it).
const outsideTexture = (videoId: number, textureId: number, name: string, file: string) =>
  `	Video: ${videoId}, "Video::${name}", "Clip" {
		Type: "Clip"
		RelativeFilename: "textures\\\\${file}"
	}
	Texture: ${textureId}, "Texture::${name}", "" {
		Type: "TextureVideoClip"
		FileName: "C:\\\\maker\\\\textures\\\\${file}"
		RelativeFilename: "textures\\\\${file}"
	}`;

function fbxWithOutsideTextures(): string {
  return `; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
Objects:  {
	Geometry: 3001, "Geometry::Tri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
		GeometryVersion: 124
	}
	Model: 3002, "Model::Body", "Mesh" {
		Version: 232
	}
	Material: 3003, "Material::Skin", "" {
		Version: 102
		ShadingModel: "phong"
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",0.8,0.7,0.6
		}
	}
${outsideTexture(3004, 3005, "skin", "skin_diffuse.png")}
${outsideTexture(3006, 3007, "normal", "skin_normal.jpg")}
}
Connections:  {
	C: "OO",3002,0
	C: "OO",3001,3002
	C: "OO",3003,3002
	C: "OO",3004,3005
	C: "OO",3006,3007
	C: "OP",3005,3003, "DiffuseColor"
	C: "OP",3007,3003, "NormalMap"
}
`;
}

type Shaded = { map: unknown; normalMap: unknown; color: { getHexString(): string } };
function materialsOf(scene: { traverse(f: (n: unknown) => void): void }): Shaded[] {
  const found: Shaded[] = [];
  scene.traverse((n) => {
    const m = (n as { material?: Shaded | Shaded[] }).material;
    if (m) found.push(...(Array.isArray(m) ? m : [m]));
  });
  return found;
}

describe("textures a model names but does not hold", () => {
  it("are taken off the materials, which keep their own colours", async () => {
    const { scene } = await parseModelFile(new Blob([fbxWithOutsideTextures()]), "fbx");
    const materials = materialsOf(scene);
    expect(materials.length).toBeGreaterThan(0);
    for (const m of materials) {
      expect(m.map).toBeNull();
      expect(m.normalMap).toBeNull();
    }
    expect(materials[0].color.getHexString()).not.toBe("000000");
  });

  it("are named by the figure check, in a warning that says what to do", async () => {
    const report = await inspectCharacterFile(
      new File([fbxWithOutsideTextures()], "avatar.fbx") as File,
    );
    expect(report.missingTextures).toEqual(["skin_diffuse.png", "skin_normal.jpg"]);
    expect(report.warnings.at(-1)).toBe(
      CHECK_TEXTS.missingTextures(["skin_diffuse.png", "skin_normal.jpg"]),
    );
    expect(report.warnings.at(-1)).toBe(
      "2 张贴图不在模型文件里（skin_diffuse.png、skin_normal.jpg），已去掉，模型按自身颜色显示；需要贴图请导出时嵌入贴图",
    );
  });
});
