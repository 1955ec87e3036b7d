// A recording's page state: its row and content, what is derived from them, the player's position
// and every action's state (regenerating, refining, translating, deleting, renaming speakers).
import { useQueryClient } from '@tanstack/react-query';
import { useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';

import { renameRecording } from '../../server/recordingsApi';
import { normalizeSegments } from '../../server/transcript';
import { actionItemsNoneFound, contentActionItems, contentSummary } from '../common/cleanRules';
import { useRegenerate } from '../common/regenerate';
import { speakersOf } from '../common/rules';
import { useSpeakerRename } from '../quickview/useSpeakerRename';
import type { AudioBlockHandle } from './AudioBlock';
import { contentLanguageOf, isNonEnglishLanguage } from './cardRules';
import { useDeleteActions } from './deleteActions';
import { useDetailData } from './useDetailData';
import { useLocalAudioUrl } from './useLocalAudioUrl';
import { useRefine } from './useRefine';
import { useSectionScroll } from './useSectionScroll';
import { useTranslation } from './useTranslation';

export function useRecordingDetail(id: string) {
  const [search] = useSearchParams();
  const section = search.get('section');
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { rowQuery, row, content, notAvailableHere, localFilesPresent } = useDetailData(id);
  const [error, setError] = useState<string | null>(null);
  const [position, setPosition] = useState(0);
  const player = useRef<AudioBlockHandle>(null);

  const data = content.data?.transcript_data;
  // Kept stable between renders: the assistant panel indexes again when its segments change.
  const rawSegments = data?.segments;
  const segments = useMemo(() => normalizeSegments(rawSegments), [rawSegments]);
  const summary = contentSummary(data?.summary);
  const actionItems = contentActionItems(data?.action_items);
  const speakers = speakersOf(segments);
  const refined = data?.isRefined === true || data?.is_refined === true || speakers.length > 1;
  const noneFound = actionItemsNoneFound({ actionItems, summary });
  const contentLanguage = contentLanguageOf(data?.original_language, row?.original_language, row?.language);

  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: ['recording-content', id] });
    void queryClient.invalidateQueries({ queryKey: ['recording', id] });
  };
  const { busy, regenerate } = useRegenerate({ row, segments, language: contentLanguage, setError, refresh });
  const del = useDeleteActions({ id, row, setError, refresh, onAudioGone: () => player.current?.stop() });
  // The audio: the server's link, or the file kept on this device, read once per opening (not
  // while its audio is deleted: nothing would play it).
  const audioFile = content.data?.audio_file ?? null;
  const localAudio = useLocalAudioUrl(del.audioDeleted ? null : audioFile);
  const audioUrl = audioFile ? (localAudio.state === 'read' ? localAudio.url : null) : (content.data?.audio_url ?? null);
  const audioReading = !!audioFile && !del.audioDeleted && localAudio.state === 'reading';
  const refine = useRefine({ id, row, audioUrl, contentLanguage, setError });
  const translation = useTranslation({ id, row, summary, actionItems, contentLanguage, setError });
  const canTranslate = isNonEnglishLanguage(contentLanguage);

  const speakerRename = useSpeakerRename(row, setError, refresh);
  const renameRow = async (name: string) => {
    await renameRecording(id, name);
    void queryClient.invalidateQueries({ queryKey: ['recording', id] });
    void queryClient.invalidateQueries({ queryKey: ['recordings'] });
  };

  useSectionScroll(section, !!row);

  const contentSettled = !content.isPending || content.isError;
  return {
    section, navigate, rowQuery, row, content, contentSettled, audioReading, notAvailableHere, localFilesPresent, error, setError, position, setPosition, player,
    segments, summary, actionItems, speakers, refined, noneFound, busy, regenerate, audioUrl, refine, translation, canTranslate, del, speakerRename, renameRow,
  };
}

export type DetailState = ReturnType<typeof useRecordingDetail>;
