// The screen's audio: a hidden element, its state, the controls, and one download retry for an
// API-origin link that fails to play.
import { forwardRef, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react';

import { errorMessage } from '../../server/errors';
import { downloadAudioUrl, isApiOrigin } from '../../server/recordingUploads';
import { AudioPlayerCard } from './AudioPlayerCard';
import { formatPlaybackTime, skipTo } from './cardRules';
import { HiddenAudio, playFailureText } from './HiddenAudio';

export interface AudioBlockHandle {
  seek(seconds: number): void;
  stop(): void;
}

interface Props {
  audioUrl: string;
  fileName: string;
  rowDuration: number;
  onPosition: (s: number) => void;
  onDeleteAudio?: () => void;
  isDeletingAudio: boolean;
}

const revoke = (url: string | undefined) => {
  if (url?.startsWith('blob:')) URL.revokeObjectURL(url);
};

export const AudioBlock = forwardRef<AudioBlockHandle, Props>(function AudioBlock(props, ref) {
  const { audioUrl, fileName, rowDuration, onPosition } = props;
  const audio = useRef<HTMLAudioElement>(null);
  const [copy, setCopy] = useState<{ source: string; objectUrl: string } | null>(null);
  const inFlight = useRef<string | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(0);
  const [speed, setSpeed] = useState(1);

  const src = copy && copy.source === audioUrl ? copy.objectUrl : audioUrl;

  // The previous source goes when it changes, the current one when the screen goes.
  const lastSrc = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (lastSrc.current && lastSrc.current !== src) revoke(lastSrc.current);
    lastSrc.current = src;
  }, [src]);
  useEffect(() => () => revoke(lastSrc.current), []);

  // A refetch of the content (the window regaining focus, an edit elsewhere on the screen) reads a
  // local file again into a new object URL. Replacing the element's source stops it without a
  // "pause" event, so the button said "Pause" while nothing played. Playing carries over to the new
  // source from the same position and speed (a new source starts at the default speed).
  const heard = useRef({ playing: false, position: 0, speed: 1 });
  heard.current = { playing, position, speed };
  const playedSrc = useRef(src);
  useLayoutEffect(() => {
    if (playedSrc.current === src) return;
    playedSrc.current = src;
    const el = audio.current;
    if (!el || !heard.current.playing) return;
    el.currentTime = heard.current.position;
    el.playbackRate = heard.current.speed;
    el.play().catch((err) => {
      console.warn('[detail] play refused:', err);
      setPlaying(!el.paused);
    });
  }, [src]);

  const seek = (s: number) => {
    if (audio.current) audio.current.currentTime = s;
    setPosition(s);
    onPosition(s);
  };
  useImperativeHandle(ref, () => ({
    seek,
    stop() {
      audio.current?.pause();
      seek(0);
      setPlaying(false);
    },
  }));

  const onMediaError = (code: number | undefined) => {
    const url = audioUrl;
    if (url && isApiOrigin(url) && !(copy && copy.source === url) && inFlight.current !== url) {
      inFlight.current = url;
      setPreparing(true);
      downloadAudioUrl(url, fileName)
        .then((objectUrl) => setCopy({ source: url, objectUrl }))
        .catch((err) => {
          const message = errorMessage(err, '');
          setError(message ? `Could not play the audio. ${message}` : 'Could not play the audio.');
        })
        .finally(() => {
          if (inFlight.current === url) inFlight.current = null;
          setPreparing(false);
        });
      return;
    }
    setError(playFailureText(code));
  };

  const total = duration || rowDuration || 0;
  return (
    <>
      <HiddenAudio
        ref={audio}
        src={src}
        onDuration={setDuration}
        onPosition={(t) => {
          setPosition(t);
          onPosition(t);
        }}
        onPlaying={setPlaying}
        onCanPlay={() => setError(null)}
        onFailure={onMediaError}
      />
      <AudioPlayerCard
        isPlaying={playing}
        currentPosition={position}
        totalDuration={total}
        playbackSpeed={speed}
        formatTime={formatPlaybackTime}
        onPlayPause={() => {
          const el = audio.current;
          if (!el) return;
          if (playing) el.pause();
          else
            el.play().catch((err) => {
              // The "play" event may have come before the refusal: the button follows the element.
              console.warn('[detail] play refused:', err);
              setPlaying(!el.paused);
            });
        }}
        onSkipBackward={() => seek(skipTo(audio.current?.currentTime ?? position, -10, duration))}
        onSkipForward={() => seek(skipTo(audio.current?.currentTime ?? position, 10, duration))}
        onSpeedChange={(s) => {
          setSpeed(s);
          if (audio.current) audio.current.playbackRate = s;
        }}
        onSeek={seek}
        onDeleteAudio={props.onDeleteAudio}
        isDeletingAudio={props.isDeletingAudio}
      />
      {preparing && !error && <p className="text-[13px] text-[#6B7280]">Preparing audio...</p>}
      {error && (
        <div role="alert" className="flex items-start gap-2 rounded-xl border border-[#FECACA] bg-[#FEF2F2] p-3 text-[13px] text-[#B91C1C]">
          <p className="flex-1">{error}</p>
          <button type="button" onClick={() => setError(null)}>
            Dismiss
          </button>
        </div>
      )}
    </>
  );
});
