// The built-in visual styles and cinematography profiles a project chooses from in the creative
// wizard. Compiled into the page: nothing fetches or edits them. Only a preset's `prompt` reaches
// a generation call; the other columns are for the wizard's cards.
import { DEFAULT_STYLE_PHRASE } from "./studioTypes";

type StyleCategory = "3d" | "2d" | "real" | "stop_motion";
type StyleMediaType = "cinematic" | "animation" | "graphic" | "stop-motion";

export interface StylePreset {
  id: string;
  name: string;
  category: StyleCategory;
  mediaType: StyleMediaType;
  prompt: string;
  negativePrompt: string;
  description: string;
  thumbnail: string;
}

const Q = "(best quality, masterpiece, 8k, high detailed:1.2)";
const QS = "(best quality, masterpiece, 8k:1.2)";
const N = "(worst quality, low quality:1.4)";
const NB = "(worst quality, low quality, bad quality:1.4)";

const preset = (
  category: StyleCategory,
  mediaType: StyleMediaType,
  id: string,
  name: string,
  description: string,
  prompt: string,
  negativePrompt: string,
): StylePreset => ({
  id,
  name,
  category,
  mediaType,
  prompt,
  negativePrompt,
  description,
  thumbnail: `${id}.png`,
});

const d3 = (m: StyleMediaType, ...r: [string, string, string, string, string]) =>
  preset("3d", m, ...r);
const d2 = (m: StyleMediaType, ...r: [string, string, string, string, string]) =>
  preset("2d", m, ...r);
const real = (...r: [string, string, string, string, string]) => preset("real", "cinematic", ...r);
const stop = (...r: [string, string, string, string, string]) =>
  preset("stop_motion", "stop-motion", ...r);

const ANIM = "animation";
const GRAPHIC = "graphic";

export const STYLE_PRESETS: StylePreset[] = [
  // ---- 3D ----
  d3(
    "cinematic",
    "3d_xuanhuan",
    "3D玄幻",
    "中国风玄幻，仙侠，虚幻引擎渲染，光效华丽",
    `${Q}, (stunning stylized 3D Chinese animation character render:1.3), (Unreal Engine 5 style:1.2), (cinematic lighting, soft volumetric fog:1.1), (smooth porcelain skin texture:1.1), (intricate traditional Chinese fabric details, fine embroidery, flowing robes:1.1), ethereal atmosphere, glowing spiritual energy, beautiful facial features, (delicate body proportions), sharp focus, detailed background`,
    `${NB}, (blurry, fuzzy, distorted, out of focus:1.3), (2D, flat, drawing, painting, sketch, anime, cartoon:1.2), (realistic, photo, real life, photography:1.1), (western style, modern clothing), (extra limbs, missing limbs, mutated hands, distorted body), ugly, watermark, signature, text, easynegative, bad-hands-5`,
  ),
  d3(
    ANIM,
    "3d_american",
    "3D美式",
    "美式3D动画电影质感，夸张表情，明快色彩",
    `${Q}, (American 3D animated feature film style:1.3), (expressive stylized character design:1.2), (soft global illumination:1.1), (subsurface scattering skin:1.1), vibrant colors, big expressive eyes, clean shapes, family film mood`,
    `${NB}, (blurry, distorted:1.3), (2D, flat, sketch, anime:1.2), (photorealistic, real photo:1.1), (creepy, uncanny face), ugly, watermark, text`,
  ),
  d3(
    ANIM,
    "3d_q_version",
    "3DQ版",
    "Q版大头小身，圆润可爱，糖果色",
    `${Q}, (chibi 3D character render:1.3), (big head small body proportions:1.2), (soft rounded shapes, glossy toy material:1.1), pastel candy colors, cute expression, soft studio lighting`,
    `${N}, (realistic proportions:1.3), (2D, flat, sketch:1.2), (dark, gritty), (horror), ugly, deformed`,
  ),
  d3(
    "cinematic",
    "3d_realistic",
    "3D写实",
    "高精度写实3D渲染，影视级材质与光照",
    `${Q}, (photorealistic 3D CG render:1.3), (physically based materials, detailed skin pores:1.2), (cinematic ray traced lighting:1.1), (high detail textures:1.1), realistic proportions, shallow depth of field, film look`,
    `${N}, (cartoon, anime, chibi:1.3), (2D, flat, sketch), (plastic skin, low poly), (blurry), ugly, deformed`,
  ),
  d3(
    ANIM,
    "3d_block",
    "3D块面",
    "低多边形块面造型，几何感强，色块分明",
    `${Q}, (low poly faceted 3D style:1.3), (flat shaded geometric facets:1.2), (simple bold color blocks:1.1), minimal details, clean lighting, stylized shapes`,
    `${N}, (high poly, smooth detailed surfaces:1.3), (photorealistic), (2D, sketch), (noisy textures), ugly`,
  ),
  d3(
    ANIM,
    "3d_voxel",
    "3D方块世界",
    "方块像素构成的立体世界，沙盒游戏感",
    `${Q}, (voxel cube world style:1.3), (everything built from blocky cubes:1.2), (sandbox game aesthetic:1.1), (pixel textures on cubes:1.1), bright daylight, simple shapes, playful scene`,
    `${N}, (smooth curved surfaces:1.3), (photorealistic, real photo), (2D, anime, sketch), (round organic shapes), ugly`,
  ),
  d3(
    ANIM,
    "3d_mobile",
    "3D手游",
    "手游宣传级3D渲染，精致华丽，色彩饱满",
    `${Q}, (polished 3D mobile game character render:1.3), (stylized PBR materials:1.2), (vivid saturated colors, rim light:1.1), (ornate costume details:1.1), game promotional art, clean background, dynamic pose`,
    `${N}, (photorealistic, real photo:1.2), (2D, flat, sketch), (dull colors), (low poly), blurry, ugly`,
  ),
  d3(
    ANIM,
    "3d_render_2d",
    "3D渲染2D",
    "三渲二卡通着色，3D造型呈现2D手绘感",
    `${Q}, (cel shaded 3D render:1.3), (toon shading with clean outlines:1.2), (flat anime-like colors on 3D models:1.1), (hard shadow edges:1.1), crisp lines, vibrant palette`,
    `${N}, (photorealistic, realistic skin:1.3), (soft realistic shading), (sketch, messy lines), blurry, ugly`,
  ),
  d3(
    ANIM,
    "jp_3d_render_2d",
    "日式3D渲染2D",
    "日式动画风格的三渲二，清透明亮",
    `${Q}, (Japanese anime style cel shaded 3D render:1.3), (anime character design on 3D model:1.2), (clean toon outlines, soft gradient shadows:1.1), (bright clear colors:1.1), detailed eyes, airy light`,
    `${N}, (photorealistic, realistic proportions:1.3), (western cartoon), (sketch, messy), blurry, ugly`,
  ),
  // ---- 2D ----
  d2(
    ANIM,
    "2d_animation",
    "2D动画",
    "标准日式2D动画风格",
    `${Q}, (standard Japanese anime style:1.3), (clean lineart, flat color:1.2), (anime character design:1.1), vibrant, detailed eyes`,
    `${N}, (3D, realistic, photorealistic, cgi:1.3), (sketch, messy), ugly, bad anatomy`,
  ),
  d2(
    ANIM,
    "2d_movie",
    "2D电影",
    "院线级2D动画电影，细腻光影与背景",
    `${Q}, (theatrical 2D anime feature film style:1.3), (lush detailed painted backgrounds:1.2), (cinematic lighting and color grading:1.1), (refined character animation art:1.1), atmospheric, wide composition`,
    `${N}, (3D, cgi, photorealistic:1.3), (flat simple background), (sketch, messy), ugly, bad anatomy`,
  ),
  d2(
    ANIM,
    "2d_fantasy",
    "2D奇幻动画",
    "奇幻冒险动画，魔法光效，瑰丽场景",
    `${Q}, (2D fantasy adventure anime style:1.3), (magical glowing effects:1.2), (ornate fantasy costumes and scenery:1.1), (rich saturated palette:1.1), epic atmosphere, detailed eyes`,
    `${N}, (3D, realistic, photorealistic:1.3), (modern city, mundane), (sketch, messy), ugly`,
  ),
  d2(
    ANIM,
    "2d_retro",
    "2D复古动画",
    "八九十年代赛璐璐动画，颗粒感与怀旧色调",
    `${Q}, (1980s retro cel anime style:1.3), (hand painted cel look, film grain:1.2), (muted nostalgic palette:1.1), (vintage broadcast colors:1.1), soft focus, classic character design`,
    `${N}, (3D, cgi, realistic:1.3), (modern digital anime, glossy), (sketch), ugly`,
  ),
  d2(
    ANIM,
    "2d_american",
    "2D美式动画",
    "美式电视动画，粗犷线条，夸张造型",
    `${Q}, (American 2D cartoon series style:1.3), (bold outlines, simple flat shapes:1.2), (exaggerated expressions and poses:1.1), bright colors, clean background`,
    `${N}, (anime, manga:1.2), (3D, photorealistic:1.3), (sketch, messy), ugly`,
  ),
  d2(
    ANIM,
    "2d_ghibli",
    "2D吉卜力动画",
    "手绘田园奇幻动画，柔和水彩背景，自然温暖",
    `${Q}, (hand-drawn Japanese pastoral fantasy animation style:1.3), (soft watercolor painted backgrounds:1.2), (warm natural light, lush greenery:1.1), (gentle rounded character design:1.1), nostalgic, peaceful sky with clouds`,
    `${N}, (3D, cgi, photorealistic:1.3), (dark, gritty, neon), (sketch, messy), ugly, bad anatomy`,
  ),
  d2(
    ANIM,
    "2d_retro_girl",
    "2D复古少女",
    "九十年代少女动画，大眼睛，梦幻粉彩",
    `${Q}, (1990s retro shoujo anime style:1.3), (large sparkling eyes, long flowing hair:1.2), (dreamy pastel palette, soft glow:1.1), (cel shading with film grain:1.1), sparkles, romantic mood`,
    `${N}, (3D, realistic:1.3), (modern glossy digital style), (dark, gritty), ugly`,
  ),
  d2(
    ANIM,
    "2d_korean",
    "2D韩式动画",
    "韩式条漫动画，精致五官，干净柔光",
    `${Q}, (Korean webtoon animation style:1.3), (refined handsome facial features:1.2), (soft clean lighting, smooth shading:1.1), (fashionable modern outfits:1.1), clean lineart, elegant`,
    `${N}, (3D, photorealistic:1.3), (chibi), (sketch, messy), ugly, bad anatomy`,
  ),
  d2(
    ANIM,
    "2d_shonen",
    "2D热血动画",
    "热血少年动画，强烈动作感与速度线",
    `${Q}, (hot-blooded shonen battle anime style:1.3), (dynamic action poses, speed lines:1.2), (intense dramatic lighting:1.1), (bold sharp lineart:1.1), energy effects, determined expression`,
    `${N}, (3D, realistic:1.3), (calm static pose), (sketch, messy), ugly`,
  ),
  d2(
    ANIM,
    "2d_dragonball",
    "2D龙珠风",
    "经典格斗少年漫，方硬线条，气功光效",
    `${Q}, (classic 1980s martial arts shonen anime style:1.3), (angular muscular character design:1.2), (glowing energy aura:1.1), (bold cel shading:1.1), spiky hair, action pose`,
    `${N}, (3D, realistic:1.3), (soft pastel), (sketch, messy), ugly`,
  ),
  d2(
    ANIM,
    "2d_doraemon",
    "2D哆啦A梦",
    "圆润简洁的日式儿童动画，明快温馨",
    `${Q}, (rounded simple Japanese children's anime style:1.3), (soft round shapes, thick clean outlines:1.2), (bright cheerful flat colors:1.1), friendly expressions, everyday neighborhood scene`,
    `${N}, (3D, realistic:1.3), (dark, gritty, violent), (complex detailed rendering), ugly`,
  ),
  d2(
    ANIM,
    "2d_chainsaw",
    "2D电锯人风",
    "暗黑现代动作动画，粗粝写实，冷峻色调",
    `${Q}, (gritty modern dark action anime style:1.3), (desaturated cinematic palette:1.2), (rough detailed lineart:1.1), (tense grim atmosphere:1.1), urban decay, dramatic shadows`,
    `${N}, (3D, cgi:1.3), (bright cute pastel), (chibi), ugly`,
  ),
  d2(
    ANIM,
    "2d_mob",
    "2D灵能百分百",
    "简笔夸张的超能力动画，迷幻色彩特效",
    `${Q}, (loose expressive psychic comedy anime style:1.3), (simple characters with wild psychedelic effects:1.2), (vivid swirling color bursts:1.1), (hand drawn wobbly lines:1.1), surreal energy`,
    `${N}, (3D, realistic:1.3), (highly detailed rendering), (dull colors), ugly`,
  ),
  d2(
    ANIM,
    "2d_jojo",
    "2D JOJO风",
    "华丽夸张的姿态漫画，浓重排线与强对比",
    `${Q}, (flamboyant dramatic pose manga style:1.3), (heavy ink hatching, strong contrast:1.2), (bold unusual color palette:1.1), (muscular stylized anatomy:1.1), dramatic sound effect lettering shapes, intense stare`,
    `${N}, (3D, realistic:1.3), (soft cute pastel), (simple flat shading), ugly`,
  ),
  d2(
    ANIM,
    "2d_detective",
    "2D日式侦探",
    "日式推理动画，悬疑光影，都市场景",
    `${Q}, (Japanese mystery detective anime style:1.3), (suspenseful dramatic lighting:1.2), (clean character design, sharp eyes:1.1), (urban crime scene backgrounds:1.1), tense mood`,
    `${N}, (3D, realistic:1.3), (bright cheerful fantasy), (sketch, messy), ugly`,
  ),
  d2(
    ANIM,
    "2d_slamdunk",
    "2D灌篮高手",
    "九十年代运动番，写实比例，青春热血",
    `${Q}, (1990s Japanese sports anime style:1.3), (realistic athletic proportions:1.2), (sweat and motion energy:1.1), (warm sunlit gym colors:1.1), youthful passion, detailed lineart`,
    `${N}, (3D, cgi:1.3), (chibi, super deformed), (sketch, messy), ugly`,
  ),
  d2(
    ANIM,
    "2d_astroboy",
    "2D阿童木风",
    "六十年代复古科幻动画，圆润线条，未来都市",
    `${Q}, (1960s retro sci-fi anime style:1.3), (rounded simple character shapes:1.2), (retro futuristic city:1.1), (limited vintage palette:1.1), optimistic mood, clean outlines`,
    `${N}, (3D, realistic:1.3), (modern glossy rendering), (dark gritty), ugly`,
  ),
  d2(
    ANIM,
    "2d_deathnote",
    "2D死亡笔记",
    "暗黑哥特心理悬疑动画，冷峻光影",
    `${Q}, (dark gothic psychological thriller anime style:1.3), (sharp angular character design:1.2), (high contrast moody lighting:1.1), (cold desaturated palette with red accents:1.1), ominous atmosphere`,
    `${N}, (3D, realistic:1.3), (bright cute cheerful), (chibi), ugly`,
  ),
  d2(
    ANIM,
    "2d_thick_line",
    "2D粗线条",
    "粗黑描边的图形化动画，色块大胆",
    `${Q}, (thick bold outline cartoon style:1.3), (heavy black contour lines:1.2), (large flat color blocks:1.1), graphic shapes, punchy contrast`,
    `${N}, (3D, photorealistic:1.3), (thin delicate lines), (soft gradients), ugly`,
  ),
  d2(
    ANIM,
    "2d_rubberhose",
    "2D橡皮管动画",
    "二三十年代橡皮管卡通，弹性四肢，复古黑白",
    `${Q}, (1930s rubber hose cartoon style:1.3), (bendy noodle limbs, pie-cut eyes:1.2), (vintage black and white film grain:1.1), bouncy poses, white gloves`,
    `${N}, (3D, realistic:1.3), (anime, manga), (modern colorful digital), ugly`,
  ),
  d2(
    ANIM,
    "2d_q_version",
    "2DQ版",
    "Q版二头身，可爱夸张，色彩明快",
    `${Q}, (2D chibi super deformed style:1.3), (two-head-tall proportions:1.2), (cute simple expressions:1.1), bright flat colors, clean lineart`,
    `${N}, (realistic proportions:1.3), (3D, photorealistic), (dark, gritty), ugly`,
  ),
  d2(
    GRAPHIC,
    "2d_pixel",
    "2D像素",
    "像素艺术，8-bit/16-bit游戏风格",
    `${QS}, (pixel art style:1.3), (16-bit game sprite:1.2), (retro gaming aesthetic:1.1), (dithering:1.1), clean pixels, colorful`,
    `${N}, (vector art), (smooth lines), (3D, realistic), (blur), (anti-aliasing)`,
  ),
  d2(
    GRAPHIC,
    "2d_gongbi",
    "2D工笔风",
    "中国工笔画，细腻勾线，矿物颜料设色",
    `${Q}, (Chinese gongbi meticulous painting style:1.3), (fine ink outlines:1.2), (mineral pigment colors on silk:1.1), (elegant traditional composition:1.1), delicate details, aged paper texture`,
    `${N}, (3D, photorealistic:1.3), (anime, cartoon), (western oil painting), (neon), ugly`,
  ),
  d2(
    GRAPHIC,
    "2d_stick",
    "2D简笔画",
    "极简火柴人简笔画，白底黑线",
    `${QS}, (simple stick figure drawing style:1.3), (minimal black lines on white:1.2), (doodle sketch look:1.1), playful, clean white background`,
    `${N}, (3D, realistic:1.3), (detailed shading), (complex colors), (anime)`,
  ),
  d2(
    GRAPHIC,
    "2d_watercolor",
    "2D水彩",
    "水彩手绘，晕染通透，纸张纹理",
    `${Q}, (watercolor painting style:1.3), (soft wet-on-wet color bleeding:1.2), (visible paper texture:1.1), (translucent light washes:1.1), loose brushwork, airy`,
    `${N}, (3D, photorealistic:1.3), (hard digital lines), (flat vector), ugly`,
  ),
  d2(
    GRAPHIC,
    "2d_simple_line",
    "2D简单线条",
    "干净单线插画，留白多，极简配色",
    `${QS}, (minimal clean line art illustration:1.3), (single weight lines:1.2), (limited flat color accents:1.1), lots of white space, simple shapes`,
    `${N}, (3D, realistic:1.3), (heavy shading, textures), (cluttered), ugly`,
  ),
  d2(
    ANIM,
    "2d_comic",
    "2D美式漫画",
    "美式超级英雄漫画，网点与浓墨阴影",
    `${Q}, (American comic book style:1.3), (bold ink shadows, halftone dots:1.2), (dynamic heroic anatomy:1.1), (vivid primary colors:1.1), dramatic angles, panel art`,
    `${N}, (anime, manga:1.2), (3D, photorealistic:1.3), (soft pastel), ugly`,
  ),
  d2(
    ANIM,
    "2d_shoujo",
    "2D少女漫画",
    "少女漫画，花朵网点，细腻情感",
    `${Q}, (shoujo manga style:1.3), (delicate fine lines, sparkling eyes:1.2), (flower and screentone backgrounds:1.1), (soft romantic lighting:1.1), graceful poses, emotional mood`,
    `${N}, (3D, realistic:1.3), (muscular, gritty), (thick crude lines), ugly`,
  ),
  d2(
    ANIM,
    "2d_horror",
    "2D诡异惊悚",
    "诡异惊悚漫画，扭曲线条，阴森色调",
    `${Q}, (eerie horror manga style:1.3), (unsettling distorted details:1.2), (dark murky palette, deep shadows:1.1), (fine creepy hatching:1.1), ominous atmosphere, cold light`,
    `${N}, (3D, cgi:1.3), (bright cheerful colors), (cute chibi), ugly`,
  ),
  // ---- live action ----
  real(
    "real_movie",
    "真人电影",
    "电影剧照，胶片感，电影调色",
    `${Q}, (cinematic movie still:1.3), (35mm film grain:1.2), (dramatic movie lighting:1.1), (color graded:1.1), photorealistic, depth of field`,
    `${N}, (3D render, cgi, game), (anime, illustration, painting), (cartoon), artificial, fake`,
  ),
  real(
    "real_costume",
    "真人古装",
    "真人古装剧，华服布景，古典东方美学",
    `${Q}, (live action Chinese period drama still:1.3), (ornate historical costumes and hairpieces:1.2), (classical palace or courtyard sets:1.1), (soft natural window light:1.1), photorealistic, elegant composition`,
    `${N}, (3D render, cgi), (anime, cartoon, illustration), (modern clothing), artificial, fake`,
  ),
  real(
    "real_hk_retro",
    "真人复古港片",
    "九十年代港产片质感，霓虹夜色，胶片颗粒",
    `${Q}, (1990s Hong Kong film still:1.3), (neon lit night streets:1.2), (heavy film grain, slight color cast:1.1), (handheld candid framing:1.1), photorealistic, moody urban atmosphere`,
    `${N}, (3D render, cgi), (anime, cartoon), (clean modern digital look), artificial, fake`,
  ),
  real(
    "real_wuxia",
    "真人复古武侠",
    "老派武侠片，山水实景，侠客风骨",
    `${Q}, (retro live action wuxia film still:1.3), (misty mountain and bamboo landscapes:1.2), (flowing robes mid-motion:1.1), (warm faded film colors:1.1), photorealistic, heroic composition`,
    `${N}, (3D render, cgi), (anime, cartoon), (modern city, modern clothing), artificial, fake`,
  ),
  real(
    "real_bloom",
    "真实光晕",
    "柔焦光晕的真实影像，逆光梦幻",
    `${Q}, (dreamy soft bloom photography:1.3), (glowing backlight halation:1.2), (soft focus highlights:1.1), (warm airy tones:1.1), photorealistic, gentle lens flare`,
    `${N}, (3D render, cgi), (anime, illustration), (harsh flat lighting), artificial, fake`,
  ),
  // ---- stop motion ----
  stop(
    "stop_motion",
    "定格动画",
    "定格动画总称",
    `${Q}, (stop motion animation style:1.3), (claymation texture:1.2), (handmade props:1.1), (frame by frame look:1.1), tactile, studio lighting`,
    `${N}, (fluid computer animation, cgi), (2D, anime), (smooth digital texture), ugly`,
  ),
  stop(
    "figure_stop_motion",
    "手办定格动画",
    "手办模型定格，涂装质感，微缩场景",
    `${Q}, (collectible figure stop motion style:1.3), (painted PVC figure material:1.2), (miniature diorama set:1.1), (macro lens shallow focus:1.1), tactile, studio lighting`,
    `${N}, (fluid computer animation, cgi), (2D, anime), (human skin realism), ugly`,
  ),
  stop(
    "clay_stop_motion",
    "粘土定格动画",
    "粘土定格，指纹痕迹，手工温度",
    `${Q}, (clay stop motion animation style:1.3), (plasticine with fingerprint marks:1.2), (handcrafted miniature sets:1.1), (warm practical lighting:1.1), tactile, charming imperfections`,
    `${N}, (fluid computer animation, cgi), (2D, anime), (smooth glossy digital surfaces), ugly`,
  ),
  stop(
    "lego_stop_motion",
    "积木定格动画",
    "塑料积木拼搭的定格动画，颗粒拼接",
    `${Q}, (plastic brick toy stop motion style:1.3), (interlocking brick minifigure characters:1.2), (glossy plastic studs:1.1), (miniature brick built sets:1.1), tactile, bright toy colors`,
    `${N}, (fluid computer animation), (2D, anime), (organic soft shapes), (realistic humans), ugly`,
  ),
  stop(
    "felt_stop_motion",
    "毛绒定格动画",
    "毛毡毛绒定格，柔软绒感，温暖治愈",
    `${Q}, (felt and plush stop motion style:1.3), (fuzzy wool felt texture:1.2), (stitched handmade details:1.1), (soft warm lighting:1.1), tactile, cozy miniature set`,
    `${N}, (fluid computer animation, cgi), (2D, anime), (hard glossy plastic), ugly`,
  ),
];

type CineCategory = "cinematic" | "documentary" | "stylized" | "genre" | "era";

export interface CineProfile {
  id: string;
  name: string;
  nameEn: string;
  category: CineCategory;
  description: string;
  emoji: string;
  defaultLighting: { style: string; direction: string; colorTemperature: string };
  defaultFocus: { depthOfField: string; focusTransition: string };
  defaultRig: { cameraRig: string; movementSpeed: string };
  defaultAtmosphere: { effects: string[]; intensity: string };
  defaultSpeed: { playbackSpeed: string };
  defaultAngle: string;
  defaultFocalLength: string;
  defaultTechnique?: string;
  promptGuidance: string;
  referenceFilms: string[];
}

type CineRow = [
  id: string,
  name: string,
  nameEn: string,
  category: CineCategory,
  emoji: string,
  description: string,
  lighting: string,
  focus: string,
  rig: string,
  atmosphere: string,
  angle: string,
  focal: string,
  technique: string,
  guidance: string,
  films: string[],
];

// The shooting defaults are written "a / b / c" as in the table the rows were made from.
function cine(row: CineRow): CineProfile {
  const [id, name, nameEn, category, emoji, description, lighting, focus, rig, atmo] = row;
  const [angle, focal, technique, promptGuidance, referenceFilms] = row.slice(10) as [
    string,
    string,
    string,
    string,
    string[],
  ];
  const parts = (t: string) => t.split(" / ").map((s) => s.trim());
  const [style, direction, colorTemperature] = parts(lighting);
  const [depthOfField, focusTransition] = parts(focus);
  const [cameraRig, movementSpeed] = parts(rig);
  const [effects, intensity] = parts(atmo);
  const profile: CineProfile = {
    id,
    name,
    nameEn,
    category,
    description,
    emoji,
    defaultLighting: { style, direction, colorTemperature },
    defaultFocus: { depthOfField, focusTransition },
    defaultRig: { cameraRig, movementSpeed },
    defaultAtmosphere: {
      effects: effects === "none" ? [] : effects.split(",").map((s) => s.trim()),
      intensity,
    },
    defaultSpeed: { playbackSpeed: "normal" },
    defaultAngle: angle,
    defaultFocalLength: focal,
    promptGuidance,
    referenceFilms,
  };
  if (technique) profile.defaultTechnique = technique;
  return profile;
}

export const CINE_PROFILES: CineProfile[] = (
  [
    [
      "classic-cinematic",
      "经典电影",
      "Classic Cinematic",
      "cinematic",
      "🎞️",
      "标准院线电影质感，三点布光，自然色温，匀速轨道运镜，画面端正大气",
      "natural / three-point / warm",
      "medium / rack-between",
      "dolly / slow",
      "none / subtle",
      "eye-level",
      "50mm",
      "",
      "遵循经典电影语法，三点布光为基础，暖色调营造温暖质感。轨道推拉保持画面稳定流畅，景深随叙事功能调整——对话用浅景深聚焦情绪，全景用深景深交代环境。",
      ["肖申克的救赎", "阿甘正传", "教父"],
    ],
    [
      "film-noir",
      "黑色电影",
      "Film Noir",
      "cinematic",
      "🖤",
      "低调布光、强烈明暗对比、侧光为主、冷色调、雾气弥漫、手持呼吸感",
      "low-key / side / cool",
      "shallow / rack-to-fg",
      "handheld / slow",
      "fog, smoke / moderate",
      "low-angle",
      "35mm",
      "",
      "黑色电影的灵魂是光影——大面积阴影中只留一束侧光照亮人物。冷色调配合雾气营造不安感，手持微晃增加真实的紧张感。尽量让人物半脸在黑暗中，暗示角色的双面性。",
      ["银翼杀手", "唐人街", "第三人", "罪恶之城"],
    ],
    [
      "epic-blockbuster",
      "史诗大片",
      "Epic Blockbuster",
      "cinematic",
      "⚔️",
      "高调明亮、正面光、深景深、摇臂大幅运动、镜头光晕、宏大感",
      "high-key / front / neutral",
      "deep / none",
      "crane / normal",
      "lens-flare, dust / moderate",
      "eye-level",
      "24mm",
      "",
      "史诗感来自尺度：广角镜头与深景深把人物放进辽阔的环境。摇臂大幅升降拉开空间，正面高调光让画面明亮通透。适度的镜头光晕与扬尘增加临场感，关键时刻用低机位放大人物的力量。",
      ["指环王", "角斗士", "阿凡达", "沙丘"],
    ],
    [
      "intimate-drama",
      "亲密剧情",
      "Intimate Drama",
      "cinematic",
      "🫂",
      "自然侧光、暖色温、浅景深、三脚架静态、安静内敛、聚焦人物情绪",
      "natural / side / warm",
      "shallow / rack-between",
      "tripod / very-slow",
      "none / subtle",
      "eye-level",
      "85mm",
      "",
      "镜头要安静，让表演说话。三脚架固定机位配合长焦浅景深，把观众的注意力留在人物脸上。自然侧光塑造面部层次，暖色温带来亲近感，焦点在两人之间缓慢转移以呈现关系的变化。",
      ["海边的曼彻斯特", "婚姻故事", "爱在黎明破晓前"],
    ],
    [
      "romantic-film",
      "浪漫爱情",
      "Romantic Film",
      "cinematic",
      "💕",
      "逆光黄金时段、极浅景深、斯坦尼康丝滑跟随、丁达尔光效、梦幻柔和",
      "natural / back / golden-hour",
      "ultra-shallow / pull-focus",
      "steadicam / slow",
      "light-rays, cherry-blossom / subtle",
      "eye-level",
      "85mm",
      "bokeh",
      "浪漫的画面靠光：尽量在黄金时段逆光拍摄，让发丝与轮廓镀上一层金边。极浅景深把背景化为柔和的光斑，斯坦尼康缓慢跟随人物移动。少量光束与飘落的花瓣点缀氛围，切忌喧宾夺主。",
      ["爱乐之城", "情书", "傲慢与偏见", "请以你的名字呼唤我"],
    ],
    [
      "documentary-raw",
      "纪实手持",
      "Raw Documentary",
      "documentary",
      "📹",
      "手持呼吸感、自然光、中等景深、正面光、无修饰、真实粗粝",
      "natural / front / neutral",
      "medium / pull-focus",
      "handheld / normal",
      "none / subtle",
      "eye-level",
      "35mm",
      "",
      "像在现场一样拍：手持跟随，允许轻微晃动与跟焦不稳。只用现场的自然光，不做修饰，色彩保持中性。构图可以不完美，重要的是抓住人物真实的反应与瞬间。",
      ["拆弹部队", "摔跤手", "一个都不能少"],
    ],
    [
      "news-report",
      "新闻纪实",
      "News Report",
      "documentary",
      "📡",
      "肩扛、高调光、深景深、中性色温、信息优先、画面清晰锐利",
      "high-key / front / neutral",
      "deep / none",
      "shoulder / normal",
      "none / subtle",
      "eye-level",
      "24mm",
      "",
      "信息优先，画面要清楚地交代人物与环境。肩扛机位保持平稳但可快速反应，深景深让前后景都清晰可辨。高调正面光与中性色温确保画面真实可信，不做风格化调色。",
      ["聚焦", "总统班底", "华盛顿邮报", "夜行者"],
    ],
    [
      "cyberpunk-neon",
      "赛博朋克",
      "Cyberpunk Neon",
      "stylized",
      "🌃",
      "霓虹灯光、轮廓光、混合色温、浅景深、稳定器滑动、薄霾弥漫",
      "neon / rim / mixed",
      "shallow / rack-to-bg",
      "steadicam / slow",
      "haze, lens-flare / moderate",
      "low-angle",
      "35mm",
      "reflection",
      "用霓虹勾出人物轮廓，冷暖混合的色温制造都市的疏离感。薄霾让光线有形，湿润地面与玻璃的反射加倍画面的光源。稳定器低机位缓慢滑行，焦点从人物移向背景的城市灯海。",
      ["银翼杀手2049", "攻壳机动队", "创：战纪", "阿基拉"],
    ],
    [
      "wuxia-classic",
      "古典武侠",
      "Classic Wuxia",
      "stylized",
      "🗡️",
      "自然侧光、暖色温、中景深、摇臂升降、薄雾飘渺、古韵悠然",
      "natural / side / warm",
      "medium / rack-between",
      "crane / slow",
      "mist, falling-leaves / moderate",
      "eye-level",
      "50mm",
      "",
      "武侠讲究意境：山水薄雾之间，人物如画中人。摇臂缓慢升降展现天地与侠客的关系，自然侧光与暖色温带出古朴质感。落叶与衣袂随风而动，动作段落注意留白与节奏。",
      ["卧虎藏龙", "英雄", "新龙门客栈", "刺客聂隐娘"],
    ],
    [
      "horror-thriller",
      "恐怖惊悚",
      "Horror Thriller",
      "stylized",
      "👻",
      "低调布光、底光不安感、冷色调、浅景深、手持颤抖、浓雾遮蔽",
      "low-key / bottom / cool",
      "shallow / rack-to-bg",
      "handheld / very-slow",
      "fog, haze / heavy",
      "low-angle",
      "24mm",
      "",
      "恐惧来自看不清：低调布光让大部分画面沉入黑暗，底光让面孔显得陌生。浓雾遮蔽远处，浅景深让背景模糊成可疑的形状。手持极慢推进，焦点突然转向背景时制造惊吓。",
      ["闪灵", "招魂", "遗传厄运", "午夜凶铃"],
    ],
    [
      "music-video",
      "MV风格",
      "Music Video",
      "stylized",
      "🎵",
      "霓虹逆光、混合色温、极浅景深、斯坦尼康环绕、光粒子飞舞、视觉冲击力强",
      "neon / back / mixed",
      "ultra-shallow / pull-focus",
      "steadicam / fast",
      "particles, lens-flare / heavy",
      "low-angle",
      "35mm",
      "bokeh",
      "MV追求每一帧的视觉冲击：霓虹逆光与混合色温打造强烈的色彩对比。斯坦尼康快速环绕人物，极浅景深配合光斑与飞舞的粒子。剪辑节奏跟随音乐，画面可以大胆夸张。",
      ["红磨坊", "极盗车神", "罗拉快跑"],
    ],
    [
      "family-warmth",
      "家庭温情",
      "Family Warmth",
      "genre",
      "🏠",
      "自然正面光、暖色温3200K、中等景深、三脚架稳定、温暖如阳光洒入客厅",
      "natural / front / warm",
      "medium / rack-between",
      "tripod / very-slow",
      "light-rays / subtle",
      "eye-level",
      "50mm",
      "",
      "画面要像午后的客厅一样温暖：暖色温的自然光从窗外洒入，带一点光束。三脚架稳定机位，平视角度让观众像家人一样在场。中等景深同时照顾人物与家居细节，节奏舒缓。",
      ["小偷家族", "步履不停", "奇迹男孩"],
    ],
    [
      "action-intense",
      "动作激烈",
      "Intense Action",
      "genre",
      "💥",
      "高调侧光、中性色温、中景深、肩扛快速跟拍、尘土飞扬",
      "high-key / side / neutral",
      "medium / pull-focus",
      "shoulder / fast",
      "dust, sparks / moderate",
      "eye-level",
      "24mm",
      "high-speed",
      "动作戏要让观众看清也感到冲击：肩扛快速跟拍，广角贴近动作。高调侧光强化肌肉与动作线条，扬尘与火花增加力量感。关键瞬间用高速摄影放慢，再切回正常速度。",
      ["疯狂的麦克斯：狂暴之路", "谍影重重", "碟中谍", "突袭"],
    ],
    [
      "suspense-mystery",
      "悬疑推理",
      "Suspense Mystery",
      "genre",
      "🔍",
      "低调侧光、冷色调、浅景深、轨道缓推、薄雾笼罩、隐藏与揭示",
      "low-key / side / cool",
      "shallow / rack-to-fg",
      "dolly / very-slow",
      "mist / subtle",
      "eye-level",
      "50mm",
      "",
      "悬疑的节奏是隐藏与揭示：低调侧光只照亮线索的一部分。轨道极慢推进积累紧张，浅景深与焦点转移引导观众发现前景的细节。冷色调与薄雾让真相始终若隐若现。",
      ["消失的爱人", "七宗罪", "禁闭岛"],
    ],
    [
      "hk-retro-90s",
      "90s港片",
      "90s Hong Kong",
      "era",
      "🌙",
      "霓虹侧光、混合色温、中景深、手持晃动、薄霾弥漫、都市忧郁",
      "neon / side / mixed",
      "medium / rack-between",
      "handheld / normal",
      "haze, smoke / moderate",
      "eye-level",
      "35mm",
      "",
      "九十年代的都市夜色：霓虹从侧面打在人物脸上，冷暖混合。手持晃动带出漂泊感，薄霾与烟雾让灯光弥散。色彩偏饱和并带胶片颗粒，情绪忧郁而浪漫。",
      ["重庆森林", "堕落天使", "春光乍泄"],
    ],
    [
      "golden-age-hollywood",
      "好莱坞黄金时代",
      "Golden Age Hollywood",
      "era",
      "⭐",
      "高调三点布光、暖色温、深景深、轨道优雅运动、光芒四射、端庄华丽",
      "high-key / three-point / warm",
      "deep / none",
      "dolly / slow",
      "light-rays / subtle",
      "eye-level",
      "50mm",
      "",
      "古典片厂美学：高调三点布光让明星容光焕发，暖色温与柔光镜营造华丽感。轨道优雅平稳地移动，深景深交代精致的布景。构图端庄对称，人物总是画面的中心。",
      ["卡萨布兰卡", "乱世佳人", "罗马假日", "雨中曲"],
    ],
  ] as CineRow[]
).map(cine);

export const findStylePreset = (id: unknown): StylePreset | null =>
  typeof id === "string" && id ? (STYLE_PRESETS.find((p) => p.id === id) ?? null) : null;

export const stylePromptById = (id: unknown): string => findStylePreset(id)?.prompt || "";

/** The preset's name; an id of something else (a style skill) reads as itself. */
export function styleNameById(id: unknown): string {
  const preset = findStylePreset(id);
  if (preset) return preset.name;
  return typeof id === "string" ? id : "";
}

export const stylePhraseFor = (id: unknown): string => stylePromptById(id) || DEFAULT_STYLE_PHRASE;
