// The live transcript in a bottom panel whose height the user drags; it follows new text only
// while the reader is at (or near) its bottom.
import { useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import { AlertTriangle } from 'react-feather';

import { useRecordingStore } from '../state/recordingStore';
import { draggedPanelHeight, isNearBottom, PANEL_INITIAL_VH } from './format';

export function TranscriptPanel() {
  // The pieces, not the whole final text: comparing or drawing the whole text on every result
  // would copy all of it each time (see finalParts.ts). Its length is known without a copy.
  const finalParts = useRecordingStore((s) => s.finalParts);
  const hasFinal = useRecordingStore((s) => s.finalText.length > 0);
  const interimText = useRecordingStore((s) => s.interimText);
  const notice = useRecordingStore((s) => s.transcriptNotice);
  const [height, setHeight] = useState(PANEL_INITIAL_VH);
  const drag = useRef<{ y: number; height: number } | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const stick = useRef(true);

  useLayoutEffect(() => {
    const el = body.current;
    if (el && stick.current) el.scrollTop = el.scrollHeight;
  }, [finalParts, interimText]);

  const down = (e: PointerEvent<HTMLDivElement>) => {
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { y: e.clientY, height };
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current) setHeight(draggedPanelHeight(drag.current.height, drag.current.y, e.clientY, window.innerHeight));
  };
  const up = (e: PointerEvent<HTMLDivElement>) => {
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    drag.current = null;
  };

  return (
    <section
      data-testid="transcript-panel"
      className="flex flex-col rounded-t-3xl border-t border-app-border bg-white"
      style={{ height: `${height}vh`, boxShadow: '0 -4px 12px rgba(0,0,0,0.08)' }}
    >
      <div
        data-testid="transcript-handle"
        className="flex cursor-row-resize justify-center py-2"
        style={{ touchAction: 'none' }}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
      >
        <div className="h-[5px] w-[40px] rounded-full bg-[#9CA3AF]" />
      </div>
      <div className="px-5">
        <h2 className="font-bold">Live Transcript</h2>
        {notice && (
          <p className="mt-1 flex items-center gap-1 text-[11px] text-[#B45309]">
            <AlertTriangle size={12} />
            {notice}
          </p>
        )}
      </div>
      <div
        ref={body}
        data-testid="transcript-body"
        className="flex-1 overflow-y-auto px-5 py-3"
        onScroll={(e) => (stick.current = isNearBottom(e.currentTarget))}
      >
        {hasFinal || interimText ? (
          <p className="text-[15px] leading-[22px] text-[#1F2937]" style={{ letterSpacing: 0.2 }}>
            {finalParts.map((part, i) => (
              // A full piece is a block of its own, so the engine lays out only the last piece when
              // a result comes: one paragraph holding an hour's text was laid out whole (and its
              // letter spacing measured anew) on every result. A piece ends with a result, so the
              // text breaks there, about every 2,000 characters.
              <span key={i} className={i < finalParts.length - 1 ? 'block' : undefined}>
                {i === 0 ? part : ` ${part}`}
              </span>
            ))}{' '}
            <span className="text-[#9CA3AF]">{interimText}</span>
          </p>
        ) : (
          <p className="text-[15px] text-app-text-muted">Live transcript will appear here once recording starts.</p>
        )}
      </div>
    </section>
  );
}
