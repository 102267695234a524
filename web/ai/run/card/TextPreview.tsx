// A text node's text with its markdown-style headings drawn as headings; everything else as it is.
import { memo } from "react";

type Block = { heading: number; text: string };

const HEADING = /^(#{1,6})[ \t](.*)$/;

export function textBlocks(text: string): Block[] {
  const blocks: Block[] = [];
  let run: string[] | null = null;
  for (const line of text.split(/\r?\n/)) {
    const m = HEADING.exec(line);
    if (m) {
      run = null;
      blocks.push({ heading: m[1].length, text: m[2] });
    } else if (run) {
      run.push(line);
      blocks[blocks.length - 1].text = run.join("\n");
    } else {
      run = [line];
      blocks.push({ heading: 0, text: line });
    }
  }
  return blocks;
}

export const TextPreview = memo(function TextPreview({ text }: { text: string }) {
  return (
    <div className="node-preview-body">
      {textBlocks(text).map((b, i) =>
        b.heading ? (
          <div key={i} className={`node-md-h node-md-h${b.heading}`}>
            {b.text}
          </div>
        ) : (
          <div key={i}>{b.text}</div>
        ),
      )}
    </div>
  );
});
