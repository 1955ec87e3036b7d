// The recording page's player: skips bounded by the audio's own length only, a failure the user
// may dismiss, the audio's delete button, and one download retry for an API-origin link that
// fails to play.
import { forwardRef } from 'react';

import { downloadAudioUrl, isApiOrigin } from '../../server/recordingUploads';
import { AudioPlayer, type AudioPlayerHandle } from './AudioPlayer';
import { skipTo } from './cardRules';

export type AudioBlockHandle = AudioPlayerHandle;

interface Props {
  audioUrl: string;
  fileName: string;
  rowDuration: number;
  onPosition: (s: number) => void;
  onDeleteAudio?: () => void;
  isDeletingAudio: boolean;
}

export const AudioBlock = forwardRef<AudioBlockHandle, Props>(function AudioBlock(props, ref) {
  const { fileName } = props;
  return (
    <AudioPlayer
      ref={ref}
      src={props.audioUrl}
      knownLength={props.rowDuration}
      onPosition={props.onPosition}
      skipTarget={(from, step, length) => skipTo(from, step, length.audio)}
      fetchCopy={(url) => (isApiOrigin(url) ? downloadAudioUrl(url, fileName) : null)}
      failureLook="dismissible"
      logTag="detail"
      onDeleteAudio={props.onDeleteAudio}
      isDeletingAudio={props.isDeletingAudio}
    />
  );
});
